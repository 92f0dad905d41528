#include "profilesTest.h"

#include <sddl.h>
#include <string.h>

#include <algorithm>

namespace profilestest
{
const char profileList[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

ProfileEntry::ProfileEntry(const std::string& sid, const std::string& imagePath, DWORD type)
    : path(std::string(profileList) + "\\" + sid), made(false)
{
    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    made = disposition == REG_CREATED_NEW_KEY;
    if (made)
        RegSetValueExA(key, "ProfileImagePath", 0, type, (const BYTE*)imagePath.c_str(),
                       (DWORD)imagePath.size() + 1);
    RegCloseKey(key);
}

ProfileEntry::~ProfileEntry()
{
    if (made)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

bool MakeHiveFile(const std::string& file, const std::vector<HiveValue>& values)
{
    std::string source = "Software\\KelTestHiveSource-" + std::to_string(GetCurrentProcessId());
    RegDeleteTreeA(HKEY_CURRENT_USER, source.c_str());
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, source.c_str(), 0, NULL, 0, KEY_READ, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;
    bool filled = true;
    for (const HiveValue& value : values)
    {
        HKEY inner;
        filled = filled && RegCreateKeyExA(key, value.keyPath.c_str(), 0, NULL, 0, KEY_SET_VALUE,
                                           NULL, &inner, NULL) == ERROR_SUCCESS;
        if (!filled)
            break;
        filled = RegSetValueExA(inner, value.name.c_str(), 0, value.type,
                                (const BYTE*)value.bytes.data(),
                                (DWORD)value.bytes.size()) == ERROR_SUCCESS;
        RegCloseKey(inner);
    }
    keltest::SetPrivilege("SeBackupPrivilege", true);
    DeleteFileA(file.c_str());
    bool saved = filled && RegSaveKeyA(key, file.c_str(), NULL) == ERROR_SUCCESS;
    RegCloseKey(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, source.c_str());
    return saved;
}

LoadedHive::LoadedHive(const std::string& hiveName, const std::string& file)
    : name(hiveName), loaded(false), held(NULL)
{
    keltest::SetPrivilege("SeRestorePrivilege", true);
    // Whatever an ended run may have left loaded.
    RegUnLoadKeyA(HKEY_USERS, name.c_str());
    loaded = RegLoadKeyA(HKEY_USERS, name.c_str(), file.c_str()) == ERROR_SUCCESS;
    if (loaded)
        held = new keltest::HeldFile(file);
    loaded = loaded && held->Held();
}

LoadedHive::~LoadedHive()
{
    delete held;
    keltest::SetPrivilege("SeRestorePrivilege", true);
    RegUnLoadKeyA(HKEY_USERS, name.c_str());
}

std::vector<std::string> LoadedHiveNames()
{
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i)
    {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(HKEY_USERS, i, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        names.push_back(keltest::UpperCase(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool TemporaryHiveLoaded()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "kelRegTempKey", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string RunningAccountSid()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return "";
    BYTE buffer[512];
    DWORD size = 0;
    std::string sid;
    char* text = NULL;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(((TOKEN_USER*)buffer)->User.Sid, &text))
    {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

std::string ProfileListFolder(const std::string& entry, const char* valueName)
{
    HKEY key;
    std::string path = entry.empty() ? profileList : std::string(profileList) + "\\" + entry;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return "";
    char value[4096] = "";
    DWORD size = sizeof value - 1;
    bool read = RegQueryValueExA(key, valueName, NULL, NULL, (BYTE*)value, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!read)
        return "";
    char expanded[4096] = "";
    ExpandEnvironmentStringsA(value, expanded, sizeof expanded);
    return expanded;
}

bool RunningUnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;
}
} // namespace profilestest
