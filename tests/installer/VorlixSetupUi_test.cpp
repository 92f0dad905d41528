// The real VorlixSetup.exe with its user interface, on the prefix's own display: every
// box is read from the screen and answered from here.
#include "dialogTest.h"

#include "kelFiles.h"

#include "kelStrings.h"

#include <vector>

using dialogtest::Box;
using dialogtest::Drive;
using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;
using installertest::SetupFolder;

namespace
{
typedef std::vector<std::string> Lines;
typedef std::vector<int> Buttons;

// The two confirmations differ in one word: a computer without Vorlix is told "install", one with
// an older Vorlix "update". The boxes are compared with the whole text, line breaks included, so
// these constants must change together with the installer's wording.
const char installText[] = "This program will install Vorlix and update its preferences.\n\n"
                           "Do you want to continue with the install?";
const char updateText[] = "This program will update Vorlix and update its preferences.\n\n"
                          "Do you want to continue with the install?";
const char restartText[] = "You should restart the computer to complete the install.\nRestart now?";
// The three status texts stand in the order in which an update shows them. A fresh install begins
// with the second.
const char uninstallingStatus[] =
    "Uninstalling Vorlix, please wait (your screen may be blank for a bit)...";
const char installingStatus[] = "Installing Vorlix.  This may take a few minutes, please wait...";
const char updatingStatus[] = "Updating Vorlix Settings.  Please wait...";

// Vectors are equal only with the same entries in the same order, so a further button, a missing
// one or No before Yes fails the check.
const Buttons yesNo = {IDYES, IDNO};
const Buttons okOnly = {IDOK};

// Checks everything about a Yes/No box but its topmost style, which BoxesStayOnTop looks at. These
// are EXPECTs, so one run reports each property that differs and the caller goes on.
void ExpectQuestion(const Box& box, const char* title, const char* text)
{
    EXPECT_EQ(title, box.title);
    EXPECT_EQ(text, box.text);
    // This holds for the restart question too, which comes up in a run that has shown its
    // installer window: the box must still have no owner.
    EXPECT_FALSE(box.owned);
    EXPECT_EQ(yesNo, box.buttons);
    EXPECT_EQ("question", box.icon);
}

// The counterpart of ExpectQuestion for failures. The title is the same for each failure, so only
// the text is passed in.
void ExpectError(const Box& box, const std::string& text)
{
    EXPECT_EQ("Kelmorra Vorlix Installer Error", box.title);
    EXPECT_EQ(text, box.text);
    EXPECT_FALSE(box.owned);
    EXPECT_EQ(okOnly, box.buttons);
    EXPECT_EQ("error", box.icon);
}

// The checks that need the window follow an ASSERT. It leaves only this function when no window
// was seen; the calling test goes on with its own checks.
void ExpectInstallerWindow(const dialogtest::InstallerWindow& window)
{
    ASSERT_TRUE(window.seen);
    EXPECT_EQ("Kelmorra University Vorlix Installer", window.title);
    EXPECT_EQ("Static", window.className);
    // Style 0 is an overlapped window, which Windows gives a title bar.
    EXPECT_EQ(WS_CAPTION, window.style & WS_CAPTION);
    // WS_OVERLAPPED is zero and cannot be tested as a bit, so an overlapped window is recognised
    // by having neither the child nor the popup bit.
    EXPECT_EQ(0, window.style & (WS_CHILD | WS_POPUP));
    EXPECT_EQ(0, window.rect.left);
    EXPECT_EQ(0, window.rect.top);
    EXPECT_EQ(600, window.rect.right - window.rect.left);
    EXPECT_EQ(75, window.rect.bottom - window.rect.top);
    EXPECT_EQ(1, window.mostChildren);
    EXPECT_TRUE(window.statusCoversClient) << window.statusPlaces;
}

using installertest::OlderVorlixCode;
using installertest::ThisWindowsVorlixCode;
using installertest::ThisWindowsVorlixFile;

// GoogleTest builds a new fixture for each TEST_F, so the member below is made anew before each
// test body. Tests that loop over cases share one fixture and call CleanComputer::Clean()
// themselves at the start of each case.
class InstallerUi : public ::testing::Test
{
protected:
    // Puts the Windows kind before the tag, so that 32-bit and 64-bit runs get different names:
    // "yes" becomes "win64-yes" or "win32-yes".
    std::string ShotName(const char* tag) const
    {
        return std::string(keltest::Is64BitWindows() ? "win64-" : "win32-") + tag;
    }
    CleanComputer clean;
};

TEST_F(InstallerUi, NoToTheConfirmationEndsAtOnce)
{
    struct Case
    {
        const char* name;
        bool olderInstalled;
        const char* text;
        const char* switches;
        DWORD exitCode;
    };
    // With /MsiExitCodes a No is Windows Installer's "the user cancelled".
    const Case cases[] = {{"install", false, installText, "", 0},
                          {"update", true, updateText, "", 0},
                          {"install /MsiExitCodes", false, installText, "/MsiExitCodes", 1602}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // The update case ends with the older Vorlix still installed, while the case after it
        // expects the install text. Without cleaning here, one case would decide what the next one
        // is asked.
        CleanComputer::Clean();
        // Fetched in each case, not only where the older Vorlix is installed, because the check at
        // the end also asks for it where it must be absent.
        const char* oldCode = OlderVorlixCode();
        if (cases[i].olderInstalled)
        {
            ASSERT_EQ(0u, installertest::InstallOlderVorlix());
        }
        SetupFolder folder("uino");
        ASSERT_TRUE(folder.Ready());
        // The package is in place, so only the No can be the reason that nothing gets installed.
        ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

        RunningProgram setup(folder.CommandLine(cases[i].switches));
        ASSERT_TRUE(setup.Started());
        // The first two case names serve as part of the shot name. The third holds a space and a
        // slash, which cannot stand in a file name, so "switch" replaces it.
        dialogtest::Run run = Drive(setup, {IDNO},
                                    ShotName(i < 2 ? cases[i].name : "switch") + "-confirmation");
        EXPECT_EQ(cases[i].exitCode, run.exitCode);
        // An ASSERT, since the next line reads boxes[0].
        ASSERT_EQ(1u, run.boxes.size());
        ExpectQuestion(run.boxes[0], "Kelmorra Vorlix Installer", cases[i].text);
        EXPECT_FALSE(run.window.seen);
        // The log ends with the line for the kind of run. No package line follows, so the No took
        // effect before the package was dealt with.
        Lines expected = {"------------------", "Starting Vorlix Installer", "Full UI Install"};
        EXPECT_EQ(expected, LogMessages(installertest::installerLog));
        EXPECT_FALSE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
        // After a No the older Vorlix must be as it was: still there in the update case, absent in
        // the others. The missing tool log below shows that no removal was logged either.
        EXPECT_EQ(cases[i].olderInstalled, keltest::ProductInstalled(oldCode));
        EXPECT_FALSE(keltest::FileExists(installertest::toolLog));
    }
}

TEST_F(InstallerUi, YesInstallsInTheInstallerWindow)
{
    SetupFolder folder("uiyes");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    RunningProgram setup(folder.CommandLine(""));
    ASSERT_TRUE(setup.Started());
    dialogtest::Run run = Drive(setup, {IDYES}, ShotName("yes"));
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, run.boxes.size());
    ExpectQuestion(run.boxes[0], "Kelmorra Vorlix Installer", installText);
    ExpectInstallerWindow(run.window);
    // The settings are written too quickly to be seen; the installation is not.
    ASSERT_FALSE(run.window.statuses.empty());
    // Only the first status is compared, so the test passes whether or not the settings status was
    // caught after it.
    EXPECT_EQ(installingStatus, run.window.statuses[0]);
    EXPECT_EQ(installertest::FreshLog("Full UI Install"), LogMessages(installertest::installerLog));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

// An update whose installation asks for a restart: all three status texts in turn, the
// last one still shown under the restart question.
TEST_F(InstallerUi, UpdateShowsEachStatusAndAsksForTheRestart)
{
    const char* oldCode = OlderVorlixCode();
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    SetupFolder folder("uiupdate");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(PKG_VORLIX_RESTART_FILE, installertest::PackageNameHere()));

