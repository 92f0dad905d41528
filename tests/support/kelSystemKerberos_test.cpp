#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <set>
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

// A temporary folder of the test's choosing for the lookups of one test, through the
// variables GetTempPathA reads; the old ones come back afterwards.
class TempFolderOverride
{
public:
    explicit TempFolderOverride(const std::string& path)
        : tmp("TMP", path.c_str()), temp("TEMP", path.c_str())
    {
    }

private:
    keltest::EnvironmentChange tmp;
    keltest::EnvironmentChange temp;
};

// Everything in a folder (given with its trailing backslash), as names below it.
std::set<std::string> FolderContent(const std::string& folder)
{
    std::set<std::string> names;
    std::string root = folder.substr(0, folder.size() - 1);
    for (const std::string& path : keltest::FileList(root))
        names.insert(path.substr(folder.size()));
    return names;
}

// The lookup's own names: "~klist-", eight hexadecimal digits and the extension.
bool IsOwnName(const std::string& name, const char* extension)
{
    std::string end = std::string(".") + extension;
    if (name.size() != 7 + 8 + end.size() || name.compare(0, 7, "~klist-") != 0 ||
        name.compare(15, std::string::npos, end) != 0)
        return false;
    for (size_t i = 7; i < 15; ++i)
        if (!isxdigit((unsigned char)name[i]))
            return false;
    return true;
}

// Puts the client library fixture of that variant into the folder: "kclnt", "kclnt-noexport"
// without its function, or "kclnt-dependent" with the library it imports beside it.
bool PutClientLibrary(const char* variant, const std::string& folder)
{
    std::string from = HelperPath(variant);
    bool put = CopyFileA((from + "\\Kclnt32.dll").c_str(), (folder + "\\Kclnt32.dll").c_str(),
                         FALSE) != FALSE;
    if (put && strcmp(variant, "kclnt-dependent") == 0)
        put = CopyFileA((from + "\\KclntSupport.dll").c_str(),
                        (folder + "\\KclntSupport.dll").c_str(), FALSE) != FALSE;
    return put;
}

// The programs that loaded the Kclnt32.dll fixture in that folder, one line each.
std::string LoadedBy(const std::string& folder)
{
    return keltest::ReadFileBytes(folder + "\\Kclnt32.loaded");
}

// A Kerberos client for one test: its installation folder (a fresh temporary folder
// with the klist fixture in "bin"), the "PathName" value naming it, a temporary folder
// of the test's own for the lookups (temp, with its trailing backslash), and the
// settings that the fixtures read. Everything, environment included, goes with the test.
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
        temp = folder + "\\tmp\\";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
        override.reset(new TempFolderOverride(temp.substr(0, temp.size() - 1)));
        ASSERT_EQ(temp, TempFolder());
    }

    void TearDown() override
    {
        override.reset();
        SetDllDirectoryA(NULL);
        SetEnvironmentVariableA("KELTEST_KC_NAME", NULL);
        SetEnvironmentVariableA("KELTEST_KLIST_LINE", NULL);
        SetEnvironmentVariableA("KELTEST_KLIST_TAMPER", NULL);
        keltest::RemoveTree(folder);
    }

    // Kclnt32.dll of that variant in the client's bin folder, giving name.
    void UseClientLibrary(const char* name, const char* variant = "kclnt")
    {
        ASSERT_TRUE(PutClientLibrary(variant, bin)) << variant;
        SetEnvironmentVariableA("KELTEST_KC_NAME", name);
    }

    void PrintLine(const char* line) { SetEnvironmentVariableA("KELTEST_KLIST_LINE", line); }

    bool KlistRan() const { return keltest::FileExists(bin + "\\klist.ran"); }
    std::string KlistCommandLine() const { return keltest::ReadFileBytes(bin + "\\klist.ran"); }
    std::string BatchFileSeen() const { return keltest::ReadFileBytes(bin + "\\klist.bat.seen"); }
    std::string BatchPathSeen() const { return keltest::ReadFileBytes(bin + "\\klist.bat.path"); }
    std::string OutputNameSeen() const { return keltest::ReadFileBytes(bin + "\\klist.out.name"); }

    // The batch file's two lines as klist must have seen them for an output file.
    std::string ExpectedBatch(const std::string& tempFolder, const std::string& outputName) const
    {
        return "@echo off\r\n\"" + bin + "\\klist.exe\" -C > \"" + tempFolder + outputName +
               "\"\r\n";
    }

    keltest::TempKey mit;
    keltest::TempKey client;
    std::string folder;
    std::string bin;
    std::string temp;
    std::unique_ptr<TempFolderOverride> override;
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
    EXPECT_TRUE(FolderContent(temp).empty());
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
        EXPECT_TRUE(FolderContent(temp).empty()) << c.line;
    }
    EXPECT_EQ(0u, KlistCommandLine().find("\"" + bin + "\\klist.exe\" -C")) << KlistCommandLine();
}

