#include "kelPlatform.h"

#include "kelStrings.h"

#include <string.h>

namespace
{
bool oldLibrarySearch = false;

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

// SetDefaultDllDirectories, and with it LoadLibraryEx's LOAD_LIBRARY_SEARCH_* flags,
// comes to Windows 7 with KB2533623; null without it.
SetDefaultDllDirectoriesFunction FindSetDefaultDllDirectories()
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (oldLibrarySearch || kernel == NULL)
        return NULL;
    return (SetDefaultDllDirectoriesFunction)(void (*)(void))GetProcAddress(
        kernel, "SetDefaultDllDirectories");
}

// Libraries that Windows' own libraries load by bare name while they work, after the
// program's code has begun: the theme for a window, the desktop composition, the
// cryptography and security-descriptor helpers of advapi32, the shell's property,
// compatibility and profile libraries, Windows Installer's cabinets. Loaded once from
// the system folder, a later load of the same name finds them loaded instead of
// looking in the program's folder first.
const char* const loadedByName[] = {
    "uxtheme.dll", "dwmapi.dll",  "cryptbase.dll", "ntmarta.dll", "sspicli.dll",
    "propsys.dll", "apphelp.dll", "userenv.dll",   "profapi.dll", "version.dll",
    "cabinet.dll", "crypt32.dll",
};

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
#ifdef _WIN64
    // A 64-bit process runs only on 64-bit Windows, and never under WOW64.
    return true;
#endif
    // Looked up at run time: older systems lack it.
    static SystemFunction<BOOL, HANDLE, PBOOL> isWow64Process("kernel32.dll", "IsWow64Process",
                                                             FALSE);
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

bool kelPlatform::GetWindowsFolder(kelOut<Needs_GetWindowsFolder_folder> folder)
{
    return TakeFolder(GetWindowsDirectoryA, folder);
}

bool kelPlatform::GetSystemFolder(kelOut<Needs_GetSystemFolder_folder> folder)
{
    return TakeFolder(GetSystemDirectoryA, folder);
}

bool kelPlatform::RestrictLibrarySearch()
{
    // Harmless where the update is there, and all there is where it is not.
    SetDllDirectoryA("");
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories = FindSetDefaultDllDirectories();
    if (setDefaultDllDirectories != NULL &&
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return true;
    for (size_t i = 0; i < sizeof loadedByName / sizeof loadedByName[0]; ++i)
        LoadSystemLibrary(loadedByName[i]);
    return false;
}

HMODULE kelPlatform::LoadSystemLibrary(const char* fileName)
{
    char path[KEL_PATH_SIZE];
    if (kelStrings::TextLength(fileName, KEL_PATH_SIZE) <= 0 ||
        strpbrk(fileName, "\\/:") != NULL)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (!GetSystemFolder(path) || !kelStrings::AppendText(path, sizeof path, "\\") ||
        !kelStrings::AppendText(path, sizeof path, fileName))
    {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return NULL;
    }
    // By its full path the library is the system folder's; the flag decides where the
    // libraries it imports come from. Without the update, the altered search looks in
    // the library's own folder first instead of the program's.
    DWORD flags = FindSetDefaultDllDirectories() != NULL ? LOAD_LIBRARY_SEARCH_SYSTEM32
                                                        : LOAD_WITH_ALTERED_SEARCH_PATH;
    return LoadLibraryExA(path, NULL, flags);
}

FARPROC kelPlatform::GetSystemFunction(const char* library, const char* function)
{
    HMODULE module = LoadSystemLibrary(library);
    if (module == NULL)
        return NULL;
    if (function == NULL)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    return GetProcAddress(module, function);
}

HMODULE kelPlatform::LoadLibraryByPath(const char* path)
{
    // A relative path would be looked for in the search order, which is what a full
    // path is there to avoid.
    int length = kelStrings::TextLength(path, KEL_PATH_SIZE);
    bool full = length >= 3 && ((path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
                                (path[0] == '\\' && path[1] == '\\'));
    if (!full)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    DWORD flags = FindSetDefaultDllDirectories() != NULL
                      ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                      : LOAD_WITH_ALTERED_SEARCH_PATH;
    return LoadLibraryExA(path, NULL, flags);
}

void kelPlatform::UseOldLibrarySearch(bool use) { oldLibrarySearch = use; }
