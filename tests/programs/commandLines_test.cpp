// Hostile command lines for both programs, one table: each row gives the argument text
// and what each program must do with it. Every run is checked for its exit code (a crash
// shows as one such as 0xC0000005), its log lines, and that it created nothing on the
// prefix's drive outside the log folder.
#include "dialogTest.h"

#include "kelModules.h"
#include "kelStrings.h"

#include <memory>
#include <string.h>
#include <vector>

using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;
using installertest::SetupFolder;

namespace
{
typedef std::vector<std::string> Lines;

const char logFolder[] = "C:\\ProgramData\\Kelmorra\\Logs";
const char drive[] = "C:";

// What drovlet must do: with logFile NULL nothing at all (exit 0, not even the log
// folder); otherwise exit 0 and, in that file, the command line (unless it is too long
// for a log line), the name, and the failed lookup. These names match no product.
struct DrovletOutcome
{
    const char* logFile;
    std::string name;
    bool commandLineLogged;
};

// What the installer must do beside no package: silent, exit 1 after the error line of
// the missing package; with its user interface, the confirmation, answered No: exit 0.
enum InstallerOutcome
{
    SILENT,
    CONFIRMATION
};

struct Row
{
    const char* what;
    std::string arguments;
    DrovletOutcome drovlet;
    InstallerOutcome installer;
};

const DrovletOutcome nothing = {NULL, "", false};

DrovletOutcome Looks(const char* logFile, const std::string& name)
{
    DrovletOutcome outcome = {logFile, name, true};
    return outcome;
}

std::string Padded(const std::string& start, size_t length, char fill)
{
    return start + std::string(length - start.size(), fill);
}

// A log line holding a line feed continues, without a stamp, on the next line.
Lines Split(const std::string& message)
{
    Lines pieces;
    size_t start = 0, end;
    while ((end = message.find('\n', start)) != std::string::npos)
    {
        pieces.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(message.substr(start));
    return pieces;
}

// A line of this program's code page as a log holds it: in UTF-8.
std::string Utf8(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], (int)wide.size());
    std::string utf8(3 * text.size() + 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], (int)utf8.size(), NULL, NULL);
    return utf8.c_str();
}

Lines DrovletLog(const Row& row)
{
    Lines lines;
    if (row.drovlet.commandLineLogged)
        lines = Split("Command Line: " + row.arguments);
    Lines name = Split("Uninstalling " + row.drovlet.name);
    lines.insert(lines.end(), name.begin(), name.end());
    lines.push_back("Unable to find product code in the registry.");
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = Utf8(lines[i]);
    return lines;
}

// Every character that cannot stand in a file name, but "/", which ends the name.
std::string Unsafe()
{
    std::string unsafe = "\\:*?\"<>|..";
    for (char c = 1; c < 32; ++c)
        unsafe += c;
    return unsafe;
}

// The switch text holds 259 characters, so a name keeps the 247 behind "DisplayName:";
// its log name is shortened to the 212 characters that leave room in 259 for the longer
// of drovlet's two endings, "_uninstall_msi.log", and ends in its whole "_uninstall.log".
const std::string cutLog = std::string(212, 'N') + "_uninstall.log";
const std::string longName(247, 'N');

