#include <windows.h>

#include "InstallerRun.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunInstaller(instance, commandLine);
}
