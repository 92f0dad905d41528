#ifndef OLDER_VORLIX_H
#define OLDER_VORLIX_H

#include "InstallOutcome.h"

// The installed Vorlix is found by the UpgradeCode of the package about to be installed:
// the products Windows Installer relates to it are Vorlix of every version and bitness,
// and no other maker's product, whatever its display name holds.

// The UpgradeCode of the package packageName in ownFolder (ending in a backslash) into
// upgradeCode (255 characters), and whether Windows Installer relates an installed product
// to it. Where the package's UpgradeCode cannot be read (no package, or no Windows
// Installer package), upgradeCode is empty and the answer is whether a Vorlix is listed by
// its display name (IsVorlixInstalled), so that the checks before a removal can say what
// is wrong with the package. (The name is looked up only then: a package with its
// UpgradeCode needs no walk of the Uninstall entries.)
bool FindOlderVorlix(const char* ownFolder, const char* packageName, char* upgradeCode);

// The removal of the older Vorlix, once the checks before it have passed: by the
// package's UpgradeCode through drovlet.exe at toolPath (RunKitTool). A package that
// holds no UpgradeCode gives INSTALL_NO_UPGRADE_CODE with errorText (2048 characters):
// the installed Vorlix cannot then be told from other products, and nothing is removed.
InstallOutcome RemoveOlderVorlix(const char* toolPath, const char* packagePath,
                                 const char* upgradeCode, const char* logPath, char* errorText);

#endif