std::vector<Row> Rows()
{
    const std::string unsafe = Unsafe();
    static const std::string unsafeLog = "KelTest " + std::string(unsafe.size(), '_') + " End_uninstall.log";
    std::vector<Row> rows = {
        {"empty", "", nothing, CONFIRMATION},
        {"blanks only", "  \t  ", nothing, CONFIRMATION},
        {"/Silent alone", "/Silent", nothing, SILENT},
        {"/ReallySilent alone", "/ReallySilent", nothing, SILENT},
        {"/DisplayName: alone", "/DisplayName:", Looks("_uninstall.log", ""), CONFIRMATION},
        {"/DisplayName: and blanks", "/DisplayName:   ", Looks("_uninstall.log", ""), CONFIRMATION},
        {"no colon", "/DisplayName Vorlix", nothing, CONFIRMATION},
        {"no slash", "DisplayName:Vorlix", nothing, CONFIRMATION},
        {"other switch", "/Display:Vorlix", nothing, CONFIRMATION},
        {"switches first", "/Silent /DisplayName:KelTest Nothing",
         Looks("KelTest Nothing_uninstall.log", "KelTest Nothing"), SILENT},
        {"name first", "/DisplayName:KelTest Nothing /silent",
         Looks("KelTest Nothing_uninstall.log", "KelTest Nothing"), SILENT},
        {"blanks around the name", "/displayname:  KelTest Two Words  ",
         Looks("KelTest Two Words_uninstall.log", "KelTest Two Words"), CONFIRMATION},
        {"tabs and capitals", "/DISPLAYNAME:\tKelTest Tab\t/SILENT",
         Looks("KelTest Tab_uninstall.log", "KelTest Tab"), SILENT},
        {"repeated", "/SILENT /silent /DisplayName:KelTest One /DISPLAYNAME:KelTest Two /Silent",
         Looks("KelTest One_uninstall.log", "KelTest One"), SILENT},
        {"repeated really silent", "/reallysilent /REALLYSILENT", nothing, SILENT},
        {"among other words", "-x /SILENT -y", nothing, SILENT},
        // A pair of quotes around the switch or the name is not part of the name.
        {"quoted switches", "\"/Silent\" \"/DisplayName:KelTest Quoted\"",
         Looks("KelTest Quoted_uninstall.log", "KelTest Quoted"), SILENT},
        {"quoted name", "/DisplayName:\"KelTest Quoted\"",
         Looks("KelTest Quoted_uninstall.log", "KelTest Quoted"), CONFIRMATION},
        {"a slash inside quotes", "/DisplayName:\"KelTest A/B\" /Silent",
         Looks("KelTest A_B_uninstall.log", "KelTest A/B"), SILENT},
        {"open quote", "/DisplayName:\"KelTest Open", Looks("_KelTest Open_uninstall.log", "\"KelTest Open"),
         CONFIRMATION},
        {"open quote before the switch", "\"/Silent", nothing, SILENT},
        {"folders in the name", "/DisplayName:..\\..\\Windows\\win",
         Looks("______Windows_win_uninstall.log", "..\\..\\Windows\\win"), CONFIRMATION},
        {"drive in the name", "/DisplayName:C:\\Temp\\x", Looks("C__Temp_x_uninstall.log", "C:\\Temp\\x"),
         CONFIRMATION},
        {"dots at the end", "/DisplayName:Vorlix 6.2 ...",
         Looks("Vorlix 6.2 ____uninstall.log", "Vorlix 6.2 ..."), CONFIRMATION},
        {"every character a file name cannot hold", "/DisplayName:KelTest " + unsafe + " End",
         Looks(unsafeLog.c_str(), "KelTest " + unsafe + " End"), CONFIRMATION},
        // Letters from 0x80 up stay, at the ends too (this program's code page is 1252;
        // the log holds them in UTF-8). A no-break space is no blank.
        {"high-bit bytes", "/DisplayName:\xC9toile d\xE9j\xE0 vu\xFF\xA0",
         Looks("\xC9toile d\xE9j\xE0 vu\xFF\xA0_uninstall.log", "\xC9toile d\xE9j\xE0 vu\xFF\xA0"),
         CONFIRMATION},
        {"high-bit bytes around the switch", "\xFF/Silent\xC9", nothing, SILENT},
        {"name of 259 characters", "/DisplayName:" + std::string(259, 'N'), Looks(cutLog.c_str(), longName),
         CONFIRMATION},
        {"name of 260 characters", "/Silent /DisplayName:" + std::string(260, 'N'),
         Looks(cutLog.c_str(), longName), SILENT},
        {"300 characters", Padded("/DisplayName:", 300, 'N'), Looks(cutLog.c_str(), longName), CONFIRMATION},
        // The longest text the switch search takes; its "Command Line" line does not fit.
        {"4,095 characters", Padded("/Silent /DisplayName:", 4095, 'N'), {cutLog.c_str(), longName, false},
         SILENT},
        // Longer texts hold no switch for the search.
        {"4,096 characters", Padded("/Silent /DisplayName:", 4096, 'N'), nothing, CONFIRMATION},
        {"5,000 characters", Padded("/Silent /DisplayName:", 5000, 'N'), nothing, CONFIRMATION},
        {"32,000 characters", Padded("/Silent /DisplayName:", 32000, 'N'), nothing, CONFIRMATION},
    };
    return rows;
}

std::string Printable(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size() && shown.size() < 120; ++i)
    {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x20 && c < 0x7F)
            shown += (char)c;
        else
        {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return text.size() > 120 ? shown + "... (" + std::to_string(text.size()) + " characters)" : shown;
}

// Checks that nothing was created outside the log folder since the list before was
// taken, and takes the list for the next check.
void ExpectNothingCreatedOutsideTheLogFolder(std::set<std::string>& before)
{
    std::set<std::string> after = keltest::FileList(drive);
    std::vector<std::string> created = keltest::CreatedOutside(before, after, logFolder);
    for (size_t i = 0; i < created.size(); ++i)
        ADD_FAILURE() << "created outside the log folder: " << created[i];
    before.swap(after);
}

// The programs run in a folder on the listed drive, so that a file written under a
// relative path shows in the lists too.
class HostileCommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof previous, previous);
        workFolder = keltest::MakeTempFolder("hostile-cwd");
        ASSERT_TRUE(SetCurrentDirectoryA(workFolder.c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(previous);
        keltest::RemoveTree(workFolder);
    }
    CleanComputer clean;
    char previous[MAX_PATH] = "";
    std::string workFolder;
};

