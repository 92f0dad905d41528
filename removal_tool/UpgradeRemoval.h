#ifndef UPGRADE_REMOVAL_H
#define UPGRADE_REMOVAL_H

#include "RemovalOutcome.h"

// "/UpgradeCode:{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" anywhere on the command line, in
// any letter case: 1 with the code (the braces included) in upgradeCode (255 characters),
// 0 without the switch, -1 when what follows it is no such code (upgradeCode then holds
// the text that was given, cut at 254 characters).
int ReadUpgradeCodeSwitch(const char* commandLine, char* upgradeCode);

// Removes every product Windows Installer relates to the UpgradeCode, one after the other,
// each logged as a removal by display name is (its product code, display name and version,
// then the removal's line). The run's outcome: the first failure, else a pending restart,
// else removed; REMOVAL_NOT_FOUND when no product of that code is installed. installerCode
// gets Windows Installer's answer for the outcome.
RemovalOutcome RemoveUpgradeFamily(const char* upgradeCode, bool silent, const char* logPath,
                                   const char* installerLogPath, unsigned long* installerCode);

#endif
