#include "kelTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <shlobj.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <vector>

using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// What a command line run in the prefix writes to its standard output.
std::string Output(const std::string& commandLine)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return "";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::string writable = commandLine;
    std::string output;
    if (CreateProcessA(NULL, &writable[0], NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL,
                       &startup, &process))
    {
        CloseHandle(writeEnd);
        writeEnd = NULL;
        char chunk[4096];
        DWORD got;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, NULL) && got > 0)
            output.append(chunk, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (writeEnd != NULL)
        CloseHandle(writeEnd);
    CloseHandle(readEnd);
    return output;
}

// What the prefix says about itself, from one run of its own command interpreter in this
// process's environment and current folder.
struct PrefixSays
{
    std::string temp, systemRoot, localAppData, current;
};

PrefixSays AskThePrefixNow()
{
    std::vector<std::string> lines =
        keltest::SplitLines(Output("cmd /c echo %TMP%&echo %SystemRoot%&echo %LOCALAPPDATA%&cd"));
    PrefixSays says;
    if (lines.size() >= 4)
    {
        says.temp = lines[0];
        says.systemRoot = lines[1];
        says.localAppData = lines[2];
        says.current = lines[3];
    }
    return says;
}

// The same, asked once: only the current folder changes between tests.
const PrefixSays& AskThePrefix()
{
    static PrefixSays says = AskThePrefixNow();
    return says;
}

// An environment variable of this process, set for a test and put back afterwards.
class EnvironmentValue
{
public:
    EnvironmentValue(const char* n, const std::string& value) : name(n), had(false)
    {
        char old[32768];
        DWORD length = GetEnvironmentVariableA(name, old, sizeof old);
        had = length > 0 && length < sizeof old;
        if (had)
            previous = old;
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~EnvironmentValue() { SetEnvironmentVariableA(name, had ? previous.c_str() : NULL); }

private:
    const char* name;
    bool had;
    std::string previous;
};

// This process's current folder, changed for a test and put back afterwards.
class CurrentFolder
{
public:
    CurrentFolder()
    {
        char old[MAX_PATH];
        GetCurrentDirectoryA(sizeof old, old);
        previous = old;
    }
    ~CurrentFolder() { SetCurrentDirectoryA(previous.c_str()); }

private:
    std::string previous;
};

std::wstring Wide(const std::string& text)
{
    wchar_t wide[1024];
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 1024);
    return wide;
}

