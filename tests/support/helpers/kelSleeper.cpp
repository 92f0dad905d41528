// Waits for the given number of milliseconds (decimal; none or 0 means until it is ended)
// and ends with 0. Built for 32-bit and 64-bit Windows, for the process tests.
#include <windows.h>

#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    DWORD wait = (DWORD)strtoul(commandLine, NULL, 10);
    Sleep(wait == 0 ? INFINITE : wait);
    return 0;
}
