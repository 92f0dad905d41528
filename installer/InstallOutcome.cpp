#include "InstallOutcome.h"

#include "kelModules.h"

#include <windows.h>

// Every outcome's codes, in one place: a new outcome is one more row. With the switch:
// 1602 ERROR_INSTALL_USEREXIT, 3010 ERROR_SUCCESS_REBOOT_REQUIRED, 1641
// ERROR_SUCCESS_REBOOT_INITIATED, 5 ERROR_ACCESS_DENIED, 1618 ERROR_INSTALL_ALREADY_RUNNING,
// 206 ERROR_FILENAME_EXCED_RANGE, 1113 ERROR_NO_UNICODE_TRANSLATION, 1619
// ERROR_INSTALL_PACKAGE_OPEN_FAILED, 1620 ERROR_INSTALL_PACKAGE_INVALID, 2 ERROR_FILE_NOT_FOUND,
// 193 ERROR_BAD_EXE_FORMAT, 577 ERROR_INVALID_IMAGE_HASH, 32 ERROR_SHARING_VIOLATION.
static const ExitCodeRow installExits[] = {
    {INSTALL_DONE, 0, 0},
    {INSTALL_DECLINED, 0, 1602},
    {INSTALL_RESTART_PENDING, 0, 3010},
    {INSTALL_RESTART_STARTED, 0, 1641},
    {INSTALL_NOT_ADMIN, 1, 5},
    {INSTALL_BUSY, 1, 1618},
    {INSTALL_FAILED, 1, KEL_INSTALLER_CODE},
    {INSTALL_NOT_LISTED, 1, KEL_INSTALLER_CODE},
    {INSTALL_PATH_TOO_LONG, 1, 206},
    {INSTALL_PATH_NOT_HELD, 1, 1113},
    {INSTALL_PACKAGE_MISSING, 1, 1619},
    {INSTALL_NOT_A_PACKAGE, 1, 1620},
    {INSTALL_TOOL_MISSING, 1, 2},
    {INSTALL_TOOL_NOT_A_PROGRAM, 1, 193},
    {INSTALL_TOOL_NOT_OURS, 1, 577},
    {INSTALL_TOOL_NOT_HELD, 1, 32},
    {INSTALL_PACKAGE_NOT_HELD, 1, 32},
    {INSTALL_NO_UPGRADE_CODE, 1, 1620},
};

int InstallExitCode(InstallOutcome outcome, unsigned long installerCode, bool msiExitCodes)
{
    return kelModules::ExitCodeFor(installExits, sizeof installExits / sizeof installExits[0],
                                   outcome, installerCode, msiExitCodes);
}

InstallOutcome InstallOutcomeOf(unsigned long installerCode)
{
    if (installerCode == ERROR_SUCCESS || installerCode == ERROR_INSTALL_USEREXIT)
        return INSTALL_DONE;
    if (installerCode == ERROR_SUCCESS_REBOOT_REQUIRED ||
        installerCode == ERROR_SUCCESS_REBOOT_INITIATED)
        return INSTALL_RESTART_PENDING;
    return INSTALL_FAILED;
}
