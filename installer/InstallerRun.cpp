#include "InstallerRun.h"

#include "AllUsersPreferences.h"
#include "InstallChecks.h"
#include "InstallOutcome.h"
#include "InstallerLog.h"
#include "InstallerWindow.h"
#include "KitTool.h"
#include "OlderVorlix.h"
#include "RunLock.h"
#include "VorlixProduct.h"

#include "kelFiles.h"
#include "kelModules.h"
#include "kelReg.h"
#include "kelStrings.h"
#include "kelSystem.h"

#define LOG_FOLDER "\\Kelmorra\\Logs\\"
#define BOX_TITLE "Kelmorra Vorlix Installer"
#define ERROR_TITLE "Kelmorra Vorlix Installer Error"
#define INFO_STYLE (MB_TOPMOST | MB_ICONERROR)
#define QUESTION_STYLE (MB_TOPMOST | MB_ICONQUESTION | MB_YESNO)

// Joins the two texts as they are, so folder must already end in a backslash: "D:\Kit\" and
// "drovlet.exe" give "D:\Kit\drovlet.exe". path must have room for KEL_PATH_SIZE characters.
bool MakePathInFolder(const char* folder, const char* fileName, char* path)
{
    if (path == NULL)
        return false;
    if (kelStrings::CopyText(path, KEL_PATH_SIZE, folder) &&
        kelStrings::AppendText(path, KEL_PATH_SIZE, fileName))
        return true;
    // Leaves no half-built path behind. RunInstaller relies on this when it takes an empty
    // installerLogPath to mean that there is no such log.
    path[0] = '\0';
    return false;
}

// Without its own folder, whole and exact, the run would take drovlet.exe and the
// package from another folder.
static InstallOutcome OwnPathUnusable(char* errorText)
{
    if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
    {
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE,
                             "The installer's path holds characters that this computer's code "
                             "page cannot hold.");
        return INSTALL_PATH_NOT_HELD;
    }
    kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                           "The installer's path is longer than %d characters or cannot be "
                           "read.",
                           KEL_PATH_SIZE - 1);
    return INSTALL_PATH_TOO_LONG;
}

