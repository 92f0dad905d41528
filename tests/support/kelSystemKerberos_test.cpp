#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <stdio.h>
#include <string.h>

#include <string>

using keltest::GuardedBuffer;
using keltest::HelperPath;
using keltest::WallBuffer;

namespace
{
const char clientKey[] = "Software\\MIT\\Kerberos\\Client\\CurrentVersion";

std::string TempFolder()
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    return temp;
}

// A Kerberos client for one test: its installation folder (a fresh temporary folder
// with the klist fixture in "bin"), the "PathName" value naming it, and the settings
// that the fixtures read. Everything, environment included, goes with the test.
class KerberosTest : public ::testing::Test
{
protected:
    KerberosTest()
        : mit(HKEY_LOCAL_MACHINE, "Software\\MIT", 0), client(HKEY_LOCAL_MACHINE, clientKey, 0)
    {
    }

    void SetUp() override
    {
        folder = keltest::MakeTempFolder("kerberos");
        bin = folder + "\\bin";
        ASSERT_TRUE(CreateDirectoryA(bin.c_str(), NULL));
        ASSERT_TRUE(CopyFileA(HelperPath("kerberos\\klist.exe").c_str(),
                              (bin + "\\klist.exe").c_str(), FALSE));
        ASSERT_TRUE(client.SetString("PathName", folder.c_str()));
    }

    void TearDown() override
    {
        SetDllDirectoryA(NULL);
        SetEnvironmentVariableA("KELTEST_KC_NAME", NULL);
        SetEnvironmentVariableA("KELTEST_KLIST_LINE", NULL);
        keltest::RemoveTree(folder);
    }

    // Kclnt32.dll becomes loadable (variant "kclnt", or "kclnt-noexport" without its
    // function), giving name.
    void UseClientLibrary(const char* name, const char* variant = "kclnt")
    {
        std::string libraryFolder = HelperPath(variant);
        SetDllDirectoryA(libraryFolder.c_str());
        SetEnvironmentVariableA("KELTEST_KC_NAME", name);
    }

    void PrintLine(const char* line) { SetEnvironmentVariableA("KELTEST_KLIST_LINE", line); }

    bool KlistRan() const { return keltest::FileExists(bin + "\\klist.ran"); }
    std::string KlistCommandLine() const { return keltest::ReadFileBytes(bin + "\\klist.ran"); }
    std::string BatchFileSeen() const { return keltest::ReadFileBytes(bin + "\\klist.bat.seen"); }

    static bool TemporaryFilesGone(const std::string& temp)
    {
        return !keltest::FileExists(temp + "~klist.bat") &&
               !keltest::FileExists(temp + "~klist.txt");
    }

    keltest::TempKey mit;
    keltest::TempKey client;
    std::string folder;
    std::string bin;
};

// A temporary folder of the test's choosing for the lookups of one test, through the
// variables GetTempPathA reads; the old ones come back afterwards.
class TempFolderOverride
{
public:
    explicit TempFolderOverride(const std::string& path)
    {
        oldTmp = Variable("TMP");
        oldTemp = Variable("TEMP");
        SetEnvironmentVariableA("TMP", path.c_str());
        SetEnvironmentVariableA("TEMP", path.c_str());
    }
    ~TempFolderOverride()
    {
        SetEnvironmentVariableA("TMP", oldTmp.empty() ? NULL : oldTmp.c_str());
        SetEnvironmentVariableA("TEMP", oldTemp.empty() ? NULL : oldTemp.c_str());
    }

private:
    static std::string Variable(const char* name)
    {
        char value[MAX_PATH * 4] = "";
        DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
        return length < sizeof value ? value : "";
    }
    std::string oldTmp;
    std::string oldTemp;
};

TEST_F(KerberosTest, BinFolderIsTheInstallationFolderWithBin)
{
    const char* values[] = {"C:\\Program Files\\MIT\\Kerberos",
                            "C:\\Program Files\\MIT\\Kerberos\\"};
    for (const char* value : values)
    {
        ASSERT_TRUE(client.SetString("PathName", value));
        GuardedBuffer<KEL_PATH_SIZE> result;
        EXPECT_TRUE(kelSystem::GetKerberosBinFolder(result.get())) << value;
        EXPECT_STREQ("C:\\Program Files\\MIT\\Kerberos\\bin", result.get()) << value;
        EXPECT_TRUE(result.GuardIntact());
    }
}

TEST_F(KerberosTest, WithoutTheValueThereIsNoBinFolderAndNoLookup)
{
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, clientKey, "PathName"));
    char result[KEL_PATH_SIZE] = "stale";
    EXPECT_FALSE(kelSystem::GetKerberosBinFolder(result));
    EXPECT_STREQ("", result);
    char principal[KEL_SHORT_SIZE] = "stale";
    EXPECT_FALSE(kelSystem::GetKerberosPrincipal(principal));
    EXPECT_STREQ("", principal);
    EXPECT_FALSE(KlistRan());
    EXPECT_TRUE(TemporaryFilesGone(TempFolder()));
}

