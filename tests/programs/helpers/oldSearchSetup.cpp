// VorlixSetup as it runs on a Windows 7 without KB2533623: the program's own entry,
// with the library search that such a Windows leaves it.
#include <windows.h>

#include "InstallerRun.h"
#include "kelPlatform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    kelPlatform::UseOldLibrarySearch(true);
    kelPlatform::RestrictLibrarySearch();
    return RunInstaller(instance, commandLine);
}
