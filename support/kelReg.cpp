#include "kelReg.h"

#include "kelStrings.h"

static bool ReadValue(HKEY root, const char* subKey, const char* valueName, char* result,
                      bool defaultViewFirst)
{
    if (result == NULL)
        return false;
    result[0] = '\0';
    if (subKey == NULL)
        return false;
    HKEY key = NULL;
    LONG status = ERROR_FILE_NOT_FOUND;
    if (defaultViewFirst)
        status = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS)
        status = RegOpenKeyExA(root, subKey, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return false;

    bool read = false;
    // One byte more than the value may hold, so that data stored without its
    // terminator still ends inside the scratch.
    char scratch[KEL_TEXT_SIZE + 1];
    DWORD size = KEL_TEXT_SIZE;
    if (RegQueryValueExA(key, valueName, NULL, NULL, (BYTE*)scratch, &size) == ERROR_SUCCESS)
    {
        scratch[size < (DWORD)KEL_TEXT_SIZE ? size : (DWORD)KEL_TEXT_SIZE] = '\0';
        DWORD needed = ExpandEnvironmentStringsA(scratch, result, KEL_TEXT_SIZE);
        // On failure, or when the expansion would not fit, the raw text stands.
        if (needed == 0 || needed > KEL_TEXT_SIZE)
            kelStrings::CopyText(result, KEL_TEXT_SIZE, scratch);
        read = true;
    }
    RegCloseKey(key);
    return read;
}

bool kelReg::ReadStringValue(HKEY root, const char* subKey, const char* valueName, char* result)
{
    return ReadValue(root, subKey, valueName, result, true);
}

bool kelReg::ReadStringValue64(HKEY root, const char* subKey, const char* valueName, char* result)
{
    return ReadValue(root, subKey, valueName, result, false);
}

bool kelReg::DisplayNameMatches(const char* displayName, const char* name, bool exactMatch)
{
    if (exactMatch)
        return kelStrings::EqualNoCaseAscii(displayName, name);
    return kelStrings::FindNoCase(displayName, name) != 0;
}

void kelReg::FindUninstallEntry(const char* name, char* result, bool exactMatch, bool view64,
                                EntryTest accept)
{
    if (result == NULL)
        return;
    result[0] = '\0';
    if (name == NULL || accept == NULL)
        return;
    HKEY uninstall = NULL;
    REGSAM access = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | (view64 ? KEY_WOW64_64KEY : 0);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEL_UNINSTALL_KEY, 0, access, &uninstall) != ERROR_SUCCESS)
        return;

    char entryName[KEL_SHORT_SIZE];
    char entryPath[KEL_TEXT_SIZE];
    char displayName[KEL_TEXT_SIZE];
    for (DWORD index = 0;; ++index)
    {
        LONG status = RegEnumKeyA(uninstall, index, entryName, sizeof entryName);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_MORE_DATA)
            continue; // a name too long for the buffer is skipped
        if (status != ERROR_SUCCESS)
            break; // a key deleted or a handle gone would answer so for every index
        if (!kelStrings::FormatText(entryPath, sizeof entryPath, KEL_UNINSTALL_KEY "\\%s", entryName))
            continue;
        bool haveName = view64
                            ? ReadStringValue64(HKEY_LOCAL_MACHINE, entryPath, "DisplayName", displayName)
                            : ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, "DisplayName", displayName);
        if (!haveName)
            continue;
        if (accept(entryPath, displayName, name, exactMatch, view64))
        {
            kelStrings::CopyText(result, KEL_TEXT_SIZE, entryName);
            break;
        }
    }
    RegCloseKey(uninstall);
}

static bool AnyEntry(const char*, const char* displayName, const char* name, bool exactMatch, bool)
{
    return kelReg::DisplayNameMatches(displayName, name, exactMatch);
}

void kelReg::FindProductCode(const char* name, char* result, bool exactMatch, bool view64)
{
    FindUninstallEntry(name, result, exactMatch, view64, AnyEntry);
}