// The longest folder that fits: 255 characters and "\bin" fill the 260 exactly; one
// more does not fit and gives nothing.
TEST_F(KerberosTest, LongestBinFolderFillsTheBufferExactly)
{
    std::string value = "C:\\" + std::string(252, 'k');
    ASSERT_TRUE(client.SetString("PathName", value.c_str()));
    WallBuffer wall(KEL_PATH_SIZE);
    ASSERT_NE(nullptr, wall.get());
    EXPECT_TRUE(kelSystem::GetKerberosBinFolder(wall.get()));
    EXPECT_EQ(value + "\\bin", wall.get());
    GuardedBuffer<KEL_PATH_SIZE> guarded;
    EXPECT_TRUE(kelSystem::GetKerberosBinFolder(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());

    ASSERT_TRUE(client.SetString("PathName", (value + "k").c_str()));
    EXPECT_FALSE(kelSystem::GetKerberosBinFolder(wall.get()));
    EXPECT_STREQ("", wall.get());
    EXPECT_FALSE(kelSystem::GetKerberosBinFolder(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());
}

TEST_F(KerberosTest, PrincipalIsTheTrimmedTextBehindTheLabel)
{
    const struct
    {
        const char* line;
        const char* principal;
    } cases[] = {
        {"Default principal: jdoe@CORP", "jdoe@CORP"},
        {"Default principal:\t jdoe@CORP.EXAMPLE.COM  \t", "jdoe@CORP.EXAMPLE.COM"},
        {"DEFAULT PRINCIPAL: jdoe@CORP", "jdoe@CORP"},
        // Indented, the label still ends where it ends.
        {"    Default principal: jdoe@CORP", "jdoe@CORP"},
    };
    for (const auto& c : cases)
    {
        PrintLine(c.line);
        GuardedBuffer<KEL_SHORT_SIZE> principal;
        EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal.get())) << c.line;
        EXPECT_STREQ(c.principal, principal.get()) << c.line;
        EXPECT_TRUE(principal.GuardIntact());
        EXPECT_TRUE(TemporaryFilesGone(TempFolder())) << c.line;
    }
    EXPECT_EQ(0u, KlistCommandLine().find("\"" + bin + "\\klist.exe\" -C")) << KlistCommandLine();
}

TEST_F(KerberosTest, NoPrincipalLineGivesTheEmptyPrincipal)
{
    char principal[KEL_SHORT_SIZE] = "stale";
    EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal));
    EXPECT_STREQ("", principal);
    EXPECT_TRUE(KlistRan());
    EXPECT_TRUE(TemporaryFilesGone(TempFolder()));
}

// 254 characters fill the 255 exactly; 255 do not fit and give false, with the files
// still cleaned up.
TEST_F(KerberosTest, LongestPrincipalFillsTheBufferExactly)
{
    std::string longest = std::string(249, 'j') + "@CORP";
    PrintLine(("Default principal: " + longest).c_str());
    WallBuffer wall(KEL_SHORT_SIZE);
    ASSERT_NE(nullptr, wall.get());
    EXPECT_TRUE(kelSystem::GetKerberosPrincipal(wall.get()));
    EXPECT_EQ(longest, wall.get());
    GuardedBuffer<KEL_SHORT_SIZE> guarded;
    EXPECT_TRUE(kelSystem::GetKerberosPrincipal(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());

    PrintLine(("Default principal: j" + longest).c_str());
    EXPECT_FALSE(kelSystem::GetKerberosPrincipal(wall.get()));
    EXPECT_STREQ("", wall.get());
    EXPECT_FALSE(kelSystem::GetKerberosPrincipal(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());
    EXPECT_TRUE(TemporaryFilesGone(TempFolder()));
}

// The batch file as klist saw it while it ran: two lines, each ending in CR LF, the
// output file's path quoted.
TEST_F(KerberosTest, BatchFileHoldsItsTwoLinesExactly)
{
    PrintLine("Default principal: jdoe@CORP");
    char principal[KEL_SHORT_SIZE];
    EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal));
    std::string temp = TempFolder();
    EXPECT_EQ("@echo off\r\n\"" + bin + "\\klist.exe\" -C > \"" + temp + "~klist.txt\"\r\n",
              BatchFileSeen());
}

