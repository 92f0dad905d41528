// Names of every script through the real programs and packages: folders the installer
// runs from, display names drovlet is given, the quoting forms, and plain ASCII as
// before. Each row runs the programs as built (UTF-8 code page) and as Windows before 10
// version 1903 runs them (test builds without the UTF-8 code page, in this prefix's ANSI
// code page 1252), where a name the code page cannot hold is refused, never matched.
// This program itself runs in the UTF-8 code page, so its texts and every path it
// hands to Windows are UTF-8.
#include "filesTest.h"
#include "installerTest.h"

#include "kelStrings.h"

#include <string>
#include <vector>

using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;

namespace
{
typedef std::vector<std::string> Lines;

const char logFolder[] = "C:\\ProgramData\\Kelmorra\\Logs\\";

// The two builds of the programs: the folder each pair lies in.
struct Build
{
    const char* what;
    bool utf8;
    std::string folder;
};

std::vector<Build> Builds()
{
    return {{"as built", true, keltest::BinDir()},
            {"in the ANSI code page", false, keltest::HelperPath("ansi")}};
}

// This program's code page is UTF-8: its texts convert as UTF-8.
using filestest::Wide;

// Removes a tree of any path length.
void RemoveLongTree(const std::wstring& path) { filestest::RemoveTreeW(path); }

// A folder of the given name holding one build's two programs and this Windows'
// package, removed afterwards.
class NamedFolder
{
public:
    NamedFolder(const std::string& parent, const std::string& name, const Build& build)
        : path(parent + "\\" + name)
    {
        std::wstring wide = L"\\\\?\\" + Wide(path);
        CreateDirectoryW(wide.c_str(), NULL);
        ready = Copy(build.folder + "\\VorlixSetup.exe", "VorlixSetup.exe") &&
                Copy(build.folder + "\\drovlet.exe", "drovlet.exe") &&
                Copy(keltest::PackagePath(installertest::ThisWindowsVorlixFile()),
                     installertest::PackageNameHere());
    }
    ~NamedFolder() { RemoveLongTree(L"\\\\?\\" + Wide(path)); }
    std::string path;
    bool ready;

private:
    bool Copy(const std::string& from, const char* name)
    {
        return CopyFileW((L"\\\\?\\" + Wide(from)).c_str(),
                         (L"\\\\?\\" + Wide(path + "\\" + name)).c_str(), FALSE) != FALSE;
    }
};

std::string Nested(size_t length)
{
    // Folders of 100 characters at most, to a path of the given length.
    std::string parent = keltest::MakeTempFolder("names-long");
    std::string path = parent;
    while (path.size() < length)
    {
        size_t part = std::min<size_t>(100, length - path.size() - 1);
        path += "\\" + std::string(part, 'L');
        CreateDirectoryW((L"\\\\?\\" + Wide(path)).c_str(), NULL);
    }
    return path;
}

// Starts a program by a path of any length (the ANSI start takes none beyond 259
// characters) and waits for its exit code.
DWORD RunLong(const std::string& program, const std::string& arguments, DWORD* startError = NULL)
{
    std::wstring application = Wide(program);
    std::wstring commandLine = L"\"" + application + L"\" " + Wide(arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring longApplication = L"\\\\?\\" + application;
    if (!CreateProcessW(longApplication.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL,
                        &startup, &info))
    {
        DWORD error = GetLastError();
        if (startError != NULL)
            *startError = error;
        else
            ADD_FAILURE() << "not started: error " << error;
        return 0xFFFFFFFF;
    }
    DWORD exitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(info.hProcess, installertest::RUN_TIMEOUT_MS) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &exitCode);
    else
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return exitCode;
}

class Names : public ::testing::Test
{
protected:
    void SetUp() override { parent = keltest::MakeTempFolder("names"); }
    void TearDown() override { keltest::RemoveTree(parent); }
    CleanComputer clean;
    std::string parent;
};

// The installer run from a folder of each name updates the older Vorlix: drovlet.exe
// and the package come from that folder, and the log names the path as it is. In the
// ANSI code page a folder that code page cannot hold is refused before anything is
// removed or installed.
TEST_F(Names, InstallerRunsFromAFolderOfAnyName)
{
    struct Row
    {
        const char* folder;
        bool heldInAnsi; // in code page 1252
    } rows[] = {
        {"Дистрибутив", false},
        {"Łukasz Dvořák", false},
        {"软件部署", false},
        {"Café Déjà", true},
        {"Plain Setup", true},
    };
    const Lines refused = {"------------------", "Starting Vorlix Installer", "Silent Install",
                           "Error: The installer's path holds characters that this computer's "
                           "code page cannot hold."};
    for (const Build& build : Builds())
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(build.what) + ": " + row.folder);
            CleanComputer::Clean();
            ASSERT_EQ(0u, installertest::InstallOlderVorlix());
            NamedFolder folder(parent, row.folder, build);
            ASSERT_TRUE(folder.ready);
            RunningProgram setup("\"" + folder.path + "\\VorlixSetup.exe\" /Silent");
            ASSERT_TRUE(setup.Started());
            DWORD exitCode = setup.Wait(installertest::RUN_TIMEOUT_MS);
            if (build.utf8 || row.heldInAnsi)
            {
                EXPECT_EQ(0u, exitCode);
                EXPECT_EQ(installertest::UpdateLog(folder.path + "\\drovlet.exe", "Silent Install"),
                          LogMessages(installertest::installerLog));
                EXPECT_TRUE(keltest::ProductInstalled(installertest::ThisWindowsVorlixCode()));
                EXPECT_FALSE(keltest::ProductInstalled(installertest::OlderVorlixCode()));
            }
            else
            {
                EXPECT_EQ(1u, exitCode);
                EXPECT_EQ(refused, LogMessages(installertest::installerLog));
                EXPECT_FALSE(keltest::ProductInstalled(installertest::ThisWindowsVorlixCode()));
                EXPECT_TRUE(keltest::ProductInstalled(installertest::OlderVorlixCode()));
            }
        }
}

