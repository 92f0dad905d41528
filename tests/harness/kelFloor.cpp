// Imports what the kit's programs import, all of it KnownDLLs, and nothing else.
//   kelFloor                  does nothing: a library it loads was loaded by the
//                             platform itself before any code of a program ran;
//   kelFloor NAME...          loads each library ("cabinet.dll") by its bare name, as
//                             Windows' own libraries load theirs while they work;
//   kelFloor /documented SIGNED PRODUCT
//                             restricts its library search to the system folder as
//                             Windows documents it (SetDefaultDllDirectories), then
//                             loads the libraries the kit uses from there, each by its
//                             full path with LOAD_LIBRARY_SEARCH_SYSTEM32, and calls a
//                             function of each: the signature of the program SIGNED,
//                             the state of the product PRODUCT, a version resource,
//                             the network adapters, the user and the domain.
// It ends with the count of what failed: libraries that could not be loaded, or 2 when
// this Windows cannot restrict the search.
#include <windows.h>
#include <iphlpapi.h>
#include <lm.h>
#include <msi.h>
#include <objbase.h>
#include <shellapi.h>
#include <softpub.h>
#include <stdlib.h>
#include <wintrust.h>

namespace
{
// By its full path: a bare name would give a library of that name already loaded,
// whatever its folder.
FARPROC Function(const wchar_t* library, const char* name)
{
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + lstrlenW(library) >= MAX_PATH)
        return NULL;
    path[length] = L'\\';
    lstrcpyW(path + length + 1, library);
    HMODULE module = LoadLibraryExW(path, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module != NULL ? GetProcAddress(module, name) : NULL;
}

template <typename Pointer> bool Take(Pointer& pointer, const wchar_t* library, const char* name)
{
    pointer = (Pointer)(void (*)(void))Function(library, name);
    return pointer != NULL;
}

// The documented way, each result thrown away: only the loading matters here.
int CallDocumented(const wchar_t* signedFile, const wchar_t* product)
{
    typedef BOOL(WINAPI * SetDirectories)(DWORD);
    SetDirectories setDirectories = NULL;
    if (!Take(setDirectories, L"kernel32.dll", "SetDefaultDllDirectories") ||
        !setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return 2;
    int failed = 0;
    LONG(WINAPI * verify)(HWND, GUID*, LPVOID) = NULL;
    if (Take(verify, L"wintrust.dll", "WinVerifyTrust"))
    {
        // No state kept (WTD_STATEACTION_IGNORE), so there is none to close.
        WINTRUST_FILE_INFO file = {sizeof file, signedFile, NULL, NULL};
        WINTRUST_DATA data;
        ZeroMemory(&data, sizeof data);
        data.cbStruct = sizeof data;
        data.dwUIChoice = WTD_UI_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        verify(NULL, &action, &data);
    }
    else
        ++failed;
    INSTALLSTATE(WINAPI * state)(LPCWSTR) = NULL;
    if (Take(state, L"msi.dll", "MsiQueryProductStateW"))
        state(product);
    else
        ++failed;
    DWORD(WINAPI * versionSize)(LPCWSTR, LPDWORD) = NULL;
    DWORD handle = 0;
    if (Take(versionSize, L"version.dll", "GetFileVersionInfoSizeW"))
        versionSize(L"kernel32.dll", &handle);
    else
        ++failed;
    ULONG(WINAPI * adapters)(PIP_ADAPTER_INFO, PULONG) = NULL;
    ULONG size = 0;
    if (Take(adapters, L"iphlpapi.dll", "GetAdaptersInfo"))
        adapters(NULL, &size);
    else
        ++failed;
    DWORD(WINAPI * user)(LPCWSTR, LPWSTR, LPDWORD) = NULL;
    wchar_t name[256];
    DWORD length = 256;
    if (Take(user, L"mpr.dll", "WNetGetUserW"))
        user(NULL, name, &length);
    else
        ++failed;
    NET_API_STATUS(WINAPI * join)(LPCWSTR, LPWSTR*, PNETSETUP_JOIN_STATUS) = NULL;
    NET_API_STATUS(WINAPI * release)(LPVOID) = NULL;
    LPWSTR joined = NULL;
    NETSETUP_JOIN_STATUS status;
    if (Take(join, L"netapi32.dll", "NetGetJoinInformation") &&
        Take(release, L"netapi32.dll", "NetApiBufferFree"))
    {
        if (join(NULL, &joined, &status) == NERR_Success)
            release(joined);
    }
    else
        ++failed;
    return failed;
}
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // One call into each library, so that every import stays.
    if (GetSystemMetrics(SM_CXSCREEN) < 0 || GetUserDefaultLangID() == 0xFFFF)
        return -1;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key) == ERROR_SUCCESS)
        RegCloseKey(key);
    CoTaskMemFree(NULL);
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    int failed = 0;
    if (arguments != NULL && count == 4 && lstrcmpW(arguments[1], L"/documented") == 0)
        failed = CallDocumented(arguments[2], arguments[3]);
    else
        for (int i = 1; arguments != NULL && i < count; ++i)
            if (LoadLibraryW(arguments[i]) == NULL)
                ++failed;
    LocalFree(arguments);
    return failed;
}