int RunInstaller(HINSTANCE instance, const char* commandLine)
{
    HeldLogCloser closeLog(InstallerRunLog());
    char logFolder[KEL_PATH_SIZE] = "";
    char logPath[KEL_PATH_SIZE] = "";
    char installerLogPath[KEL_PATH_SIZE] = "";
    char ownFolder[KEL_PATH_SIZE] = "";
    char programPath[KEL_PATH_SIZE] = "";
    char toolPath[KEL_PATH_SIZE] = "";
    char message[KEL_TEXT_SIZE] = "";
    char errorText[KEL_ERROR_SIZE] = "";
    bool msiExitCodes = kelStrings::FindNoCase(commandLine, "/MsiExitCodes") != 0;

    // Before anything is looked at: another run may be changing it.
    RunLock lock;
    bool administrator = kelSystem::IsAdmin();

    if (!kelReg::GetSpecialFolderPath("Common AppData", logFolder))
        logFolder[0] = '\0';
    // A cut path would name some other file; then nothing is logged.
    if (kelStrings::AppendText(logFolder, sizeof logFolder, LOG_FOLDER) &&
        MakePathInFolder(logFolder, "VorlixInstaller.log", logPath))
        MakePathInFolder(logFolder, "VorlixInstaller_msi.log", installerLogPath);
    OpenInstallerLog(logPath, administrator);
    if (kelStrings::FindNoCase(commandLine, "/ReallySilent") != 0 ||
        kelStrings::FindNoCase(commandLine, "/Silent") != 0)
        SetSilent(true);
    Log(logPath, "------------------", "Starting Vorlix Installer",
        IsSilent() ? "Silent Install" : "Full UI Install");

    if (lock.Busy())
    {
        Log(logPath, "Another installation is in progress; nothing was removed or installed.");
        return InstallExitCode(INSTALL_BUSY, 0, msiExitCodes);
    }

    if (!administrator)
    {
        kelStrings::CopyText(message, sizeof message,
                             "This program requires that you be logged in as a user with "
                             "Administrator priveledges.\n\n");
        kelStrings::AppendText(message, sizeof message,
                               "Please log in as an administrator and try again.");
        ShowMessage(message, ERROR_TITLE, INFO_STYLE);
        Log(logPath, "User NOT Admin");
        return InstallExitCode(INSTALL_NOT_ADMIN, 0, msiExitCodes);
    }

    if (!IsSilent())
    {
        kelStrings::CopyText(message, sizeof message,
                             IsVorlixInstalled()
                                 ? "This program will update Vorlix and update its preferences.\n\n"
                                 : "This program will install Vorlix and update its preferences.\n\n");
        kelStrings::AppendText(message, sizeof message, "Do you want to continue with the install?");
        if (ShowMessage(message, BOX_TITLE, QUESTION_STYLE) == IDNO)
            return InstallExitCode(INSTALL_DECLINED, 0, msiExitCodes);
        CreateInstallerWindow(instance);
    }

    const char* package = kelSystem::Is64BitWindows() ? "Vorlix (x64).msi" : "Vorlix (x86).msi";
    InstallOutcome outcome = INSTALL_DONE;
    if (kelSystem::GetModulePath(ownFolder))
    {
        kelStrings::RemoveFileName(ownFolder);
        kelStrings::AppendBackslash(ownFolder);
    }
    else
    {
        outcome = OwnPathUnusable(errorText);
    }

    char upgradeCode[KEL_SHORT_SIZE] = "";
    HANDLE heldPackage = INVALID_HANDLE_VALUE;
    if (outcome == INSTALL_DONE &&
        FindOlderVorlix(ownFolder, package, upgradeCode))
    {
        ShowStatus("Uninstalling Vorlix, please wait (your screen may be blank for a bit)...");
        PauseForStatus();
        // Nothing is removed unless the new version can be installed after it.
        outcome = CheckBeforeRemoval(ownFolder, package, programPath, toolPath, errorText);
        if (outcome == INSTALL_DONE)
            outcome = HoldPackage(programPath, logPath, &heldPackage, errorText);
        if (outcome == INSTALL_DONE)
            outcome = RemoveOlderVorlix(toolPath, programPath, upgradeCode, logPath, errorText);
    }

    unsigned long answer = ERROR_SUCCESS;
    if (outcome == INSTALL_DONE)
    {
        ShowStatus("Installing Vorlix.  This may take a few minutes, please wait...");
        PauseForStatus();
        bool packagePathFits = MakePathInFolder(ownFolder, package, programPath);
        // Windows Installer's own log beside ours says why an installation failed.
        if (packagePathFits && installerLogPath[0] != '\0')
            kelModules::EnableInstallerLog(installerLogPath);
        if (!packagePathFits)
        {
            PathTooLong(ownFolder, package, errorText);
            outcome = INSTALL_PATH_TOO_LONG;
        }
        else
        {
            if (heldPackage == INVALID_HANDLE_VALUE)
                outcome = HoldPackage(programPath, logPath, &heldPackage, errorText);
            if (outcome == INSTALL_DONE)
            {
                // The launch's failure text must not pass for the installation's.
                errorText[0] = '\0';
                answer = kelModules::InstallPackageResult(programPath, IsSilent(), errorText);
                outcome = InstallOutcomeOf(answer);
            }
        }
    }
    // Windows Installer has taken the package: it may change again.
    if (heldPackage != INVALID_HANDLE_VALUE)
        CloseHandle(heldPackage);

    if (outcome != INSTALL_DONE && outcome != INSTALL_RESTART_PENDING)
    {
        kelStrings::FormatText(message, sizeof message, "Error: %s", errorText);
        Log(logPath, message);
        kelStrings::FormatText(message, sizeof message, "%s\n\n%s", errorText, SupportContactText);
        ShowMessage(message, ERROR_TITLE, INFO_STYLE);
        return InstallExitCode(outcome, answer, msiExitCodes);
    }

    if (!IsVorlixInstalled())
    {
        kelStrings::FormatText(message, sizeof message, "The Vorlix installer (%s) failed.",
                               programPath);
        Log(logPath, message);
        kelStrings::FormatText(message, sizeof message, "The Vorlix installer (%s) failed.\n\n%s",
                               programPath, SupportContactText);
        ShowMessage(message, ERROR_TITLE, INFO_STYLE);
        return InstallExitCode(INSTALL_NOT_LISTED, answer, msiExitCodes);
    }

    Log(logPath, "Updating Vorlix Settings.");
    ShowStatus("Updating Vorlix Settings.  Please wait...");
    WriteVorlixPreferences();
    WriteEveryProfilesPreferences(logPath, kelStrings::FindNoCase(commandLine, "/AllUsers") != 0);

    if (outcome == INSTALL_RESTART_PENDING && !IsSilent())
    {
        kelStrings::CopyText(message, sizeof message,
                             "You should restart the computer to complete the install.\nRestart now?");
        if (ShowMessage(message, "Restart?", QUESTION_STYLE) == IDYES)
        {
            kelSystem::RestartComputer();
            outcome = INSTALL_RESTART_STARTED;
        }
    }
    // A silent run, or a user who said No: nobody restarts unless the log says so.
    Log(logPath,
        outcome == INSTALL_RESTART_PENDING
            ? "Restart pending: the installation is complete after the next restart."
            : NULL,
        "Done.");
    return InstallExitCode(outcome, answer, msiExitCodes);
}
