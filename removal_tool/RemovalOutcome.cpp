#include "RemovalOutcome.h"

#include "kelModules.h"

#include <windows.h>

// Every outcome's codes, in one place: a new outcome is one more row. With the switch: 87
// ERROR_INVALID_PARAMETER, 1113 ERROR_NO_UNICODE_TRANSLATION, 3010
// ERROR_SUCCESS_REBOOT_REQUIRED, 15250 ERROR_AMBIGUOUS_SYSTEM_DEVICE ("multiple
// indistinguishable devices potentially matching the identification criteria"): the name
// fits several products.
static const ExitCodeRow removalExits[] = {
    {REMOVAL_NO_SWITCH, 0, 87},
    {REMOVAL_NO_COLON, 1, 87},
    {REMOVAL_EMPTY_NAME, 0, 87},
    {REMOVAL_NAME_NOT_HELD, 1, 1113},
    {REMOVAL_NOT_FOUND, 0, 0},
    {REMOVAL_AMBIGUOUS, 0, 15250},
    {REMOVAL_BAD_UPGRADE_CODE, 0, 87},
    {REMOVAL_NOT_INSTALLED, 0, 0},
    {REMOVAL_REMOVED, 0, 0},
    {REMOVAL_RESTART_PENDING, 0, 3010},
    {REMOVAL_FAILED, 0, KEL_INSTALLER_CODE},
};

int RemovalExitCode(RemovalOutcome outcome, unsigned long installerCode, bool msiExitCodes)
{
    return kelModules::ExitCodeFor(removalExits, sizeof removalExits / sizeof removalExits[0],
                                   outcome, installerCode, msiExitCodes);
}

RemovalOutcome RemovalOutcomeOf(unsigned long installerCode)
{
    if (installerCode == ERROR_SUCCESS)
        return REMOVAL_REMOVED;
    // Removed; what is left goes with a restart (one that Windows Installer started itself,
    // 1641, is one still to come for this run as well).
    if (installerCode == ERROR_SUCCESS_REBOOT_REQUIRED ||
        installerCode == ERROR_SUCCESS_REBOOT_INITIATED)
        return REMOVAL_RESTART_PENDING;
    return REMOVAL_FAILED;
}
