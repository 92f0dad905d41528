#ifndef KEL_LOAD_RECORD_H
#define KEL_LOAD_RECORD_H

// For library fixtures: when loaded, a fixture appends the loading program's path to
// "NAME.loaded" beside itself, so that a test sees which copy of a library was taken,
// and by which program.
#include <windows.h>

inline void RecordLoad(HINSTANCE instance, const char* name)
{
    char marker[MAX_PATH + 64];
    DWORD length = GetModuleFileNameA(instance, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    // The folder from the loader, the name our own: the loader keeps the case it was asked in.
    while (length > 0 && marker[length - 1] != '\\')
        --length;
    if (lstrlenA(name) + sizeof ".loaded" > sizeof marker - length)
        return;
    lstrcpyA(marker + length, name);
    lstrcatA(marker, ".loaded");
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
}

#endif