TEST_F(KerberosTest, NoPrincipalLineGivesTheEmptyPrincipal)
{
    char principal[KEL_SHORT_SIZE] = "stale";
    EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal));
    EXPECT_STREQ("", principal);
    EXPECT_TRUE(KlistRan());
    EXPECT_TRUE(FolderContent(temp).empty());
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
    EXPECT_TRUE(FolderContent(temp).empty());
}

// The batch file as klist saw it while it ran: two lines, each ending in CR LF, the
// output file's path quoted. Both files carry one name of the lookup's own, in the
// temporary folder, and every lookup takes a new one.
TEST_F(KerberosTest, BatchFileHoldsItsTwoLinesExactlyUnderNamesOfEachLookupsOwn)
{
    PrintLine("Default principal: jdoe@CORP");
    std::set<std::string> names;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        char principal[KEL_SHORT_SIZE];
        EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal));
        EXPECT_STREQ("jdoe@CORP", principal);
        std::string output = OutputNameSeen();
        EXPECT_TRUE(IsOwnName(output, "txt")) << output;
        std::string stem = output.substr(0, output.size() - 4);
        EXPECT_EQ(temp + stem + ".bat", BatchPathSeen());
        EXPECT_EQ(ExpectedBatch(temp, output), BatchFileSeen());
        names.insert(stem);
        EXPECT_TRUE(FolderContent(temp).empty());
    }
    EXPECT_EQ(3u, names.size());
}

// A temporary folder with blanks in it, as in the profile of a user whose name has one:
// klist's output still lands in the lookup's output file, and a program at the place of
// the path's first word ("C:\kel<n>.exe" for "C:\kel<n> fix\...") never runs.
TEST_F(KerberosTest, TemporaryFolderWithBlanksIsQuoted)
{
    char root[64];
    snprintf(root, sizeof root, "C:\\kel%lu", GetCurrentProcessId());
    std::string blankFolder = std::string(root) + " fix";
    std::string blankTemp = blankFolder + "\\tmp dir\\";
    std::string planted = std::string(root) + ".exe";
    std::string record = folder + "\\planted.txt";
    keltest::RemoveTree(blankFolder);
    ASSERT_TRUE(CreateDirectoryA(blankFolder.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(blankTemp.c_str(), NULL));
    ASSERT_TRUE(CopyFileA(HelperPath("kelRecordLaunch.exe").c_str(), planted.c_str(), FALSE));
    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record.c_str());

    // The planted program is what an unquoted start of a batch file there runs.
    keltest::RunAndWait(blankTemp + "~klist.bat");
    bool plantWorks = keltest::FileExists(record);
    keltest::RemoveFile(record);

    PrintLine("Default principal: jdoe@CORP");
    char principal[KEL_SHORT_SIZE] = "";
    bool found;
    {
        TempFolderOverride blanks(blankTemp.substr(0, blankTemp.size() - 1));
        ASSERT_EQ(blankTemp, TempFolder());
        found = kelSystem::GetKerberosPrincipal(principal);
    }
    EXPECT_TRUE(plantWorks) << "an unquoted start did not run " << planted;
    EXPECT_TRUE(found);
    EXPECT_STREQ("jdoe@CORP", principal);
    EXPECT_FALSE(keltest::FileExists(record)) << "the planted program ran";
    EXPECT_TRUE(FolderContent(blankTemp).empty());
    std::string output = OutputNameSeen();
    EXPECT_TRUE(IsOwnName(output, "txt")) << output;
    EXPECT_EQ(ExpectedBatch(blankTemp, output), BatchFileSeen());

    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", NULL);
    keltest::RemoveFile(planted);
    keltest::RemoveTree(blankFolder);
}

