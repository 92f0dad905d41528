// Reports what kelSystem sees from inside a program that a test started (perhaps
// with a token of its own, perhaps from a folder of the longest path), into the file
// that KELTEST_LAUNCH_RECORD names:
//   admin=A elevated=E power=P wow64=W
//   R|G|path   (GetModulePath's result, whether the guard bytes behind the
//               260-character buffer stayed intact, and the path it gave)
#include "kelSystem.h"

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char record[MAX_PATH];
    if (GetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record, sizeof record) == 0)
        return 2;
    enum { SIZE = 260, GUARD = 64 };
    char bytes[SIZE + GUARD + 1];
    memset(bytes, 'x', SIZE);
    memset(bytes + SIZE, 0x5A, GUARD);
    bytes[SIZE + GUARD] = '\0';
    bool got = kelSystem::GetModulePath(bytes);
    bool guard = true;
    for (int i = SIZE; i < SIZE + GUARD; ++i)
        guard = guard && bytes[i] == 0x5A;
    // Our own stop after the buffer, so an unterminated result is never read past.
    bytes[SIZE] = '\0';
    FILE* file = fopen(record, "wb");
    if (file == NULL)
        return 3;
    fprintf(file, "admin=%d elevated=%d power=%d wow64=%d\n%d|%d|%s", kelSystem::IsAdmin(),
            kelSystem::IsElevated(), kelSystem::IsPowerUser(), kelSystem::Is64BitWindows(),
            got ? 1 : 0, guard ? 1 : 0, bytes);
    fclose(file);
    return 0;
}