// Every folder of an absolute path, made with the wide calls, which take paths longer than
// the ANSI ones do.
bool MakeFolders(const std::string& path)
{
    std::wstring wide = L"\\\\?\\" + Wide(path);
    for (size_t at = 7; at <= wide.size(); ++at)
    {
        if (at < wide.size() && wide[at] != L'\\')
            continue;
        std::wstring prefix = wide.substr(0, at);
        if (!CreateDirectoryW(prefix.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

void RemoveFolders(const std::string& path, const std::string& down_to)
{
    std::wstring wide = L"\\\\?\\" + Wide(path);
    std::wstring stop = L"\\\\?\\" + Wide(down_to);
    while (wide.size() > stop.size())
    {
        RemoveDirectoryW(wide.c_str());
        wide.erase(wide.rfind(L'\\'));
    }
}

class PathFolder : public ::testing::Test
{
protected:
    void SetUp() override { folder = keltest::MakeTempFolder("paths"); }
    void TearDown() override { keltest::RemoveTree(folder); }
    std::string folder;
};
} // namespace

TEST(GetTempFolder, IsThePrefixsTmpWithItsBackslash)
{
    PrefixSays says = AskThePrefix();
    ASSERT_FALSE(says.temp.empty());
    WallBuffer wall(KEL_PATH_SIZE);
    GuardedBuffer<KEL_PATH_SIZE> guarded;
    kelFiles::GetTempFolder(wall.get());
    kelFiles::GetTempFolder(guarded.get());
    EXPECT_EQ(says.temp + "\\", wall.get());
    EXPECT_STREQ(wall.get(), guarded.get());
    EXPECT_TRUE(guarded.GuardIntact());
}

TEST(GetTempFolder, TheLongestFolderFitsAndALongerOneGivesTheEmptyText)
{
    std::string longest = "C:\\" + std::string(KEL_PATH_SIZE - 5, 't');
    struct Case
    {
        std::string tmp, folder;
    } cases[] = {
        // 258 characters and the backslash GetTempPathA adds: the terminator on the last byte.
        {longest, longest + "\\"},
        // 259 characters and the backslash do not fit.
        {longest + "t", ""},
        {longest + "tt\\", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tmp.size());
        EnvironmentValue tmp("TMP", c.tmp);
        WallBuffer wall(KEL_PATH_SIZE);
        GuardedBuffer<KEL_PATH_SIZE> guarded;
        kelFiles::GetTempFolder(wall.get());
        kelFiles::GetTempFolder(guarded.get());
        EXPECT_EQ(c.folder, wall.get());
        EXPECT_EQ(c.folder, guarded.get());
        EXPECT_TRUE(guarded.GuardIntact());
    }
}

TEST(GetTempFolder, AnAnswerOfTheSizeItWouldNeedGivesTheEmptyText)
{
    EnvironmentValue tmp("TMP", "C:\\" + std::string(KEL_PATH_SIZE - 4, 't'));
    char probe[KEL_PATH_SIZE];
    DWORD answer = GetTempPathA(sizeof probe, probe);
    DWORD error = GetLastError();
    if (answer == 0)
        GTEST_SKIP() << "Wine's GetTempPathA answers 0 (error " << error << ") for a TMP of "
                     << "259 characters, where Windows answers the 261 characters it would "
                        "need and leaves the buffer unwritten";
    ASSERT_GE(answer, (DWORD)KEL_PATH_SIZE);
    GuardedBuffer<KEL_PATH_SIZE> folder;
    kelFiles::GetTempFolder(folder.get());
    EXPECT_STREQ("", folder.get());
}

TEST_F(PathFolder, GetCurrentFolderIsWhatThePrefixSays)
{
    CurrentFolder restore;
    // The longest folder Windows takes as current folder (MAX_PATH - 2 characters, and its
    // backslash), or shorter when this system takes less.
    std::string deep;
    std::string base = folder + "\\" + std::string(200 - folder.size(), 'c');
    for (size_t length = KEL_PATH_SIZE - 2; length > 240 && deep.empty(); --length)
    {
        std::string candidate = base + "\\" + std::string(length - base.size() - 1, 'd');
        if (MakeFolders(candidate) && SetCurrentDirectoryA(candidate.c_str()))
            deep = candidate;
    }
    ASSERT_FALSE(deep.empty());
    std::string root = folder.substr(0, 3);
    const std::string* folders[] = {&folder, &root, &deep};
    for (const std::string* current : folders)
    {
        SCOPED_TRACE(*current);
        ASSERT_TRUE(SetCurrentDirectoryA(current->c_str()));
        PrefixSays says = AskThePrefixNow();
        WallBuffer wall(KEL_PATH_SIZE);
        GuardedBuffer<KEL_PATH_SIZE> guarded;
        EXPECT_TRUE(kelFiles::GetCurrentFolder(wall.get()));
        EXPECT_TRUE(kelFiles::GetCurrentFolder(guarded.get()));
        EXPECT_EQ(says.current, wall.get());
        EXPECT_TRUE(kelStrings::EqualNoCaseAscii(current->c_str(), wall.get())) << wall.get();
        EXPECT_STREQ(wall.get(), guarded.get());
        EXPECT_TRUE(guarded.GuardIntact());
    }
    printf("longest current folder taken: %u characters\n", (unsigned)deep.size());
    SetCurrentDirectoryA(folder.c_str());
    RemoveFolders(deep, folder);
}

TEST(GetWindowsDrive, IsTheLetterOfThePrefixsSystemRoot)
{
    PrefixSays says = AskThePrefix();
    ASSERT_FALSE(says.systemRoot.empty());
    WallBuffer wall(2);
    GuardedBuffer<2> guarded;
    kelFiles::GetWindowsDrive(wall.get());
    kelFiles::GetWindowsDrive(guarded.get());
    EXPECT_EQ(says.systemRoot.substr(0, 1), wall.get());
    EXPECT_STREQ(wall.get(), guarded.get());
    EXPECT_TRUE(guarded.GuardIntact());
}

namespace
{
// The Default profile's folder as the prefix's profile list names it; empty when it names none.
std::string DefaultProfileFolder()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    char value[MAX_PATH] = "";
    DWORD size = sizeof value - 1;
    LONG read = RegQueryValueExA(key, "Default", NULL, NULL, (BYTE*)value, &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return "";
    char expanded[MAX_PATH] = "";
    ExpandEnvironmentStringsA(value, expanded, sizeof expanded);
    return expanded;
}
} // namespace

TEST(GetDefaultUserAppData, WritesTheShellsAnswerForTheDefaultProfile)
{
    PWSTR answer = NULL;
    ASSERT_EQ(S_OK, SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT_PATH, (HANDLE)-1,
                                         &answer));
    char expected[KEL_PATH_SIZE];
    WideCharToMultiByte(CP_ACP, 0, answer, -1, expected, sizeof expected, NULL, NULL);
    CoTaskMemFree(answer);
    WallBuffer wall(KEL_PATH_SIZE);
    GuardedBuffer<KEL_PATH_SIZE> guarded;
    kelFiles::GetDefaultUserAppData(wall.get());
    kelFiles::GetDefaultUserAppData(guarded.get());
    EXPECT_STREQ(expected, wall.get());
    EXPECT_STREQ(expected, guarded.get());
    EXPECT_TRUE(guarded.GuardIntact());
}

TEST(GetDefaultUserAppData, IsTheDefaultProfilesLocalAppData)
{
    char folder[KEL_PATH_SIZE];
    kelFiles::GetDefaultUserAppData(folder);
    std::string profile = DefaultProfileFolder();
    if (profile.empty())
        GTEST_SKIP() << "the prefix's profile list names no Default profile, and "
                     << "SHGetKnownFolderPath with the token -1 answers " << folder
                     << ", the current user's folder (%LOCALAPPDATA% is "
                     << AskThePrefix().localAppData << ")";
    EXPECT_TRUE(kelStrings::EqualNoCaseAscii((profile + "\\AppData\\Local").c_str(), folder))
        << folder;
}

namespace
{
// True when every part of the path after its drive is a name in 8.3 form.
bool AllShortNames(const std::string& path)
{
    size_t at = 3;
    while (at < path.size())
    {
        size_t end = path.find('\\', at);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(at, end - at);
        size_t dot = name.find('.');
        std::string stem = name.substr(0, dot);
        std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (stem.empty() || stem.size() > 8 || extension.size() > 3 ||
            name.find(' ') != std::string::npos ||
            extension.find('.') != std::string::npos)
            return false;
        at = end + 1;
    }
    return true;
}

std::string LongForm(const std::string& path)
{
    char found[1024] = "";
    DWORD length = GetLongPathNameA(path.c_str(), found, sizeof found);
    return length > 0 && length < sizeof found ? found : "";
}
} // namespace

namespace
{
// A name of 1 to 12 characters in 8.3 form.
std::string ShortName(size_t length)
{
    if (length <= 8)
        return std::string(length, 'e');
    if (length == 9)
        return std::string(7, 'e') + ".e";
    return std::string(8, 'e') + "." + std::string(length - 9, 'e');
}
} // namespace

TEST_F(PathFolder, GetShortPathGivesTheShortFormOfAnExistingPath)
{
    // Names with blanks get short names longer than themselves: a chain of them reaches a
    // short form of 259 characters (the longest that fits) and of 260 from long paths well
    // below the bound.
    std::string chain = folder + "\\sp";
    std::string fits, tooLong;
    char probe[1024];
    ASSERT_TRUE(MakeFolders(chain));
    for (int i = 0; i < 60 && fits.empty(); ++i)
    {
        chain += "\\a b";
        ASSERT_TRUE(MakeFolders(chain));
        DWORD length = GetShortPathNameA(chain.c_str(), probe, sizeof probe);
        ASSERT_GT(length, 0u);
        ASSERT_LT(length, (DWORD)KEL_PATH_SIZE - 2);
        size_t tail = KEL_PATH_SIZE - 2 - length;
        if (tail >= 1 && tail <= 11)
        {
            fits = chain + "\\" + ShortName(tail);
            tooLong = chain + "\\" + ShortName(tail + 1);
        }
    }
    ASSERT_FALSE(fits.empty());
    ASSERT_TRUE(MakeFolders(fits));
    ASSERT_TRUE(MakeFolders(tooLong));
    std::string plain = folder + "\\PLAIN";
    ASSERT_TRUE(MakeFolders(plain));

    struct Case
    {
        std::string path;
        bool found;
        size_t length;
    } cases[] = {
        {plain, true, 0},
        {folder + "\\sp\\a b", true, 0},
        {fits, true, KEL_PATH_SIZE - 1},
        {tooLong, false, 0},
        {folder + "\\missing\\a b", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        WallBuffer wall(KEL_PATH_SIZE);
        GuardedBuffer<KEL_PATH_SIZE> guarded;
        EXPECT_EQ(c.found, kelFiles::GetShortPath(c.path.c_str(), wall.get()));
        EXPECT_EQ(c.found, kelFiles::GetShortPath(c.path.c_str(), guarded.get()));
        EXPECT_TRUE(guarded.GuardIntact());
        EXPECT_STREQ(wall.get(), guarded.get());
        if (!c.found)
        {
            EXPECT_STREQ("", wall.get());
            continue;
        }
        if (c.length != 0)
        {
            EXPECT_EQ(c.length, strlen(wall.get()));
        }
        // The short form names the same folder, with short names only.
        EXPECT_TRUE(AllShortNames(wall.get())) << wall.get();
        EXPECT_TRUE(kelStrings::EqualNoCaseAscii(LongForm(c.path).c_str(),
                                                 LongForm(wall.get()).c_str()))
            << wall.get();
    }
}

TEST_F(PathFolder, GetShortPathTakesLongPathsUpToItsBound)
{
    // The longest long path, its terminator on the last readable byte: looked up, not found.
    std::string longest = folder + "\\" + std::string(KEL_PATH_SIZE - 2 - folder.size(), 'l');
    WallBuffer input(KEL_PATH_SIZE);
    GuardedBuffer<KEL_PATH_SIZE> output;
    EXPECT_FALSE(kelFiles::GetShortPath(input.PutText(longest.c_str()), output.get()));
    EXPECT_STREQ("", output.get());
    // One more, or none: refused, the output as it was.
    WallBuffer overLong(KEL_PATH_SIZE + 1);
    const char* refused[] = {overLong.FillText('l'), NULL};
    for (const char* path : refused)
    {
        GuardedBuffer<KEL_PATH_SIZE> untouched('u');
        EXPECT_FALSE(kelFiles::GetShortPath(path, untouched.get()));
        EXPECT_EQ('u', untouched.get()[0]);
    }
}

TEST_F(PathFolder, GetShortPathGivesNothingWhenTheSystemAnswersTheSizeItWouldNeed)
{
    std::string chain = folder;
    char probe[1024];
    DWORD answer = 0;
    DWORD error = 0;
    DWORD longestShort = 0;
    for (int i = 0; i < 60; ++i)
    {
        chain += "\\a b";
        if (!MakeFolders(chain))
            break;
        answer = GetShortPathNameA(chain.c_str(), probe, KEL_PATH_SIZE);
        error = GetLastError();
        if (answer == 0 || answer >= KEL_PATH_SIZE)
            break;
        longestShort = answer;
    }
    if (answer == 0)
        GTEST_SKIP() << "Wine's GetShortPathNameA answers 0 (error " << error << ") once the "
                     << "short form is 260 characters or more (here after one of "
                     << longestShort << "), even with a larger buffer, where Windows answers "
                     << "the size it would need and leaves the buffer unwritten";
    GuardedBuffer<KEL_PATH_SIZE> output;
    EXPECT_FALSE(kelFiles::GetShortPath(chain.c_str(), output.get()));
    EXPECT_STREQ("", output.get());
}

namespace
{
// The Unix path Wine maps a Windows path to; empty outside Wine.
std::string UnixPath(const std::string& path)
{
    typedef char*(CDECL * UnixFileName)(const WCHAR*);
    UnixFileName unixFileName = (UnixFileName)(void*)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (unixFileName == NULL)
        return "";
    char* name = unixFileName(Wide(path).c_str());
    std::string result = name != NULL ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// The host's own figure for the file system of a Unix folder: the blocks free to
// unprivileged users times the block size, as "stat -f" gives them.
bool HostFreeBytes(const std::string& unixFolder, const std::string& scratch,
                   unsigned long long* bytes)
{
    std::string answer = scratch + "\\stat.txt";
    std::string unixAnswer = UnixPath(answer);
    keltest::RemoveFile(answer);
    // The answer appears whole, by a rename, once the host has given it.
    std::string command = "Z:\\bin\\sh -c \"stat -f -c '%a %S' '" + unixFolder + "' > '" +
                          unixAnswer + ".part' && mv '" + unixAnswer + ".part' '" + unixAnswer +
                          "'\"";
    keltest::RunAndWait(command);
    // Wine neither waits for a Unix program nor gives its exit code: the file is polled for.
    std::string text;
    for (int i = 0; i < 500 && text.empty(); ++i)
    {
        text = keltest::ReadFileBytes(answer);
        if (text.empty())
            Sleep(10);
    }
    keltest::RemoveFile(answer);
    unsigned long long blocks = 0, blockSize = 0;
    if (sscanf(text.c_str(), "%llu %llu", &blocks, &blockSize) != 2)
        return false;
    *bytes = blocks * blockSize;
    return true;
}

// The first drive letter from D on that names no drive.
std::string MissingDrive()
{
    DWORD drives = GetLogicalDrives();
    for (char letter = 'D'; letter <= 'Y'; ++letter)
        if ((drives & (1u << (letter - 'A'))) == 0)
            return std::string(1, letter) + ":\\";
    return "";
}
} // namespace

TEST_F(PathFolder, HasFreeSpaceAgainstTheHostsFigureForThePrefixsDrive)
{
    std::string drive = UnixPath("C:\\");
    if (drive.empty())
        GTEST_SKIP() << "not under Wine: no host figure to compare with";
    // Other programs write to the same disk: a round counts only when the host's figure
    // before and after it differ by less than the distance of the two figures asked about.
    const long long margin = 4;
    unsigned long long before = 0, after = 0;
    bool below = false, above = true, steady = false;
    int rounds = 0;
    while (!steady && rounds < 50)
    {
        ++rounds;
        ASSERT_TRUE(HostFreeBytes(drive, folder, &before));
        long long megabytes = (long long)(before / 1000000);
        ASSERT_GT(megabytes, margin);
        ASSERT_LT(megabytes + margin, (long long)INT_MAX);
        below = kelFiles::HasFreeSpace("C:\\", (int)(megabytes - margin));
        above = kelFiles::HasFreeSpace("C:\\", (int)(megabytes + margin));
        ASSERT_TRUE(HostFreeBytes(drive, folder, &after));
        long long drift = (long long)(after / 1000000) - megabytes;
        steady = drift < margin && drift > -margin;
    }
    printf("host: %llu bytes free on the prefix's drive (%d rounds)\n", before, rounds);
    if (!steady)
        GTEST_SKIP() << "the disk's free space moved by " << margin << " MB or more in each of "
                     << rounds << " rounds";
    EXPECT_TRUE(below);
    EXPECT_FALSE(above);

    unsigned long long procBytes = 0;
    ASSERT_TRUE(HostFreeBytes("/proc", folder, &procBytes));
    std::string missing = MissingDrive();
    ASSERT_FALSE(missing.empty());
    struct Case
    {
        std::string root;
        int megabytes;
        bool more;
    } cases[] = {
        {"C:\\", 0, before >= 1000000},
        // A file system with no free bytes at all, as the host says.
        {"Z:\\proc\\", 0, procBytes >= 1000000},
        {"C:\\", -1, false},
        {"C:\\", INT_MIN, false},
        {"C:\\", INT_MAX, before / 1000000 > (unsigned long long)INT_MAX},
        {missing, 0, false},
        {missing, -1, false},
        {folder + "\\missing\\", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root + " " + std::to_string(c.megabytes));
        WallBuffer root(c.root.size() + 1);
        EXPECT_EQ(c.more, kelFiles::HasFreeSpace(root.PutText(c.root.c_str()), c.megabytes));
    }
    EXPECT_EQ(0u, procBytes);

    // The longest root path taken, at a no-access page; one more, or none, is refused.
    std::string longest = folder + "\\" + std::string(KEL_PATH_SIZE - 2 - folder.size(), 'r');
    WallBuffer longestRoot(KEL_PATH_SIZE);
    EXPECT_FALSE(kelFiles::HasFreeSpace(longestRoot.PutText(longest.c_str()), -1));
    WallBuffer overLong(KEL_PATH_SIZE + 1);
    EXPECT_FALSE(kelFiles::HasFreeSpace(overLong.FillText('r'), 0));
    EXPECT_FALSE(kelFiles::HasFreeSpace(NULL, 0));
}
