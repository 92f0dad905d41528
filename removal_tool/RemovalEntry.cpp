#include "RemovalEntry.h"

#include "kelReg.h"
#include "kelStrings.h"

#define UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"

void ReadEntryNames(const char* productCode, bool view64, char* displayName,
                    char* displayVersion)
{
    char entryPath[KEL_TEXT_SIZE];
    displayName[0] = '\0';
    displayVersion[0] = '\0';
    if (!kelStrings::FormatText(entryPath, sizeof entryPath, UNINSTALL_KEY "%s", productCode))
        return;
    if (view64)
    {
        kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, entryPath, "DisplayName", displayName);
        kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, entryPath, "DisplayVersion", displayVersion);
    }
    else
    {
        kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, "DisplayName", displayName);
        kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, "DisplayVersion", displayVersion);
    }
}