// What someone left at the names the lookup once used for every call: a batch file that
// would record being run and an output file, each as a plain file, as hard links to
// files elsewhere, or held open by another program. None is run or written through,
// each stays as it was, and the lookup works beside them.
TEST_F(KerberosTest, FilesAndLinksAtTheOldFixedNamesAreNeitherRunNorWrittenThrough)
{
    std::string marker = folder + "\\planted-batch-ran.txt";
    std::string plantedBatch = "@echo off\r\necho ran> \"" + marker + "\"\r\n";
    std::string plantedOutput = "Default principal: planted@ELSEWHERE\r\n";
    std::string outsideBatch = folder + "\\outside.bat";
    std::string outsideOutput = folder + "\\outside.txt";
    std::string oldBatch = temp + "~klist.bat";
    std::string oldOutput = temp + "~klist.txt";
    enum Plant
    {
        PLAIN_FILES,
        HARD_LINKS,
        HELD_OPEN
    };
    const struct
    {
        const char* what;
        Plant plant;
    } cases[] = {
        {"plain files", PLAIN_FILES},
        {"hard links to files elsewhere", HARD_LINKS},
        {"files another program holds open for reading", HELD_OPEN},
    };
    PrintLine("Default principal: jdoe@CORP");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(keltest::WriteFileBytes(outsideBatch, plantedBatch));
        ASSERT_TRUE(keltest::WriteFileBytes(outsideOutput, plantedOutput));
        if (c.plant == HARD_LINKS)
        {
            ASSERT_TRUE(CreateHardLinkA(oldBatch.c_str(), outsideBatch.c_str(), NULL));
            ASSERT_TRUE(CreateHardLinkA(oldOutput.c_str(), outsideOutput.c_str(), NULL));
            ASSERT_EQ(2u, keltest::LinkCount(oldBatch));
        }
        else
        {
            ASSERT_TRUE(CopyFileA(outsideBatch.c_str(), oldBatch.c_str(), FALSE));
            ASSERT_TRUE(CopyFileA(outsideOutput.c_str(), oldOutput.c_str(), FALSE));
        }
        // The planted batch file records being run when it is.
        keltest::RunAndWait("\"" + oldBatch + "\"");
        ASSERT_TRUE(keltest::FileExists(marker));
        keltest::RemoveFile(marker);
        HANDLE heldBatch = INVALID_HANDLE_VALUE, heldOutput = INVALID_HANDLE_VALUE;
        if (c.plant == HELD_OPEN)
        {
            heldBatch = CreateFileA(oldBatch.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                    OPEN_EXISTING, 0, NULL);
            heldOutput = CreateFileA(oldOutput.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                     OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, heldBatch);
            ASSERT_NE(INVALID_HANDLE_VALUE, heldOutput);
        }

        char principal[KEL_SHORT_SIZE] = "stale";
        EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal));
        EXPECT_STREQ("jdoe@CORP", principal);
        if (heldBatch != INVALID_HANDLE_VALUE)
            CloseHandle(heldBatch);
        if (heldOutput != INVALID_HANDLE_VALUE)
            CloseHandle(heldOutput);

        EXPECT_FALSE(keltest::FileExists(marker)) << "the planted batch file ran";
        EXPECT_EQ(plantedBatch, keltest::ReadFileBytes(oldBatch));
        EXPECT_EQ(plantedOutput, keltest::ReadFileBytes(oldOutput));
        EXPECT_EQ(plantedBatch, keltest::ReadFileBytes(outsideBatch));
        EXPECT_EQ(plantedOutput, keltest::ReadFileBytes(outsideOutput));
        EXPECT_EQ(c.plant == HARD_LINKS ? 2u : 1u, keltest::LinkCount(oldBatch));
        EXPECT_EQ(c.plant == HARD_LINKS ? 2u : 1u, keltest::LinkCount(oldOutput));
        EXPECT_EQ((std::set<std::string>{"~klist.bat", "~klist.txt"}), FolderContent(temp));
        keltest::RemoveFile(oldBatch);
        keltest::RemoveFile(oldOutput);
    }
}