    RunningProgram setup(folder.CommandLine(""));
    ASSERT_TRUE(setup.Started());
    // The first answer is for the confirmation, the second for the restart question. A Yes there
    // would restart the prefix and end this test program's session with it.
    dialogtest::Run run = Drive(setup, {IDYES, IDNO}, ShotName("update"));
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(2u, run.boxes.size());
    ExpectQuestion(run.boxes[0], "Kelmorra Vorlix Installer", updateText);
    ExpectQuestion(run.boxes[1], "Restart?", restartText);
    ExpectInstallerWindow(run.window);
    // The whole list is compared, so a status that is left out, repeated or out of turn fails the
    // test.
    Lines statuses = {uninstallingStatus, installingStatus, updatingStatus};
    EXPECT_EQ(statuses, run.window.statuses);
    // No to the restart: the log says that it is still to come.
    Lines expected = installertest::UpdateLog(folder.Tool(), "Full UI Install");
    // Inserting at end() - 1 puts the line just before the last one, so the closing line of the
    // ordinary update log stays last.
    expected.insert(expected.end() - 1,
                    "Restart pending: the installation is complete after the next restart.");
    EXPECT_EQ(expected, LogMessages(installertest::installerLog));
    Lines removal = LogMessages(installertest::toolLog);
    ASSERT_FALSE(removal.empty());
    EXPECT_EQ("Vorlix has been uninstalled.", removal.back());
    // The older and the new Vorlix have different product codes, so both are asked for: the update
    // must remove the one and leave the other.
    EXPECT_FALSE(keltest::ProductInstalled(oldCode));
    EXPECT_TRUE(keltest::ProductInstalled(PKG_VORLIX_RESTART_CODE));
}

