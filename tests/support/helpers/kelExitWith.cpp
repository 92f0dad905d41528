// Ends with the exit code given as its first argument (decimal, 0 to 4294967295).
#include <windows.h>

#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    ExitProcess((UINT)strtoul(commandLine, NULL, 10));
}