TEST_F(HostileCommandLine, Drovlet)
{
    std::vector<Row> rows = Rows();
    std::string tool = "\"" + keltest::BinDir() + "\\drovlet.exe\" ";
    std::set<std::string> files = keltest::FileList(drive);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.what) + ": " + Printable(row.arguments));
        keltest::RemoveTree(logFolder);

        EXPECT_EQ(0u, keltest::RunAndWait(tool + row.arguments));
        ExpectNothingCreatedOutsideTheLogFolder(files);
        if (row.drovlet.logFile == NULL)
        {
            EXPECT_FALSE(keltest::FileExists(logFolder));
            continue;
        }
        // The one file in the log folder is the named one: no name leads elsewhere.
        std::string logPath = std::string(logFolder) + "\\" + row.drovlet.logFile;
        EXPECT_EQ(std::set<std::string>({logPath}), keltest::FileList(logFolder));
        EXPECT_EQ(DrovletLog(row), LogMessages(logPath));
    }
    keltest::RemoveTree(logFolder);
}

struct BoxSearch
{
    DWORD processId;
    HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context)
{
    BoxSearch* search = (BoxSearch*)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (owner == search->processId && IsWindowVisible(window) && strcmp(className, "#32770") == 0)
        search->box = window;
    return search->box == NULL;
}

// The message box the program shows, or NULL when it ended or the time ran out first.
HWND WaitForBox(RunningProgram& program, DWORD milliseconds)
{
    BoxSearch search = {program.Id(), NULL};
    DWORD start = GetTickCount();
    while (search.box == NULL && !program.Ended() && GetTickCount() - start < milliseconds)
    {
        EnumWindows(FindBox, (LPARAM)&search);
        if (search.box == NULL)
            Sleep(5);
    }
    return search.box;
}

TEST_F(HostileCommandLine, VorlixSetup)
{
    SetupFolder folder("hostile");
    ASSERT_TRUE(folder.Ready());
    // No package lies beside the program: a silent run ends at its installation, with
    // what this Windows Installer answers for a package that is not there.
    std::string package = folder.Path() + "\\" + installertest::PackageNameHere();
    const Lines silentLog = {"------------------", "Starting Vorlix Installer", "Silent Install",
                             "Error: " + keltest::MsiFailureText(keltest::InstallPackage(package))};
    const Lines answeredNo = {"------------------", "Starting Vorlix Installer", "Full UI Install"};

    // Wine takes two seconds to end a process that has shown a message box; the runs
    // answered No end while the next row's checks run, and their exit codes are read last.
    std::vector<std::unique_ptr<RunningProgram> > ending;
    std::vector<size_t> endingRows;
    std::vector<Row> rows = Rows();
    const std::set<std::string> atStart = keltest::FileList(drive);
    std::set<std::string> files = atStart;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.what) + ": " + Printable(row.arguments));
        // One run at a time: the next waits for the last one answered No to end anyway,
        // and until then that one holds its log.
        if (!ending.empty())
            ending.back()->Wait(installertest::RUN_TIMEOUT_MS);
        // One run at a time: the next waits for the last one answered No to end anyway,
        // and until then that one holds its log.
        if (!ending.empty())
            ending.back()->Wait(installertest::RUN_TIMEOUT_MS);
        keltest::RemoveTree(logFolder);

        std::unique_ptr<RunningProgram> setup(
            new RunningProgram(folder.CommandLine(row.arguments.c_str())));
        ASSERT_TRUE(setup->Started());
        if (row.installer == SILENT)
        {
            // A box would keep the run waiting: silent runs show none.
            EXPECT_EQ(1u, setup->Wait(installertest::RUN_TIMEOUT_MS));
            EXPECT_EQ(silentLog, LogMessages(installertest::installerLog));
        }
        else
        {
            HWND box = WaitForBox(*setup, installertest::RUN_TIMEOUT_MS);
            ASSERT_NE((HWND)NULL, box);
            char title[64] = "";
            GetWindowTextA(box, title, sizeof title);
            EXPECT_STREQ("Kelmorra Vorlix Installer", title);
            // The lines come before the question; No ends the run without another.
            EXPECT_EQ(answeredNo, LogMessages(installertest::installerLog));
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), (LPARAM)GetDlgItem(box, IDNO));
            ending.push_back(std::move(setup));
            endingRows.push_back(i);
        }
        ExpectNothingCreatedOutsideTheLogFolder(files);
        EXPECT_FALSE(installertest::KeyPresent(HKEY_CURRENT_USER, "Software\\Vorlix"));
    }
    for (size_t i = 0; i < ending.size(); ++i)
    {
        SCOPED_TRACE(rows[endingRows[i]].what);
        EXPECT_EQ(0u, ending[i]->Wait(installertest::RUN_TIMEOUT_MS));
    }
    // Nothing written after the answer: the last log stands, and no file appeared.
    EXPECT_EQ(answeredNo, LogMessages(installertest::installerLog));
    std::vector<std::string> created =
        keltest::CreatedOutside(atStart, keltest::FileList(drive), logFolder);
    EXPECT_EQ(std::vector<std::string>(), created);
    keltest::RemoveTree(logFolder);
}
} // namespace