TEST_F(InstallerUi, FailuresAreShownWithTheHelpDesk)
{
    struct Case
    {
        const char* name;
        const char* packageFile; // NULL: no package
        bool installs;           // Windows Installer takes it, but it is no Vorlix
    };
    const Case cases[] = {
        {"missing", NULL, false},
        {"notapackage", PKG_NOT_A_PACKAGE_FILE, false},
        {"noentry",
         keltest::Is64BitWindows() ? PKG_VORLIX_NO_ENTRY_X64_FILE : PKG_VORLIX_NO_ENTRY_X86_FILE,
         true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        CleanComputer::Clean();
        SetupFolder folder("uifail");
        ASSERT_TRUE(folder.Ready());
        if (cases[i].packageFile != NULL)
        {
            ASSERT_TRUE(folder.AddPackage(cases[i].packageFile, installertest::PackageNameHere()));
        }
        // The full path of the package, as the log line and the error box are expected to name it.
        std::string package = folder.Path() + "\\" + installertest::PackageNameHere();

        RunningProgram setup(folder.CommandLine(""));
        ASSERT_TRUE(setup.Started());
        // Yes lets the run go on to its failure, and OK closes the error box, after which the
        // installer can end.
        dialogtest::Run run =
            Drive(setup, {IDYES, IDOK}, ShotName(cases[i].name) + "-failure");
        EXPECT_EQ(1u, run.exitCode);
        ASSERT_EQ(2u, run.boxes.size());
        ExpectQuestion(run.boxes[0], "Kelmorra Vorlix Installer", installText);
        ExpectInstallerWindow(run.window);
        Lines log = LogMessages(installertest::installerLog);
        // A package that is there is held and named before it is installed.
        if (cases[i].packageFile != NULL)
        {
            // With a package the log has five lines, the package line at index 3 and the error at
            // 4. Taking the package line out moves the error to index 3, where the run without a
            // package has it, so the checks below serve all three cases.
            ASSERT_EQ(5u, log.size());
            EXPECT_EQ(installertest::packageLine, log[3]);
            log.erase(log.begin() + 3);
        }
        ASSERT_EQ(4u, log.size());
        EXPECT_EQ("Full UI Install", log[2]);
        if (cases[i].installs)
        {
            // Windows Installer accepts this package, so there is no MSI error text to show; the
            // installer's own sentence with the package path stands in the log and, with the
            // support contact added, in the box.
            std::string line = "The Vorlix installer (" + package + ") failed.";
            EXPECT_EQ(line, log[3]);
            ExpectError(run.boxes[1], line + "\n\n" + SupportContactText);
        }
        else
        {
            // The box carries the error text that the log line names.
            const std::string prefix = "Error: ";
            // Checked with an ASSERT before the text is cut: substr throws when it starts beyond
            // the end of a shorter line. "Error: " has 7 characters and "MSI Error: " has 11, so
            // from "Error: MSI Error: ..." the box must carry what begins at index 7.
            ASSERT_EQ(prefix, log[3].substr(0, prefix.size()));
            EXPECT_EQ("MSI Error: ", log[3].substr(prefix.size(), 11));
            ExpectError(run.boxes[1], log[3].substr(prefix.size()) + "\n\n" + SupportContactText);
        }
    }
}
// Shows a box like the installer's from this program. MessageBoxA does not return until the box is
// answered, so Show has the signature of a thread function and the caller stays free to find the
// box and close it.
struct TopmostProbe
{
    static DWORD WINAPI Show(LPVOID)
    {
        MessageBoxA(NULL, "probe", "Kelmorra topmost probe", MB_TOPMOST | MB_ICONQUESTION | MB_YESNO);
        return 0;
    }
};

// Whether this Windows gives a box shown with MB_TOPMOST the topmost style; 0 when it
// does, else the extended style the box had.
LONG TopmostStyleMissing()
{
    HANDLE thread = CreateThread(NULL, 0, TopmostProbe::Show, NULL, 0, NULL);
    HWND box = NULL;
    // Looks for the box up to 500 times, 10 ms apart, so for about five seconds. "#32770" is the
    // window class of Windows dialogs, message boxes among them.
    for (int i = 0; i < 500 && box == NULL; ++i)
    {
        Sleep(10);
        box = FindWindowA("#32770", "Kelmorra topmost probe");
    }
    // The style must be read before the box is answered, while its window exists. -1 stands for a
    // box that was not found; the caller skips the test on it as on a missing style.
    LONG style = box != NULL ? GetWindowLongA(box, GWL_EXSTYLE) : -1;
    // Posts what a click on No would send. A Yes/No box has no Cancel and so ignores a request to
    // close, which is why it gets an answer instead.
    if (box != NULL)
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    // Gives the probe time to close, at most ten seconds, so that it is not on the screen together
    // with the installer's boxes.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    return style != -1 && (style & WS_EX_TOPMOST) != 0 ? 0 : style;
}

TEST_F(InstallerUi, BoxesStayOnTop)
{
    // The probe comes first because a missing topmost style says something about the installer
    // only where Windows grants the style at all.
    LONG missing = TopmostStyleMissing();
    if (missing != 0)
        GTEST_SKIP() << "Wine ignores MB_TOPMOST: a box shown here with it has extended style 0x"
                     << std::hex << missing << ", without WS_EX_TOPMOST";
    SetupFolder folder("uitop");
    ASSERT_TRUE(folder.Ready());
    RunningProgram setup(folder.CommandLine(""));
    ASSERT_TRUE(setup.Started());
    // The confirmation, then the failure for the missing package.
    dialogtest::Run run = Drive(setup, {IDYES, IDOK}, ShotName("topmost"));
    EXPECT_EQ(1u, run.exitCode);
    ASSERT_EQ(2u, run.boxes.size());
    EXPECT_TRUE(run.boxes[0].topmost);
    EXPECT_TRUE(run.boxes[1].topmost);
}
// Whether a token holds the Administrators group in any form, as the installer's
// membership test counts it (deny-only included).
bool HoldsAdministrators(HANDLE token)
{
    BYTE buffer[8192];
    DWORD size = 0;
    // A failed query, for example when the groups do not fit the buffer, counts as holding
    // Administrators. StandardUserToken then discards the token, so a doubtful one is never used
    // as a standard user's.
    if (!GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size))
        return true;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = NULL;
    // Two sub-authorities, the built-in domain and the Administrators alias, make up S-1-5-32-544.
    // This SID is the same on every Windows, whatever the group is called in its language. It has
    // to be released with FreeSid.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
        return true;
    const TOKEN_GROUPS* groups = (const TOKEN_GROUPS*)buffer;
    bool found = false;
    // Only the SIDs are compared. The group's attributes are not looked at, which is how a
    // deny-only entry counts as well.
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
        found = EqualSid(groups->Groups[i].Sid, administrators) != FALSE;
    FreeSid(administrators);
    return found;
}

