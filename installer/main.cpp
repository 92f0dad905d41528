#include <windows.h>

#include "InstallerRun.h"
#include "kelPlatform.h"
#include "kelStrings.h"
#include "kelSystem.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // Before anything can load a library: none may come from the folder we were started in.
    kelPlatform::RestrictLibrarySearch();
    // Taken from Windows' UTF-16 line: the switches are plain ASCII, and a character the
    // code page cannot hold stands as "?", never as a look-alike of "/" or a quote.
    static char commandLine[KEL_TEXT_SIZE];
    kelSystem::GetCommandLineArguments(commandLine);
    return RunInstaller(instance, commandLine);
}