// While klist runs, another program tries to open the batch file for writing, to rename
// or delete it, and to rename or delete the output file: every try is refused, since
// the lookup holds both files, and the lookup reads what klist wrote.
TEST_F(KerberosTest, WhileKlistRunsNobodyCanChangeReplaceOrRemoveEitherFile)
{
    PrintLine("Default principal: jdoe@CORP");
    SetEnvironmentVariableA("KELTEST_KLIST_TAMPER", "1");
    char principal[KEL_SHORT_SIZE] = "stale";
    EXPECT_TRUE(kelSystem::GetKerberosPrincipal(principal));
    EXPECT_STREQ("jdoe@CORP", principal);
    EXPECT_EQ("batch write: refused\nbatch rename: refused\nbatch delete: refused\n"
              "output rename: refused\noutput delete: refused\n",
              keltest::ReadFileBytes(bin + "\\klist.tamper"));
    EXPECT_TRUE(FolderContent(temp).empty());
}

// A temporary folder that does not exist takes no file: false, klist never runs and
// nothing is made anywhere.
TEST_F(KerberosTest, ATemporaryFolderThatTakesNoFileGivesFalse)
{
    std::string missing = folder + "\\missing";
    PrintLine("Default principal: jdoe@CORP");
    char principal[KEL_SHORT_SIZE] = "stale";
    bool answer;
    {
        TempFolderOverride gone(missing);
        answer = kelSystem::GetKerberosPrincipal(principal);
    }
    EXPECT_FALSE(answer);
    EXPECT_STREQ("", principal);
    EXPECT_FALSE(KlistRan());
    EXPECT_FALSE(keltest::FileExists(missing));
    EXPECT_TRUE(FolderContent(temp).empty());
}

// A batch file that cannot be started (the command interpreter that ComSpec names is not
// there, which makes the start fail under Wine) gives false, and neither file stays.
TEST_F(KerberosTest, ABatchFileThatCannotBeStartedLeavesNeitherFileBehind)
{
    PrintLine("Default principal: jdoe@CORP");
    char principal[KEL_SHORT_SIZE] = "stale";
    bool answer;
    {
        keltest::EnvironmentChange noInterpreter("ComSpec", "C:\\kel-no-such-folder\\cmd.exe");
        answer = kelSystem::GetKerberosPrincipal(principal);
    }
    if (KlistRan())
        GTEST_SKIP() << "this system starts batch files without ComSpec's interpreter";
    EXPECT_FALSE(answer);
    EXPECT_STREQ("", principal);
    EXPECT_TRUE(FolderContent(temp).empty());
}