// A primary token of a user outside the Administrators group, tried in the ways
// Windows offers one; what each gave is told in tried.
HANDLE StandardUserToken(std::string& tried)
{
    HANDLE candidate = NULL;
    // Stays NULL until one of the ways below gives a token without Administrators. A failed
    // duplication leaves it NULL too, so a failure in the first way leads on to the second.
    HANDLE primary = NULL;
    if (LogonUserA("KelmorraStandardUser", ".", "Not-An-Administrator-1", LOGON32_LOGON_INTERACTIVE,
                   LOGON32_PROVIDER_DEFAULT, &candidate))
    {
        bool admin = HoldsAdministrators(candidate);
        tried += std::string("LogonUser of an unknown standard user succeeds") +
                 (admin ? " with a token that holds Administrators" : "") + "; ";
        if (!admin)
            DuplicateTokenEx(candidate, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary,
                             &primary);
        CloseHandle(candidate);
    }
    else
    {
        tried += "LogonUser fails with " + std::to_string(GetLastError()) + "; ";
    }
    HANDLE process = NULL;
    // The second way is tried only when the logon gave nothing usable.
    if (primary == NULL && OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process))
    {
        TOKEN_LINKED_TOKEN linked = {};
        DWORD size = 0;
        if (GetTokenInformation(process, TokenLinkedToken, &linked, sizeof linked, &size))
        {
            // For an elevated administrator the linked token is the filtered one, in which
            // Administrators is kept as deny-only. HoldsAdministrators finds it there, so such a
            // token is turned down.
            bool admin = HoldsAdministrators(linked.LinkedToken);
            tried += std::string("the linked token ") +
                     (admin ? "holds Administrators" : "lacks Administrators") + "; ";
            // The linked token can be an impersonation token, while a program is started with a
            // primary one; hence the duplicate as TokenPrimary.
            if (!admin)
                DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, NULL, SecurityImpersonation,
                                 TokenPrimary, &primary);
            CloseHandle(linked.LinkedToken);
        }
        else
        {
            tried += "no linked token (" + std::to_string(GetLastError()) + "); ";
        }
        // A restricted token keeps the group for deny checks, which still counts.
        CloseHandle(process);
    }
    // The caller owns the token and closes it. NULL means that no way worked, and tried then holds
    // the reasons for the skip message.
    return primary;
}

