// Keeps a Wine prefix's desktop and COM services running between test programs.
// Without a program that stays, Wine stops them after each test program and the
// next one waits up to ten seconds for the RPC service to come back.
#include <windows.h>
#include <objbase.h>

int main()
{
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    GetDesktopWindow();
    Sleep(INFINITE);
    CoUninitialize();
    return 0;
}