// Two processes look up at the same time in one temporary folder, each with its own
// klist line; each klist waits until the other has written its output, so both runs
// overlap. Each gets its own principal and nothing is left.
TEST_F(KerberosTest, TwoLookupsAtOnceEachGiveTheirOwnPrincipal)
{
    std::string tag = std::to_string(GetCurrentProcessId());
    std::string eventA = "KelTestKlistA-" + tag, eventB = "KelTestKlistB-" + tag;
    HANDLE a = CreateEventA(NULL, TRUE, FALSE, eventA.c_str());
    HANDLE b = CreateEventA(NULL, TRUE, FALSE, eventB.c_str());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    struct Worker
    {
        std::string result;
        PROCESS_INFORMATION process;
        bool started;
    } workers[2];
    const char* lines[2] = {"Default principal: alice@CORP", "Default principal: bob@CORP"};
    const std::string* signals[2] = {&eventA, &eventB};
    const std::string* awaits[2] = {&eventB, &eventA};
    std::string program = HelperPath("kelKerberosWorker.exe");
    for (int i = 0; i < 2; ++i)
    {
        // Each worker takes the environment as it stands at its start.
        keltest::EnvironmentChange line("KELTEST_KLIST_LINE", lines[i]);
        keltest::EnvironmentChange signal("KELTEST_KLIST_SIGNAL", signals[i]->c_str());
        keltest::EnvironmentChange await("KELTEST_KLIST_AWAIT", awaits[i]->c_str());
        workers[i].result = folder + "\\worker" + std::to_string(i) + ".txt";
        std::string commandLine = "\"" + program + "\" \"" + workers[i].result + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ZeroMemory(&workers[i].process, sizeof workers[i].process);
        workers[i].started = CreateProcessA(program.c_str(), &commandLine[0], NULL, NULL, FALSE,
                                            0, NULL, NULL, &startup, &workers[i].process) != FALSE;
    }
    for (Worker& worker : workers)
    {
        if (!worker.started)
            continue;
        if (WaitForSingleObject(worker.process.hProcess, 60000) != WAIT_OBJECT_0)
            TerminateProcess(worker.process.hProcess, 1);
        WaitForSingleObject(worker.process.hProcess, INFINITE);
        CloseHandle(worker.process.hThread);
        CloseHandle(worker.process.hProcess);
    }
    // Both klists met: each set its own event.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 0));
    CloseHandle(a);
    CloseHandle(b);
    ASSERT_TRUE(workers[0].started && workers[1].started);
    EXPECT_EQ("true\nalice@CORP", keltest::ReadFileBytes(workers[0].result));
    EXPECT_EQ("true\nbob@CORP", keltest::ReadFileBytes(workers[1].result));
    EXPECT_TRUE(FolderContent(temp).empty());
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
    EXPECT_NE("", LoadedBy(bin)) << "the bin folder's Kclnt32.dll was not the one loaded";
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
        EXPECT_TRUE(FolderContent(temp).empty()) << variant;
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
        EXPECT_TRUE(FolderContent(temp).empty()) << (c.line ? c.line : "none");
    }
}

// Without a Kclnt32.dll in the client's bin folder there is no user, and klist is not
// tried: also when one lies where a search by its bare name would find it (a folder the
// process added to its library search), when there is no client folder at all, and when
// the library's path in the bin folder would not fit in 260 characters.
TEST_F(KerberosTest, WithoutTheLibraryInTheBinFolderThereIsNoUser)
{
    enum Client
    {
        BIN_WITHOUT_LIBRARY,
        NO_CLIENT_FOLDER,
        LIBRARY_PATH_TOO_LONG
    };
    const struct
    {
        const char* what;
        Client client;
    } cases[] = {
        {"a bin folder without Kclnt32.dll", BIN_WITHOUT_LIBRARY},
        {"no PathName", NO_CLIENT_FOLDER},
        // "\bin" fills the 260, so "\Kclnt32.dll" cannot follow.
        {"a bin folder of 259 characters", LIBRARY_PATH_TOO_LONG},
    };
    PrintLine("Default principal: jdoe@CORP");
    SetEnvironmentVariableA("KELTEST_KC_NAME", "jdoe@CORP");
    std::string searched = folder + "\\searched";
    ASSERT_TRUE(CreateDirectoryA(searched.c_str(), NULL));
    ASSERT_TRUE(PutClientLibrary("kclnt", searched));
    ASSERT_TRUE(SetDllDirectoryA(searched.c_str()));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.client == NO_CLIENT_FOLDER)
        {
            ASSERT_EQ(ERROR_SUCCESS,
                      RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, clientKey, "PathName"));
        }
        if (c.client == LIBRARY_PATH_TOO_LONG)
        {
            ASSERT_TRUE(client.SetString("PathName", ("C:\\" + std::string(252, 'k')).c_str()));
        }
        char user[KEL_SHORT_SIZE] = "stale";
        EXPECT_FALSE(kelSystem::GetKerberosUser(user));
        EXPECT_STREQ("", user);
        EXPECT_FALSE(KlistRan());
        EXPECT_EQ("", LoadedBy(searched)) << "the library on the search path was loaded";
        ASSERT_TRUE(client.SetString("PathName", folder.c_str()));
    }
    SetDllDirectoryA(NULL);
}

