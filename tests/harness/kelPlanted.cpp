// Planted beside a program under the name of a library that Windows looks for in the
// program's folder first; built once for each such name, given as KEL_PLANTED_NAME. It
// exports nothing. Loaded, it appends the loading program's path to "NAME.loaded" beside
// itself, so that a test sees which names were taken, and by which program.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char marker[MAX_PATH + 64];
    DWORD length = GetModuleFileNameA(instance, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    // The folder from the loader, the name our own: the loader keeps the case it was asked in.
    while (length > 0 && marker[length - 1] != '\\')
        --length;
    lstrcpynA(marker + length, KEL_PLANTED_NAME ".loaded", 64);
    char line[MAX_PATH + 2];
    DWORD programLength = GetModuleFileNameA(NULL, line, MAX_PATH);
    if (programLength >= MAX_PATH)
        programLength = 0;
    line[programLength] = '\r';
    line[programLength + 1] = '\n';
    HANDLE file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD written = 0;
        WriteFile(file, line, programLength + 2, &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}
