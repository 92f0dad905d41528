#include "kelPlatform.h"

#include "kelStrings.h"

namespace
{
// A folder from GetWindowsDirectoryA or GetSystemDirectoryA into the caller's 260
// characters. A result past the buffer is the size Windows wanted: nothing was written.
bool TakeFolder(UINT(WINAPI* directory)(LPSTR, UINT), char* folder)
{
    if (folder == NULL)
        return false;
    folder[0] = '\0';
    char found[KEL_PATH_SIZE] = "";
    UINT length = directory(found, sizeof found);
    if (length == 0 || length >= KEL_PATH_SIZE)
        return false;
    return kelStrings::CopyText(folder, KEL_PATH_SIZE, found);
}
} // namespace

bool kelPlatform::Is64BitWindows()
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

void kelPlatform::EnablePrivilege(const char* name, bool enable)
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

bool kelPlatform::GetWindowsFolder(char* folder)
{
    return TakeFolder(GetWindowsDirectoryA, folder);
}

bool kelPlatform::GetSystemFolder(char* folder) { return TakeFolder(GetSystemDirectoryA, folder); }