// A program of its own folder looks the user up, with a Kclnt32.dll that records being
// loaded planted beside it, in its current folder, or in both: none is ever loaded, with
// the library search as Windows has it and restricted as the kit's programs restrict it.
// The bin folder's library is loaded and gives the name, also one that imports a library
// found only beside it; without one there, the answer is false.
TEST_F(KerberosTest, OnlyTheBinFoldersLibraryIsLoaded)
{
    enum Planted
    {
        BESIDE_PROGRAM = 1,
        IN_CURRENT_FOLDER = 2,
        BOTH = 3
    };
    const struct
    {
        const char* what;
        const char* lookup;
        Planted planted;
        const char* variant; // in the bin folder; null: none there
    } cases[] = {
        {"default search, planted beside the program", "user", BESIDE_PROGRAM, "kclnt"},
        {"default search, planted in the current folder", "user", IN_CURRENT_FOLDER, "kclnt"},
        {"restricted search", "restricted-user", BOTH, "kclnt"},
        {"default search, a library with its own import", "user", BOTH, "kclnt-dependent"},
        {"restricted search, a library with its own import", "restricted-user", BOTH,
         "kclnt-dependent"},
        {"default search, none in the bin folder", "user", BOTH, NULL},
        {"restricted search, none in the bin folder", "restricted-user", BOTH, NULL},
    };
    std::string programFolder = folder + "\\program";
    std::string currentFolder = folder + "\\current";
    std::string program = programFolder + "\\kelKerberosWorker.exe";
    std::string result = folder + "\\user.txt";
    ASSERT_TRUE(CreateDirectoryA(programFolder.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(currentFolder.c_str(), NULL));
    ASSERT_TRUE(CopyFileA(HelperPath("kelKerberosWorker.exe").c_str(), program.c_str(), FALSE));
    SetEnvironmentVariableA("KELTEST_KC_NAME", "jdoe@CORP");
    PrintLine("Default principal: other@REALM");
    char ownCurrent[MAX_PATH] = "";
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof ownCurrent, ownCurrent));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const std::string& place : {programFolder, currentFolder, bin})
        {
            keltest::RemoveFile(place + "\\Kclnt32.dll");
            keltest::RemoveFile(place + "\\KclntSupport.dll");
            keltest::RemoveFile(place + "\\Kclnt32.loaded");
        }
        keltest::RemoveFile(bin + "\\klist.ran");
        keltest::RemoveFile(result);
        if (c.planted & BESIDE_PROGRAM)
        {
            ASSERT_TRUE(PutClientLibrary("kclnt", programFolder));
        }
        if (c.planted & IN_CURRENT_FOLDER)
        {
            ASSERT_TRUE(PutClientLibrary("kclnt", currentFolder));
        }
        if (c.variant != NULL)
        {
            ASSERT_TRUE(PutClientLibrary(c.variant, bin));
        }

        ASSERT_TRUE(SetCurrentDirectoryA(currentFolder.c_str()));
        DWORD exitCode =
            keltest::RunAndWait("\"" + program + "\" \"" + result + "\" " + c.lookup, 60000);
        SetCurrentDirectoryA(ownCurrent);

        EXPECT_EQ(0u, exitCode);
        EXPECT_EQ("", LoadedBy(programFolder)) << "the library beside the program was loaded";
        EXPECT_EQ("", LoadedBy(currentFolder)) << "the library in the current folder was loaded";
        EXPECT_FALSE(KlistRan());
        if (c.variant != NULL)
        {
            EXPECT_EQ("true\njdoe@CORP", keltest::ReadFileBytes(result));
            EXPECT_EQ(keltest::UpperCase(program + "\r\n"), keltest::UpperCase(LoadedBy(bin)));
        }
        else
        {
            EXPECT_EQ("false\n", keltest::ReadFileBytes(result));
            EXPECT_EQ("", LoadedBy(bin));
        }
    }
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