const Lines tooLong = {"------------------", "Starting Vorlix Installer", "Silent Install",
                       "Error: The installer's path is longer than 259 characters or cannot be "
                       "read."};

// A path of 300 characters is refused whole, never cut to an ancestor folder, which here
// holds a drovlet.exe and a package of its own.
TEST_F(Names, InstallerRefusesAPathOf300Characters)
{
    for (const Build& build : Builds())
    {
        SCOPED_TRACE(build.what);
        CleanComputer::Clean();
        ASSERT_EQ(0u, installertest::InstallOlderVorlix());
        std::string folderPath = Nested(300 - strlen("\\VorlixSetup.exe"));
        std::string ancestor = folderPath.substr(0, folderPath.rfind('\\'));
        NamedFolder decoy(ancestor.substr(0, ancestor.rfind('\\')),
                          ancestor.substr(ancestor.rfind('\\') + 1), build);
        NamedFolder folder(ancestor, folderPath.substr(folderPath.rfind('\\') + 1), build);
        ASSERT_TRUE(folder.ready && decoy.ready);
        std::string program = folder.path + "\\VorlixSetup.exe";
        ASSERT_EQ(300u, program.size());
        DWORD startError = 0;
        DWORD exitCode = RunLong(program, "/Silent", &startError);
        RemoveLongTree(L"\\\\?\\" + Wide(keltest::MakeTempFolder("names-long")));
        if (startError == ERROR_INVALID_NAME)
            GTEST_SKIP() << "Wine starts no program from a path longer than 259 characters: "
                            "CreateProcessW answers ERROR_INVALID_NAME (123), with the \\\\?\\ "
                            "form too; the row of 300 bytes below shows the refusal";
        EXPECT_EQ(1u, exitCode);
        EXPECT_EQ(tooLong, LogMessages(installertest::installerLog));
        EXPECT_TRUE(keltest::ProductInstalled(installertest::OlderVorlixCode()));
        EXPECT_FALSE(keltest::ProductInstalled(installertest::ThisWindowsVorlixCode()));
    }
}

