#include <windows.h>

#include "RemovalRun.h"
#include "kelPlatform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // Before anything can load a library: none may come from the folder we were started in.
    kelPlatform::RestrictLibrarySearch();
    return RunRemoval(commandLine);
}