// What a run refused for want of administrator rights must leave: exit 1, the box
// only with the user interface, nothing installed, and neither log folder nor log: only
// administrators may write there.
struct NotAdminCase
{
    const char* switches;
    bool boxShown;
    // Not compared with any log, since a refused run must not write one. It only labels the case
    // in the trace and in a failure message.
    const char* installLine;
    DWORD exitCode; // 1, or ERROR_ACCESS_DENIED with /MsiExitCodes
};

void ExpectRefusedAsNoAdministrator(const dialogtest::Run& run, const NotAdminCase& c)
{
    EXPECT_EQ(c.exitCode, run.exitCode);
    // The count is checked in silent cases too, where a single box is already a failure. As an
    // ASSERT it also guards the boxes[0] below.
    ASSERT_EQ(c.boxShown ? 1u : 0u, run.boxes.size());
    if (c.boxShown)
        ExpectError(run.boxes[0], "This program requires that you be logged in as a user with "
                                  "Administrator priveledges.\n\nPlease log in as an "
                                  "administrator and try again.");
    EXPECT_FALSE(keltest::FileExists(installertest::installerLog)) << c.installLine;
    // The folder itself must be absent, not just the log in it, so callers have to remove it
    // before each run.
    EXPECT_FALSE(kelFiles::IsFolder("C:\\ProgramData\\Kelmorra\\Logs"));
    EXPECT_FALSE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

TEST_F(InstallerUi, NotAnAdministratorIsToldAndStopped)
{
    std::string tried;
    HANDLE token = StandardUserToken(tried);
    if (token == NULL)
        GTEST_SKIP() << "Wine runs every program as an administrator and offers no token "
                        "without the Administrators group: "
                     << tried;
    const NotAdminCase cases[] = {{"", true, "Full UI Install", 1},
                                  {"/Silent", false, "Silent Install", 1}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].installLine);
        CleanComputer::Clean();
        // Runs with administrator rights write their logs here, so a folder left by one of them
        // would fail the check that the refused run made none.
        keltest::RemoveTree("C:\\ProgramData\\Kelmorra\\Logs");
        SetupFolder folder("notadmin");
        ASSERT_TRUE(folder.Ready());
        ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
        RunningProgram setup(folder.CommandLine(cases[i].switches), token);
        ASSERT_TRUE(setup.Started());
        // The answer is handed over in the silent case as well, where no box is expected to use
        // it; whether one appeared is judged by the box count.
        dialogtest::Run run = Drive(setup, {IDOK}, ShotName("notadmin"));
        ExpectRefusedAsNoAdministrator(run, cases[i]);
    }
    // Closed only after the loop, because each case starts its program with the same token.
    CloseHandle(token);
}