// A path under 260 UTF-16 characters that is 300 bytes in the library's UTF-8 texts: too
// long for the programs' paths, so refused, and nothing removed or installed.
TEST_F(Names, InstallerRefusesAPathOf300BytesInItsTexts)
{
    const Build build = Builds()[0];
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    size_t rest = 300 - (parent.size() + 1 + strlen("\\VorlixSetup.exe"));
    std::string name = std::string(rest % 2, 'x');
    for (size_t i = 0; i < rest / 2; ++i)
        name += "д";
    NamedFolder folder(parent, name, build);
    ASSERT_TRUE(folder.ready);
    std::string program = folder.path + "\\VorlixSetup.exe";
    ASSERT_EQ(300u, program.size());
    ASSERT_GT(260u, Wide(program).size());
    EXPECT_EQ(1u, RunLong(program, "/Silent"));
    EXPECT_EQ(tooLong, LogMessages(installertest::installerLog));
    EXPECT_TRUE(keltest::ProductInstalled(installertest::OlderVorlixCode()));
    EXPECT_FALSE(keltest::ProductInstalled(installertest::ThisWindowsVorlixCode()));
}

// With /MsiExitCodes each refusal has a code of its own: 1113 for a name or folder the
// code page cannot hold (ANSI builds), 206 for a path too long for the programs' texts.
TEST_F(Names, RefusalsGiveTheirCodesWithMsiExitCodes)
{
    const Build utf8 = Builds()[0];
    const Build ansi = Builds()[1];
    ASSERT_FALSE(ansi.utf8);
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    NamedFolder cyrillic(parent, "Дистрибутив", ansi);
    ASSERT_TRUE(cyrillic.ready);
    EXPECT_EQ(1113u, RunLong(cyrillic.path + "\\VorlixSetup.exe", "/Silent /MsiExitCodes"));
    EXPECT_EQ(1113u, keltest::RunAndWait("\"" + ansi.folder +
                                         "\\drovlet.exe\" /Silent /MsiExitCodes "
                                         "/DisplayName:Ворликс"));
    size_t rest = 300 - (parent.size() + 1 + strlen("\\VorlixSetup.exe"));
    std::string name = std::string(rest % 2, 'x');
    for (size_t i = 0; i < rest / 2; ++i)
        name += "д";
    NamedFolder deep(parent, name, utf8);
    ASSERT_TRUE(deep.ready);
    EXPECT_EQ(206u, RunLong(deep.path + "\\VorlixSetup.exe", "/Silent /MsiExitCodes"));
    EXPECT_TRUE(keltest::ProductInstalled(installertest::OlderVorlixCode()));
    EXPECT_FALSE(keltest::ProductInstalled(installertest::ThisWindowsVorlixCode()));
}

// What drovlet does with a name: removes the product, finds none, or (in the ANSI code
// page, for a name it cannot hold) refuses.
enum Outcome
{
    REMOVED,
    NOT_FOUND,
    REFUSED
};

struct Expected
{
    Outcome outcome;
    std::string logFile; // before "_uninstall.log"
    std::string commandLine;
    std::string name;
};

struct NameRow
{
    const char* what;
    const char* product; // the display name the installed product is given
    std::string arguments;
    Expected utf8;
    Expected ansi; // in code page 1252; an empty log file name: as utf8
};

Expected Same() { return {NOT_FOUND, "", "", ""}; }

Expected As(Outcome outcome, const std::string& logFile, const std::string& name,
            const std::string& commandLine = "")
{
    return {outcome, logFile, commandLine, name};
}

