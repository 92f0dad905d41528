#include "kelTest.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <shlobj.h>
#include <string.h>

#include <string>

using keltest::GuardedBuffer;
using keltest::TempKey;

namespace
{
// One expected pair of name and number. The rows serve both the look-up of the number and the
// comparison of each folder's path with the shell's.
struct FolderRow
{
    const char* name;
    // 0 is a real number here, that of the desktop, so a name that is not found has to be reported
    // as -1 and not as 0.
    int csidl;
};

// The shell-folder names in their search order, with the CSIDL numbers as the
// shell's headers define them.
const FolderRow folderRows[] = {
    {"Common Administrative Tools", 47}, {"Common AppData", 35}, {"Common Desktop", 25},
    {"Common Documents", 46}, {"Common Favorites", 31}, {"Common Programs", 23},
    {"Common Start Menu", 22}, {"Common Startup", 24}, {"Common Templates", 45},
    {"CommonMusic", 53}, {"CommonPictures", 54}, {"CommonVideo", 55}, {"Personal", 5},
    {"Administrative Tools", 48}, {"AppData", 26}, {"Cache", 32}, {"CD Burning", 59},
    {"Cookies", 33}, {"Desktop", 0}, {"Favorites", 6}, {"Fonts", 20}, {"History", 34},
    {"Local AppData", 28}, {"My Music", 13}, {"My Pictures", 39}, {"My Video", 14},
    {"NetHood", 19}, {"Personal", 5}, {"PrintHood", 27}, {"Programs", 2}, {"Recent", 8},
    {"SendTo", 9}, {"Start Menu", 11}, {"Startup", 7}, {"Templates", 21},
    {"CommonFilesDir", 43}, {"ProgramFilesDir", 38},
};

// Gives an empty text for a variable that is unset, empty or too long, so callers check for empty
// where it matters.
std::string Environment(const char* name)
{
    char value[MAX_PATH] = "";
    DWORD got = GetEnvironmentVariableA(name, value, sizeof value);
    // The call returns the length without the terminator when the value fits, but the size needed
    // with it when it does not. A value of 259 characters gives 259 and is taken; one of 260 gives
    // 261, which is not below 260, and is dropped.
    return got > 0 && got < sizeof value ? value : "";
}

// Ends in a backslash because the tests append the executable's name directly.
const char appPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const char processorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const char updateKey[] = "Software\\Kelmorra\\Software Update\\Installer";

// Puts a test value in place of the processor's name and puts the original back.
class ProcessorNameValue
{
public:
    // Reads the original before a test can change it. When there is no such value, had stays false
    // and the destructor deletes whatever a test has put there.
    ProcessorNameValue() : had(false), type(REG_SZ), size(0)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, processorKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return;
        // Goes in as the room in the buffer and comes back as the bytes stored, which the
        // destructor needs to write the value back at its exact length.
        size = sizeof original;
        had = RegQueryValueExA(key, "ProcessorNameString", NULL, &type, original, &size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    // Runs at the end of the scope even when a failed ASSERT leaves the test early. The original
    // type is written back with the data, since a test also stores the name as REG_BINARY.
    ~ProcessorNameValue()
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, processorKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        if (had)
            RegSetValueExA(key, "ProcessorNameString", 0, type, original, size);
        else
            RegDeleteValueA(key, "ProcessorNameString");
        RegCloseKey(key);
    }
    // The size is in bytes and is stored as given: a caller who wants a terminator has to count
    // it, and one who leaves it out gets a value without one. False means that the key could not
    // be opened for writing or the value not set.
    bool Set(const void* data, DWORD dataSize, DWORD valueType = REG_SZ)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, processorKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return false;
        bool set = RegSetValueExA(key, "ProcessorNameString", 0, valueType, (const BYTE*)data,
                                  dataSize) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }
    bool had;
    // Ends at the first zero byte. The array starts as zeros, so a value shorter than the array is
    // terminated even if it was stored without a terminator, and a missing value gives an empty
    // text.
    std::string Original() const { return std::string((const char*)original); }

private:
    DWORD type;
    DWORD size;
    BYTE original[8192] = {};
};
} // namespace