// A temporary folder with blanks in it, as in the profile of a user whose name has one:
// klist's output still lands in ~klist.txt, and a program at the place of the path's
// first word ("C:\kel<n>.exe" for "C:\kel<n> fix\...") never runs.
TEST_F(KerberosTest, TemporaryFolderWithBlanksIsQuoted)
{
    char root[64];
    snprintf(root, sizeof root, "C:\\kel%lu", GetCurrentProcessId());
    std::string blankFolder = std::string(root) + " fix";
    std::string temp = blankFolder + "\\tmp dir\\";
    std::string planted = std::string(root) + ".exe";
    std::string record = folder + "\\planted.txt";
    keltest::RemoveTree(blankFolder);
    ASSERT_TRUE(CreateDirectoryA(blankFolder.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
    ASSERT_TRUE(CopyFileA(HelperPath("kelRecordLaunch.exe").c_str(), planted.c_str(), FALSE));
    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record.c_str());

    // The planted program is what an unquoted start of the batch file runs.
    keltest::RunAndWait(temp + "~klist.bat");
    bool plantWorks = keltest::FileExists(record);
    keltest::RemoveFile(record);

    PrintLine("Default principal: jdoe@CORP");
    char principal[KEL_SHORT_SIZE] = "";
    bool found;
    {
        TempFolderOverride override(temp.substr(0, temp.size() - 1));
        ASSERT_EQ(temp, TempFolder());
        found = kelSystem::GetKerberosPrincipal(principal);
    }
    EXPECT_TRUE(plantWorks) << "an unquoted start did not run " << planted;
    EXPECT_TRUE(found);
    EXPECT_STREQ("jdoe@CORP", principal);
    EXPECT_FALSE(keltest::FileExists(record)) << "the planted program ran";
    EXPECT_TRUE(TemporaryFilesGone(temp));
    EXPECT_EQ("@echo off\r\n\"" + bin + "\\klist.exe\" -C > \"" + temp + "~klist.txt\"\r\n",
              BatchFileSeen());

    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", NULL);
    keltest::RemoveFile(planted);
    keltest::RemoveTree(blankFolder);
}

// A batch file that cannot be written (another program holds one, readers only
// welcome) is not run as it stands: it is not the lookup's own.
TEST_F(KerberosTest, BatchFileThatCannotBeWrittenIsNotRun)
{
    std::string temp = keltest::MakeTempFolder("kerberos-temp") + "\\";
    std::string marker = temp + "stale-batch-ran.txt";
    std::string batch = temp + "~klist.bat";
    FILE* file = fopen(batch.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fprintf(file, "@echo off\necho ran> \"%s\"\n", marker.c_str());
    fclose(file);
    HANDLE held = CreateFileA(batch.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    PrintLine("Default principal: jdoe@CORP");
    char principal[KEL_SHORT_SIZE] = "stale";
    bool answer;
    {
        TempFolderOverride override(temp);
        answer = kelSystem::GetKerberosPrincipal(principal);
    }
    CloseHandle(held);
    EXPECT_FALSE(answer);
    EXPECT_STREQ("", principal);
    EXPECT_FALSE(keltest::FileExists(marker));
    EXPECT_FALSE(KlistRan());
    keltest::RemoveTree(temp.substr(0, temp.size() - 1));
}

TEST_F(KerberosTest, UserFromTheLibraryIsTakenAsItIs)
{
    UseClientLibrary("jdoe@CORP");
    PrintLine("Default principal: other@REALM");
    GuardedBuffer<KEL_SHORT_SIZE> user;
    EXPECT_TRUE(kelSystem::GetKerberosUser(user.get()));
    EXPECT_STREQ("jdoe@CORP", user.get());
    EXPECT_TRUE(user.GuardIntact());
    EXPECT_FALSE(KlistRan());
}

TEST_F(KerberosTest, EmptyNameFromTheLibraryFallsBackToKlistWithoutRealm)
{
    const char* variants[] = {"kclnt", "kclnt-noexport"};
    for (const char* variant : variants)
    {
        UseClientLibrary("", variant);
        PrintLine("Default principal: jdoe@CORP");
        GuardedBuffer<KEL_SHORT_SIZE> user;
        EXPECT_TRUE(kelSystem::GetKerberosUser(user.get())) << variant;
        EXPECT_STREQ("jdoe", user.get()) << variant;
        EXPECT_TRUE(user.GuardIntact());
        EXPECT_TRUE(KlistRan()) << variant;
        EXPECT_TRUE(TemporaryFilesGone(TempFolder())) << variant;
        keltest::RemoveFile(bin + "\\klist.ran");
    }
}

TEST_F(KerberosTest, UserFromKlistNeedsAPrincipal)
{
    UseClientLibrary("");
    const struct
    {
        const char* line; // null: no principal line
        bool answer;
        const char* user;
    } cases[] = {
        {NULL, false, ""},
        {"Default principal: jdoe", true, "jdoe"},
        {"Default principal: jdoe@CORP@OTHER", true, "jdoe"},
        // All realm: no user.
        {"Default principal: @CORP", false, ""},
    };
    for (const auto& c : cases)
    {
        PrintLine(c.line);
        char user[KEL_SHORT_SIZE] = "stale";
        EXPECT_EQ(c.answer, kelSystem::GetKerberosUser(user)) << (c.line ? c.line : "none");
        EXPECT_STREQ(c.user, user) << (c.line ? c.line : "none");
        EXPECT_TRUE(TemporaryFilesGone(TempFolder())) << (c.line ? c.line : "none");
    }
}

TEST_F(KerberosTest, WithoutTheLibraryThereIsNoUser)
{
    PrintLine("Default principal: jdoe@CORP");
    char user[KEL_SHORT_SIZE] = "stale";
    EXPECT_FALSE(kelSystem::GetKerberosUser(user));
    EXPECT_STREQ("", user);
    EXPECT_FALSE(KlistRan());
}

// 254 characters from the library fill the 255 exactly; 255 are refused without
// touching anything behind the caller's buffer.
TEST_F(KerberosTest, LongestUserFromTheLibraryFillsTheBufferExactly)
{
    std::string longest(254, 'u');
    UseClientLibrary(longest.c_str());
    WallBuffer wall(KEL_SHORT_SIZE);
    ASSERT_NE(nullptr, wall.get());
    EXPECT_TRUE(kelSystem::GetKerberosUser(wall.get()));
    EXPECT_EQ(longest, wall.get());

    UseClientLibrary((longest + "u").c_str());
    EXPECT_FALSE(kelSystem::GetKerberosUser(wall.get()));
    EXPECT_STREQ("", wall.get());
    GuardedBuffer<KEL_SHORT_SIZE> guarded;
    EXPECT_FALSE(kelSystem::GetKerberosUser(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());
    EXPECT_FALSE(KlistRan());
}

std::string ExitWithPath() { return HelperPath("kelExitWith.exe"); }

// The process and thread handles among this process's open handles (a test program
// holds far fewer than 1024). Counted by probing handle values, since Wine's
// GetProcessHandleCount always answers 0.
int OpenProcessAndThreadHandles()
{
    int count = 0;
    DWORD flags;
    for (ULONG_PTR value = 4; value < 0x1000; value += 4)
    {
        HANDLE handle = (HANDLE)value;
        if (GetHandleInformation(handle, &flags) &&
            (GetProcessId(handle) != 0 || GetThreadId(handle) != 0))
            ++count;
    }
    return count;
}

// The program has ended when the call returns, and neither its process handle nor its
// thread handle stays open.
TEST(RunHiddenAndWait, WaitsForTheProgramAndKeepsNoHandle)
{
    std::string record = keltest::MakeTempFolder("hidden") + "\\record.txt";
    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record.c_str());
    std::string commandLine = "\"" + HelperPath("kelRecordLaunch.exe") + "\" hidden";
    int before = OpenProcessAndThreadHandles();
    EXPECT_TRUE(kelSystem::RunHiddenAndWait(commandLine.c_str()));
    EXPECT_EQ(before, OpenProcessAndThreadHandles());
    std::string seen = keltest::ReadFileBytes(record);
    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", NULL);
    EXPECT_EQ(commandLine + "\n", seen.substr(0, seen.find('\n') + 1));
    EXPECT_NE(std::string::npos, seen.find("flags=1 show=0\n")) << seen;
    keltest::RemoveTree(record.substr(0, record.rfind('\\')));
}

TEST(RunHiddenAndWait, ProgramThatCannotStartIsFalse)
{
    EXPECT_FALSE(kelSystem::RunHiddenAndWait("C:\\kel-no-such-folder\\no-such-program.exe"));
    EXPECT_FALSE(kelSystem::RunHiddenAndWait(""));
    EXPECT_FALSE(kelSystem::RunHiddenAndWait(NULL));
}

// A command line of 4095 characters is run whole; one without a terminator in its
// first 4096 is refused, both against a no-access page.
TEST(RunHiddenAndWait, LongestCommandLineRunsAndAnUnterminatedOneIsRefused)
{
    std::string start = "\"" + ExitWithPath() + "\" 0 ";
    std::string text = start + std::string(KEL_TEXT_SIZE - 1 - start.size(), 'a');
    WallBuffer longest(KEL_TEXT_SIZE);
    ASSERT_NE(nullptr, longest.PutText(text.c_str()));
    EXPECT_TRUE(kelSystem::RunHiddenAndWait(longest.get()));

    WallBuffer unterminated(KEL_TEXT_SIZE, 'a');
    ASSERT_NE(nullptr, unterminated.get());
    memcpy(unterminated.get(), start.c_str(), start.size());
    EXPECT_FALSE(kelSystem::RunHiddenAndWait(unterminated.get()));
}
} // namespace