std::vector<NameRow> NameRows()
{
    const std::string cyrillic = "Ворликс";
    return {
        {"Cyrillic name, Chinese product", "微软办公软件套装", "/Silent /DisplayName:" + cyrillic,
         As(NOT_FOUND, cyrillic, cyrillic),
         As(REFUSED, "_______", "???????", "/Silent /DisplayName:???????")},
        {"Cyrillic in another case", "ВОРЛИКС 9", "/Silent /DisplayName:ворликс",
         As(REMOVED, "ворликс", "ворликс"),
         As(REFUSED, "_______", "???????", "/Silent /DisplayName:???????")},
        {"Polish", "Łódź Tools", "/Silent /DisplayName:łódź", As(REMOVED, "łódź", "łódź"),
         As(REFUSED, "_ód_", "?ód?", "/Silent /DisplayName:?ód?")},
        {"German", "VÖRLIX Ärger", "/Silent /DisplayName:vörlix", As(REMOVED, "vörlix", "vörlix"),
         Same()},
        {"fullwidth is not ASCII", "Vorlix", "/Silent /DisplayName:Ｖｏｒｌｉｘ",
         As(NOT_FOUND, "Ｖｏｒｌｉｘ", "Ｖｏｒｌｉｘ"),
         As(REFUSED, "______", "??????", "/Silent /DisplayName:??????")},
        {"Chinese finds Chinese", "微软办公软件套装", "/Silent /DisplayName:软件",
         As(REMOVED, "软件", "软件"), As(REFUSED, "__", "??", "/Silent /DisplayName:??")},
        {"letters at the ends stay", "Étoile Vorlix", "/Silent /DisplayName: Étoile ",
         As(REMOVED, "Étoile", "Étoile"), Same()},
        {"quoted switch", "Vorlix Holdout", "/Silent \"/DisplayName:Vorlix Holdout\"",
         As(REMOVED, "Vorlix Holdout", "Vorlix Holdout"), Same()},
        {"quoted name", "Vorlix Holdout", "/DisplayName:\"Vorlix Holdout\" /Silent",
         As(REMOVED, "Vorlix Holdout", "Vorlix Holdout"), Same()},
        {"a slash inside the quotes", "AC/DC Vorlix", "/Silent /DisplayName:\"AC/DC Vorlix\"",
         As(REMOVED, "AC_DC Vorlix", "AC/DC Vorlix"), Same()},
        {"ASCII as before", PKG_OTHER_NAME, std::string("/Silent /DisplayName:") + PKG_OTHER_NAME,
         As(REMOVED, PKG_OTHER_NAME, PKG_OTHER_NAME), Same()},
        {"ASCII not found as before", PKG_OTHER_NAME, "/Silent /DisplayName:KelTest Nothing",
         As(NOT_FOUND, "KelTest Nothing", "KelTest Nothing"), Same()},
    };
}

void SetDisplayName(const char* displayName)
{
    std::wstring key = Wide(std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                            PKG_OTHER_CODE);
    std::wstring value = Wide(displayName);
    HKEY entry = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &entry));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExW(entry, L"DisplayName", 0, REG_SZ, (const BYTE*)value.c_str(),
                             (DWORD)((value.size() + 1) * sizeof(wchar_t))));
    RegCloseKey(entry);
}

TEST_F(Names, DrovletTakesTheNameAsGiven)
{
    for (const Build& build : Builds())
        for (const NameRow& row : NameRows())
        {
            SCOPED_TRACE(std::string(build.what) + ": " + row.what);
            Expected expected = row.utf8;
            if (!build.utf8 && !row.ansi.logFile.empty())
                expected = row.ansi;
            std::string commandLine =
                expected.commandLine.empty() ? row.arguments : expected.commandLine;
            keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
            ASSERT_EQ(0u, other.result);
            SetDisplayName(row.product);
            std::string logPath = logFolder + expected.logFile + "_uninstall.log";
            keltest::RemoveTree(logFolder);

            DWORD exitCode =
                keltest::RunAndWait("\"" + build.folder + "\\drovlet.exe\" " + row.arguments);
            Lines lines = {"Command Line: " + commandLine, "Uninstalling " + expected.name};
            if (expected.outcome == REFUSED)
                lines.push_back("The command line holds characters that this computer's code "
                                "page cannot hold; nothing was removed.");
            else if (expected.outcome == NOT_FOUND)
                lines.push_back("Unable to find product code in the registry.");
            else
            {
                lines.push_back(std::string("Product Code: ") + PKG_OTHER_CODE);
                lines.push_back(std::string("Display Name: ") + row.product +
                                ", Display Version: " PKG_OTHER_VERSION);
                lines.push_back(expected.name + " has been uninstalled.");
            }
            EXPECT_EQ(expected.outcome == REFUSED ? 1u : 0u, exitCode);
            // The named log, in UTF-8, and Windows Installer's own beside it for a removal.
            std::set<std::string> logs = {logPath};
            if (expected.outcome == REMOVED)
                logs.insert(logFolder + expected.logFile + "_uninstall_msi.log");
            EXPECT_EQ(logs,
                      keltest::FileList(std::string(logFolder, sizeof logFolder - 2)));
            EXPECT_EQ(lines, LogMessages(logPath));
            EXPECT_EQ(expected.outcome != REMOVED, keltest::ProductInstalled(PKG_OTHER_CODE));
        }
    keltest::RemoveTree(logFolder);
}
} // namespace
