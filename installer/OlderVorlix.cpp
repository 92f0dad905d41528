#include "OlderVorlix.h"

#include "InstallerRun.h"
#include "KitTool.h"
#include "VorlixProduct.h"

#include "kelModules.h"
#include "kelStrings.h"

bool FindOlderVorlix(const char* ownFolder, const char* packageName, char* upgradeCode)
{
    upgradeCode[0] = '\0';
    char packagePath[KEL_PATH_SIZE] = "";
    char value[KEL_TEXT_SIZE] = "";
    char errorText[KEL_ERROR_SIZE] = "";
    if (!MakePathInFolder(ownFolder, packageName, packagePath) ||
        !kelModules::GetPackageProperty(packagePath, "UpgradeCode", value, errorText) ||
        value[0] == '\0' || !kelStrings::CopyText(upgradeCode, KEL_SHORT_SIZE, value))
    {
        upgradeCode[0] = '\0';
        return IsVorlixInstalled();
    }
    // A whole name table, 125 KB of the stack's megabyte, for the moment of the listing.
    char related[KEL_NAME_TABLE_ENTRIES][KEL_SHORT_SIZE];
    return kelModules::ListRelatedProducts(upgradeCode, related) > 0;
}

InstallOutcome RemoveOlderVorlix(const char* toolPath, const char* packagePath,
                                 const char* upgradeCode, const char* logPath, char* errorText)
{
    if (upgradeCode[0] == '\0')
    {
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "The package %s holds no UpgradeCode, so the installed Vorlix "
                               "cannot be told from other products; nothing was removed.",
                               packagePath);
        return INSTALL_NO_UPGRADE_CODE;
    }
    return RunKitTool(toolPath, upgradeCode, logPath, errorText);
}
