// Keeps a Wine prefix's desktop and COM services running between test programs.
// Without a program that stays, Wine stops them after each test program and the
// next one waits up to ten seconds for the RPC service to come back.
#include <windows.h>
#include <objbase.h>

#include <stdio.h>

int main()
{
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    // Starts the desktop (explorer.exe) as our child and waits until it is there. Said
    // on our output, for prefix-up to wait for: a desktop started by the first test
    // program instead would hold that program's output pipes open, and ctest would wait
    // for their end until its time-out.
    GetDesktopWindow();
    fputs("desktop up\n", stdout);
    fflush(stdout);
    Sleep(INFINITE);
    CoUninitialize();
    return 0;
}
