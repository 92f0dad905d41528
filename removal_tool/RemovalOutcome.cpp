#include "RemovalOutcome.h"

#include <windows.h>

#include <stddef.h>

// Stands for Windows Installer's own answer in the table below.
#define INSTALLER_CODE (-1)

struct RemovalExit
{
    RemovalOutcome outcome;
    int plain;        // without /MsiExitCodes
    int msiExitCodes; // with it
};

// Every outcome's codes, in one place: a new outcome is one more row. With the switch: 87
// ERROR_INVALID_PARAMETER, 3010 ERROR_SUCCESS_REBOOT_REQUIRED, 15250
// ERROR_AMBIGUOUS_SYSTEM_DEVICE ("multiple indistinguishable devices potentially matching
// the identification criteria"): the name fits several products.
static const RemovalExit removalExits[] = {
    {REMOVAL_NO_SWITCH, 0, 87},
    {REMOVAL_NO_COLON, 1, 87},
    {REMOVAL_EMPTY_NAME, 0, 87},
    {REMOVAL_NOT_FOUND, 0, 0},
    {REMOVAL_AMBIGUOUS, 0, 15250},
    {REMOVAL_BAD_UPGRADE_CODE, 0, 87},
    {REMOVAL_NOT_INSTALLED, 0, 0},
    {REMOVAL_REMOVED, 0, 0},
    {REMOVAL_RESTART_PENDING, 0, 3010},
    {REMOVAL_FAILED, 0, INSTALLER_CODE},
};

int RemovalExitCode(RemovalOutcome outcome, unsigned long installerCode, bool msiExitCodes)
{
    for (size_t i = 0; i < sizeof removalExits / sizeof removalExits[0]; ++i)
    {
        if (removalExits[i].outcome != outcome)
            continue;
        int code = msiExitCodes ? removalExits[i].msiExitCodes : removalExits[i].plain;
        // A failure must never read as success, whatever Windows Installer answered.
        if (code == INSTALLER_CODE)
            code = installerCode != ERROR_SUCCESS ? (int)installerCode : ERROR_INSTALL_FAILURE;
        return code;
    }
    return msiExitCodes ? ERROR_INSTALL_FAILURE : 0;
}

RemovalOutcome RemovalOutcomeOf(unsigned long installerCode)
{
    if (installerCode == ERROR_SUCCESS)
        return REMOVAL_REMOVED;
    if (installerCode == ERROR_SUCCESS_REBOOT_REQUIRED)
        return REMOVAL_RESTART_PENDING;
    return REMOVAL_FAILED;
}