// The same run as VorlixSetup.exe's, started by a helper on a thread that impersonates
// at anonymous level, where the membership test must answer false.
TEST_F(InstallerUi, RunForNoAdministratorShowsTheBoxUnlessSilent)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string helper = self;
    // The helper is looked for beside the test program: from "C:\t\tests.exe" the path becomes
    // "C:\t\helpers\installerRunNoAdmin.exe".
    helper = helper.substr(0, helper.rfind('\\')) + "\\helpers\\installerRunNoAdmin.exe";
    ASSERT_TRUE(keltest::FileExists(helper)) << helper;
    // The expected exit code depends only on /MsiExitCodes: 5 is ERROR_ACCESS_DENIED, with the box
    // or without it. The last case also covers the switch in small letters.
    const NotAdminCase cases[] = {{"", true, "Full UI Install", 1},
                                  {"/Silent", false, "Silent Install", 1},
                                  {"/ReallySilent", false, "Silent Install", 1},
                                  {"/Silent /MsiExitCodes", false, "Silent Install", 5},
                                  {"/msiexitcodes", true, "Full UI Install", 5}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].installLine);
        CleanComputer::Clean();
        keltest::RemoveTree("C:\\ProgramData\\Kelmorra\\Logs");
        SetupFolder folder("noadmin");
        ASSERT_TRUE(folder.Ready());
        // The helper runs from a copy in the setup folder, so it has the package beside it just as
        // VorlixSetup.exe would.
        std::string copy = folder.Path() + "\\installerRunNoAdmin.exe";
        ASSERT_TRUE(CopyFileA(helper.c_str(), copy.c_str(), FALSE));
        ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
        // The command line is put together here because the copy is started instead of the setup
        // program. The quotes keep a path with spaces in one piece.
        RunningProgram setup("\"" + copy + "\" " + cases[i].switches);
        ASSERT_TRUE(setup.Started());
        dialogtest::Run run = Drive(setup, {IDOK}, ShotName("notadmin"));
        ExpectRefusedAsNoAdministrator(run, cases[i]);
        // The refusal must come before the installer window is made, so not even the cases with a
        // box may show it.
        EXPECT_FALSE(run.window.seen);
    }
}
} // namespace
