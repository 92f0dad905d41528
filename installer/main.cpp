#include <windows.h>

#include "InstallerRun.h"
#include "kelPlatform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    // Before anything can load a library: none may come from the folder we were started in.
    kelPlatform::RestrictLibrarySearch();
    return RunInstaller(instance, commandLine);
}
