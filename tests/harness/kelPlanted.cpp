// Planted beside a program under the name of a library that Windows looks for in the
// program's folder first; built once for each such name, given as KEL_PLANTED_NAME. It
// exports nothing. Loaded, it appends the loading program's path to "NAME.loaded" beside
// itself, so that a test sees which names were taken, and by which program.
#include "loadRecord.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        RecordLoad(instance, KEL_PLANTED_NAME);
    return TRUE;
}