TEST(FolderNameToCsidl, EveryRowOfTheTable)
{
    // Keeps a dropped row from shrinking the test unnoticed. Personal stands in the table twice
    // with the same number, so 37 rows hold 36 different names.
    ASSERT_EQ(37u, sizeof folderRows / sizeof folderRows[0]);
    for (const FolderRow& row : folderRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.csidl, kelReg::FolderNameToCsidl(row.name));
    }
}

TEST(FolderNameToCsidl, TrimsCutsAndFoldsAsciiCase)
{
    // 14 characters and 240 blanks make 254, so the x is character 255. The row is found only if
    // the copy is cut first and trimmed afterwards: trimming first would stop at the x and leave
    // the blanks in the name.
    std::string padded = std::string("Common AppData") + std::string(240, ' ') + "x";
    // Blanks and control characters are removed at both ends but not inside, and a name has to
    // match a whole row. The last case differs from a real row in one byte outside ASCII, which
    // must not be folded to a letter.
    struct Case
    {
        const char* label;
        std::string name;
        int csidl;
    } cases[] = {
        {"small letters and blanks", " common appdata ", 35},
        {"control characters", "\tProgramFilesDir\r\n", 38},
        {"capitals", "COMMON APPDATA", 35},
        {"first Personal row", "personal", 5},
        {"not in the table", "My Documents", -1},
        {"empty", "", -1},
        {"only blanks", "   ", -1},
        {"inner blanks count", "Common  AppData", -1},
        {"a prefix of a row", "Common", -1},
        // The copy keeps 254 characters: the x behind the blanks is cut, the blanks trimmed.
        {"cut at 254 characters", padded, 35},
        {"not ASCII case", "Common AppDat\xC1", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.csidl, kelReg::FolderNameToCsidl(c.name.c_str()));
    }
    EXPECT_EQ(-1, kelReg::FolderNameToCsidl(NULL));
}

TEST(GetSpecialFolderPath, EveryRowAgreesWithTheShellAndFitsTheBuffer)
{
    std::string seen;
    for (const FolderRow& row : folderRows)
    {
        SCOPED_TRACE(row.name);
        GuardedBuffer<KEL_PATH_SIZE> path;
        bool found = kelReg::GetSpecialFolderPath(row.name, path.get());
        EXPECT_TRUE(path.GuardIntact());
        char expected[MAX_PATH] = "";
        HRESULT shell = SHGetFolderPathA(NULL, row.csidl, NULL, SHGFP_TYPE_CURRENT, expected);
        seen += std::string(row.name) + "=" + (found ? path.get() : "(false)") + "; ";
        if (!found)
        {
            // Untouched, and the shell has no path for it either.
            EXPECT_EQ('x', path.get()[0]);
            EXPECT_NE(S_OK, shell) << expected;
            continue;
        }
        EXPECT_EQ(S_OK, shell);
        std::string got(path.get());
        ASSERT_GT(got.size(), 2u);
        EXPECT_EQ(expected, got);
        EXPECT_NE('\\', got[got.size() - 1]);
    }
    RecordProperty("Folders", seen);
}

TEST(GetSpecialFolderPath, PersonalHasNoTrailingBackslash)
{
    char expected[MAX_PATH] = "";
    ASSERT_EQ(S_OK, SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, SHGFP_TYPE_CURRENT, expected));
    char path[KEL_PATH_SIZE] = "";
    // Wine's item list of the documents folder gives its path with a trailing backslash;
    // the path asked for directly has none, as on Windows.
    ASSERT_TRUE(kelReg::GetSpecialFolderPath("Personal", path));
    EXPECT_STREQ(expected, path);
}

TEST(GetSpecialFolderPath, CommonAppDataIsTheProgramDataFolder)
{
    std::string programData = Environment("ProgramData");
    ASSERT_FALSE(programData.empty());
    char path[KEL_PATH_SIZE] = "";
    EXPECT_TRUE(kelReg::GetSpecialFolderPath("Common AppData", path));
    // Compared without regard to case, as the variable and the shell may spell the same folder
    // differently.
    EXPECT_EQ(0, lstrcmpiA(programData.c_str(), path)) << path;
    char second[KEL_PATH_SIZE] = "";
    EXPECT_TRUE(kelReg::GetFolderPath("  common appdata", second));
    EXPECT_STREQ(path, second);
}

