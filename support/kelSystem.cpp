#include "kelSystem.h"

#include "kelStrings.h"

#include <versionhelpers.h>

namespace
{
// Whether the well-known group BUILTIN\<aliasRid> is among the token's groups.
bool TokenHasBuiltinGroup(DWORD aliasRid)
{
    HANDLE token = NULL;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
    {
        // Only a thread that does not impersonate is answered for the process.
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
    }

    HANDLE heap = GetProcessHeap();
    TOKEN_GROUPS* groups = NULL;
    DWORD size = 0;
    BOOL queried = GetTokenInformation(token, TokenGroups, NULL, 0, &size);
    if (!queried && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0)
    {
        groups = (TOKEN_GROUPS*)HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
        if (groups != NULL)
            queried = GetTokenInformation(token, TokenGroups, groups, size, &size);
    }
    CloseHandle(token);

    bool found = false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
    PSID groupSid = NULL;
    if (groups != NULL && queried &&
        AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, aliasRid, 0, 0,
                                 0, 0, 0, 0, &groupSid))
    {
        // The attributes are not looked at: a deny-only group, as in the filtered
        // token of an administrator without elevation, still means membership.
        for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
            found = EqualSid(groups->Groups[i].Sid, groupSid) != FALSE;
        FreeSid(groupSid);
    }
    if (groups != NULL)
        HeapFree(heap, 0, groups);
    return found;
}
} // namespace

bool kelSystem::IsAdmin() { return TokenHasBuiltinGroup(DOMAIN_ALIAS_RID_ADMINS); }

bool kelSystem::IsPowerUser() { return TokenHasBuiltinGroup(DOMAIN_ALIAS_RID_POWER_USERS); }

bool kelSystem::IsElevated()
{
    if (!IsWindowsVistaOrGreater())
        return true;
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation;
    elevation.TokenIsElevated = 0;
    DWORD size = 0;
    BOOL queried = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    if (!queried || size != sizeof elevation)
        return false;
    return elevation.TokenIsElevated != 0;
}

bool kelSystem::Is64BitWindows()
{
    typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (kernel == NULL)
        return false;
    // Looked up at run time: older systems lack it.
    IsWow64ProcessFunction isWow64Process =
        (IsWow64ProcessFunction)(void (*)(void))GetProcAddress(kernel, "IsWow64Process");
    if (isWow64Process == NULL)
        return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 == TRUE;
}

bool kelSystem::GetModulePath(char* path)
{
    if (path == NULL)
        return false;
    char found[KEL_PATH_SIZE];
    DWORD length = GetModuleFileNameA(NULL, found, sizeof found);
    if (length == 0)
        return false;
    // A path that filled the buffer may be unterminated on older Windows.
    found[sizeof found - 1] = '\0';
    kelStrings::CopyText(path, KEL_PATH_SIZE, found);
    return true;
}

void kelSystem::EnablePrivilege(const char* name, bool enable)
{
    if (name == NULL)
        return;
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges;
    ZeroMemory(&privileges, sizeof privileges);
    if (LookupPrivilegeValueA(NULL, name, &privileges.Privileges[0].Luid))
    {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
        // The previous state is asked for, one privilege's worth, though not used.
        TOKEN_PRIVILEGES previous;
        DWORD previousSize = sizeof previous;
        AdjustTokenPrivileges(token, FALSE, &privileges, sizeof previous, &previous,
                              &previousSize);
    }
    CloseHandle(token);
}

// ExitWindowsEx tells the caller whether the privilege was there.
void kelSystem::RestartComputer()
{
    EnablePrivilege("SeShutdownPrivilege", true);
    ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0);
}

BOOL kelSystem::ForceLogOff()
{
    EnablePrivilege("SeShutdownPrivilege", true);
    return ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 0);
}
