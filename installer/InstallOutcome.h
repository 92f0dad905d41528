#ifndef INSTALL_OUTCOME_H
#define INSTALL_OUTCOME_H

// How an installer run ended. The exit code follows from it alone, in InstallExitCode.
enum InstallOutcome
{
    INSTALL_DONE,              // installed and listed, preferences written
    INSTALL_DECLINED,          // the user answered No to the confirmation
    INSTALL_RESTART_PENDING,   // installed; complete after a restart nobody started
    INSTALL_RESTART_STARTED,   // installed; the installer started the restart
    INSTALL_NOT_ADMIN,         // the user is not an administrator
    INSTALL_BUSY,              // another installation was in progress
    INSTALL_FAILED,            // Windows Installer refused or failed; its code goes with it
    INSTALL_NOT_LISTED,        // Windows Installer answered success, but no Vorlix is listed
    INSTALL_PATH_TOO_LONG,     // a file of ours cannot be named within 259 characters
    INSTALL_PATH_NOT_HELD,     // our own folder's name does not fit the process code page
    INSTALL_PACKAGE_MISSING,   // the checks before removal: no package of this bitness,
    INSTALL_NOT_A_PACKAGE,     // a file that is no Windows Installer package,
    INSTALL_TOOL_MISSING,      // no drovlet.exe,
    INSTALL_TOOL_NOT_A_PROGRAM, // or a drovlet.exe that Windows cannot start
    INSTALL_TOOL_NOT_OURS,     // a drovlet.exe other than the one built with the installer
    INSTALL_TOOL_NOT_HELD,     // drovlet.exe cannot be kept from changes while it runs
    INSTALL_PACKAGE_NOT_HELD,  // the package cannot be kept from changes until installed
    INSTALL_NO_UPGRADE_CODE    // the package holds no UpgradeCode to find the older Vorlix by
};

// The exit code for an outcome: without /MsiExitCodes 0 or 1 as the installer has always
// given; with it the codes a distribution system acts on, Windows Installer's own answer
// for a failed installation.
int InstallExitCode(InstallOutcome outcome, unsigned long installerCode, bool msiExitCodes);

// The outcome of an installation by Windows Installer's answer: a needed restart (3010,
// or 1641 where Windows Installer started one itself) is pending; 0 and 1602 (the user
// cancelled in Windows Installer's dialog) are done, the listing tells the rest.
InstallOutcome InstallOutcomeOf(unsigned long installerCode);

#endif