// The return value is the only sign of failure: the buffer keeps its earlier content for an
// unknown, an empty and a null name.
TEST(GetSpecialFolderPath, AnUnknownNameLeavesTheBuffer)
{
    char path[KEL_PATH_SIZE] = "left over";
    EXPECT_FALSE(kelReg::GetSpecialFolderPath("My Documents", path));
    EXPECT_FALSE(kelReg::GetFolderPath("", path));
    EXPECT_FALSE(kelReg::GetSpecialFolderPath(NULL, path));
    EXPECT_STREQ("left over", path);
}

TEST(GetSpecialFolderPath, AFolderThatDoesNotExistIsNotCreated)
{
    // The CD burning area of this user is made by Explorer, not by the lookup.
    char expected[MAX_PATH] = "";
    // CSIDL_FLAG_DONT_VERIFY yields the path without looking whether the folder is there, so the
    // test learns which folder to watch without creating it.
    HRESULT shell = SHGetFolderPathA(NULL, CSIDL_CDBURN_AREA | CSIDL_FLAG_DONT_VERIFY, NULL,
                                     SHGFP_TYPE_CURRENT, expected);
    ASSERT_EQ(S_OK, shell);
    // With the folder already there, the look-up would succeed and nothing could be said about
    // creating it.
    if (GetFileAttributesA(expected) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << expected << " exists already in this prefix";
    char path[KEL_PATH_SIZE] = "left over";
    bool got = kelReg::GetSpecialFolderPath("CD Burning", path);
    // Asked after the look-up: if the folder exists now, the look-up has made it.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(expected));
    EXPECT_FALSE(got) << path;
    EXPECT_STREQ("left over", path);
}

TEST(GetSpecialFolderPath, ProgramFoldersAreThoseOfA32BitProcess)
{
    GuardedBuffer<KEL_PATH_SIZE> programs;
    ASSERT_TRUE(kelReg::GetProgramFilesPath(programs.get()));
    EXPECT_TRUE(programs.GuardIntact());
    GuardedBuffer<KEL_PATH_SIZE> common;
    ASSERT_TRUE(kelReg::GetCommonFilesPath(common.get()));
    EXPECT_TRUE(common.GuardIntact());
    // Windows gives a 32-bit process the x86 folders in these variables.
    EXPECT_EQ(0, lstrcmpiA(Environment("ProgramFiles").c_str(), programs.get())) << programs.get();
    EXPECT_EQ(0, lstrcmpiA(Environment("CommonProgramFiles").c_str(), common.get())) << common.get();
    // Holds only in a 32-bit build of the tests; the folders of a 64-bit process do not have
    // "(x86)" in their names.
    if (keltest::Is64BitWindows())
    {
        EXPECT_EQ(0, lstrcmpiA(Environment("ProgramFiles(x86)").c_str(), programs.get()));
        EXPECT_NE(nullptr, strstr(programs.get(), "(x86)"));
    }
}

TEST(GetProcessorName, ReadsTheFirstProcessorsName)
{
    ProcessorNameValue value;
    if (!value.had)
        GTEST_SKIP() << "this prefix has no ProcessorNameString";
    GuardedBuffer<KEL_TEXT_SIZE> text;
    EXPECT_TRUE(kelReg::GetProcessorName(text.get()));
    EXPECT_EQ(value.Original(), text.get());
    EXPECT_TRUE(text.GuardIntact());
}

TEST(GetProcessorName, TheLongestNameFitsAndALongerOneIsReportedCut)
{
    ProcessorNameValue value;
    // 4095 characters and the terminator fill the 4096 bytes exactly, the largest value that is
    // read whole.
    std::string largest(KEL_TEXT_SIZE - 1, 'P');
    ASSERT_TRUE(value.Set(largest.c_str(), KEL_TEXT_SIZE));
    GuardedBuffer<KEL_TEXT_SIZE> text;
    EXPECT_TRUE(kelReg::GetProcessorName(text.get()));
    EXPECT_EQ(largest, text.get());
    EXPECT_TRUE(text.GuardIntact());

    // 4096 bytes without a terminator: cut to 4095 characters and reported false.
    // Stored as bytes, since Wine's RegQueryValueExA answers ERROR_MORE_DATA for a
    // REG_SZ that fills the buffer without a terminator, where Windows hands it over.
    std::string unterminated(KEL_TEXT_SIZE, 'Q');
    ASSERT_TRUE(value.Set(unterminated.data(), KEL_TEXT_SIZE, REG_BINARY));
    GuardedBuffer<KEL_TEXT_SIZE> cut;
    EXPECT_FALSE(kelReg::GetProcessorName(cut.get()));
    EXPECT_EQ(std::string(KEL_TEXT_SIZE - 1, 'Q'), cut.get());
    EXPECT_TRUE(cut.GuardIntact());

    // More than 4096 bytes does not read; the text is not touched.
    std::string over(KEL_TEXT_SIZE + 10, 'R');
    // 4106 characters and the terminator are 4107 bytes, more than the buffer takes.
    ASSERT_TRUE(value.Set(over.c_str(), (DWORD)over.size() + 1));
    GuardedBuffer<KEL_TEXT_SIZE> refused;
    EXPECT_FALSE(kelReg::GetProcessorName(refused.get()));
    // 'x' is what GuardedBuffer is filled with when no letter is given. A value that is too large
    // leaves it in place, unlike the unterminated one above, which also gives false but does write
    // its cut text.
    EXPECT_EQ('x', refused.get()[0]);
    EXPECT_TRUE(refused.GuardIntact());
}

namespace
{
// Reads the value straight from the registry in the view asked for, past kelReg, so that a test
// can see what each view really holds. The texts in parentheses keep a missing key apart from a
// value that could not be read.
std::string ReadRawPath(const char* keyPath, REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return "(no key)";
    char data[KEL_PATH_SIZE] = "";
    // One byte less than the array, so that its last zero remains as terminator when the stored
    // value has none.
    DWORD size = sizeof data - 1;
    LONG status = RegQueryValueExA(key, "Path", NULL, NULL, (BYTE*)data, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? data : "(no value)";
}

// Joins the return value and the buffer into one text to compare. Expecting "(false) " with
// nothing behind it therefore also demands that a failed GetAppPath empties the buffer; if it were
// left alone, the result would be "(false) left over".
std::string AppPath(const char* executable)
{
    char path[KEL_PATH_SIZE] = "left over";
    if (!kelReg::GetAppPath(executable, path))
        return std::string("(false) ") + path;
    return path;
}
} // namespace

TEST(GetAppPath, TheFirstFolderOfThePathValueExpanded)
{
    std::string programFiles = Environment("ProgramFiles");
    ASSERT_FALSE(programFiles.empty());
    // Variables are expanded whatever the value's type, and an unknown one stays as written. The
    // tab, \x7F and \xE9 are dropped from the folder, so "A\tB\x7F\xE9" becomes "AB". An empty
    // Path is a success with an empty folder, while a missing one is a failure.
    struct Case
    {
        const char* executable;
        const char* pathValue; // null: no "Path" value
        DWORD type;
        std::string expected;
    } cases[] = {
        {"keltest-two.exe", "%ProgramFiles%\\Kel Tool;C:\\Other", REG_EXPAND_SZ,
         programFiles + "\\Kel Tool"},
        {"keltest-plain.exe", "%ProgramFiles%\\Plain", REG_SZ, programFiles + "\\Plain"},
        {"keltest-trailing.exe", "C:\\One;", REG_SZ, "C:\\One"},
        {"keltest-nonprintable.exe", "C:\\A\tB\x7F\xE9\\C", REG_SZ, "C:\\AB\\C"},
        {"keltest-unknown.exe", "%KelTestNoSuchVariable%\\x", REG_SZ, "%KelTestNoSuchVariable%\\x"},
        {"keltest-empty.exe", "", REG_SZ, ""},
        {"keltest-nopath.exe", NULL, REG_SZ, "(false) "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.executable);
        TempKey entry(HKEY_LOCAL_MACHINE, (std::string(appPathsKey) + c.executable).c_str(), 0);
        ASSERT_TRUE(entry.Created());
        // The key's default value names the program itself. It is set in every case, so the case
        // without a Path shows that it is not used as a substitute.
        ASSERT_TRUE(entry.SetString("", "C:\\somewhere\\tool.exe"));
        if (c.pathValue != NULL)
        {
            ASSERT_TRUE(entry.SetString("Path", c.pathValue, c.type));
        }
        EXPECT_EQ(c.expected, AppPath(c.executable));
    }
    EXPECT_EQ("(false) ", AppPath("keltest-not-registered.exe"));
    char path[KEL_PATH_SIZE] = "left over";
    EXPECT_FALSE(kelReg::GetAppPath(NULL, path));
}

TEST(GetAppPath, LongFoldersAreCutToTheBuffer)
{
    GuardedBuffer<KEL_PATH_SIZE> path;
    // 303 characters, of which the first 259 are kept. A cut folder still counts as success, so a
    // caller cannot tell from the result that the path is incomplete.
    std::string longest = "C:\\" + std::string(300, 'f');
    {
        TempKey entry(HKEY_LOCAL_MACHINE, (std::string(appPathsKey) + "keltest-long.exe").c_str(), 0);
        ASSERT_TRUE(entry.SetString("Path", (longest + ";D:\\").c_str()));
        EXPECT_TRUE(kelReg::GetAppPath("keltest-long.exe", path.get()));
        EXPECT_EQ(longest.substr(0, KEL_PATH_SIZE - 1), path.get());
        EXPECT_TRUE(path.GuardIntact());
    }
    // A folder that only its expansion makes too long is cut as well.
    SetEnvironmentVariableA("KELTEST_LONG", std::string(250, 'e').c_str());
    {
        TempKey entry(HKEY_LOCAL_MACHINE, (std::string(appPathsKey) + "keltest-grows.exe").c_str(), 0);
        // Only 32 characters as stored, but 504 once expanded: 3 + 250 + 1 + 250. The cut at 259
        // keeps the first long part, the backslash and 5 characters of the second.
        ASSERT_TRUE(entry.SetString("Path", "C:\\%KELTEST_LONG%\\%KELTEST_LONG%"));
        GuardedBuffer<KEL_PATH_SIZE> grown;
        EXPECT_TRUE(kelReg::GetAppPath("keltest-grows.exe", grown.get()));
        EXPECT_EQ(("C:\\" + std::string(250, 'e') + "\\" + std::string(250, 'e')).substr(0, 259),
                  grown.get());
        EXPECT_TRUE(grown.GuardIntact());
    }
    // Passing NULL removes the variable, so later tests in this process do not see it.
    SetEnvironmentVariableA("KELTEST_LONG", NULL);
    // A name that does not fit the key path is not looked up cut.
    std::string longName(KEL_TEXT_SIZE, 'n');
    char refused[KEL_PATH_SIZE] = "left over";
    // Cutting such a name would ask for the key of some other executable.
    EXPECT_FALSE(kelReg::GetAppPath(longName.c_str(), refused));
}

TEST(GetAppPath, EntriesOfEitherView)
{
    if (!keltest::Is64BitWindows())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    // This entry is written through the 64-bit view alone, and GetAppPath still has to find it
    // although its process uses the 32-bit view by default.
    TempKey only64(HKEY_LOCAL_MACHINE, (std::string(appPathsKey) + "keltest-64.exe").c_str(),
                   KEY_WOW64_64KEY);
    ASSERT_TRUE(only64.SetString("Path", "C:\\Sixty Four;C:\\x"));
    EXPECT_EQ("C:\\Sixty Four", AppPath("keltest-64.exe"));
    // In both views the default view's entry is read.
    TempKey both32(HKEY_LOCAL_MACHINE, (std::string(appPathsKey) + "keltest-both.exe").c_str(), 0);
    TempKey both64(HKEY_LOCAL_MACHINE, (std::string(appPathsKey) + "keltest-both.exe").c_str(),
                   KEY_WOW64_64KEY);
    // The order matters for the check below: the 32-bit view is written last, so if both views
    // share one key, both reads give "C:\\Thirty Two" and the test skips. With separate keys the
    // two reads differ.
    ASSERT_TRUE(both64.SetString("Path", "C:\\Sixty Four"));
    ASSERT_TRUE(both32.SetString("Path", "C:\\Thirty Two"));
    std::string in64 = ReadRawPath((std::string(appPathsKey) + "keltest-both.exe").c_str(), KEY_WOW64_64KEY);
    std::string in32 = ReadRawPath((std::string(appPathsKey) + "keltest-both.exe").c_str(), KEY_WOW64_32KEY);
    if (in64 == in32)
        GTEST_SKIP() << "Wine keeps one App Paths key for both views (writing the 32-bit view "
                        "changed the 64-bit one: " << in64 << "), where Windows keeps two";
    EXPECT_EQ("C:\\Thirty Two", AppPath("keltest-both.exe"));
}

namespace
{
std::string NextName()
{
    GuardedBuffer<KEL_SHORT_SIZE> name;
    kelReg::NextInstallerValueName(name.get());
    EXPECT_TRUE(name.GuardIntact());
    return name.get();
}
} // namespace

TEST(NextInstallerValueName, TheLowestFreeNumber)
{
    {
        HKEY probe;
        // The answers below depend on starting without the key, and a key that is already there
        // could hold values in use. The test stops here instead of working on top of them.
        ASSERT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, updateKey, 0, KEY_READ, &probe))
            << "the software-update key exists before the test";
    }
    EXPECT_EQ("0", NextName());
    TempKey key(HKEY_CURRENT_USER, updateKey, 0);
    ASSERT_TRUE(key.Created());
    // A key without values gives the same answer as no key at all.
    EXPECT_EQ("0", NextName());
    ASSERT_TRUE(key.SetString("0", "first"));
    ASSERT_TRUE(key.SetString("1", "second"));
    ASSERT_TRUE(key.SetString("3", "fourth"));
    // The gap is filled first: with 0, 1 and 3 taken the answer is 2, not the number after the
    // highest.
    EXPECT_EQ("2", NextName());
    ASSERT_TRUE(key.SetString("2", "third"));
    EXPECT_EQ("4", NextName());

    // A value that cannot be read counts as free.
    std::string tooLarge(KEL_TEXT_SIZE + 1, 'z');
    // 4097 characters and a terminator are more than the 4096 bytes that can be read, so "4" is
    // offered again although the value exists, and a caller who writes to it replaces that value.
    ASSERT_TRUE(key.SetString("4", tooLarge.c_str()));
    EXPECT_EQ("4", NextName());

    // All of "0" to "100" in use: the answer stays "0".
    char number[16];
    // Starts at 4 so that the oversized value is replaced by a readable one and counts as used.
    for (int i = 4; i <= 100; ++i)
    {
        wsprintfA(number, "%d", i);
        ASSERT_TRUE(key.SetString(number, "used"));
    }
    // "0" therefore has two meanings, free or no number left, and a caller cannot tell them apart
    // from the name alone.
    EXPECT_EQ("0", NextName());
    ASSERT_TRUE(key.SetString("101", "beyond"));
    // Freeing 100 shows that it is still within the range searched, while the 101 set before has
    // no influence on the answer.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueA(HKEY_CURRENT_USER, updateKey, "100"));
    EXPECT_EQ("100", NextName());
}

// A 32-bit program on 64-bit Windows runs under WOW64; a 64-bit program never does.
TEST(IsWow64, AnswersWhetherWindowsIs64Bit)
{
    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);
    bool native64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                    native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
                    native.wProcessorArchitecture == 12; // ARM64
    EXPECT_EQ(native64 && !keltest::Is64BitProcess(), kelReg::IsWow64());
    EXPECT_EQ(keltest::Is64BitWindows(), kelReg::IsWow64());
}
