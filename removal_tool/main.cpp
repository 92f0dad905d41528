#include <windows.h>

#include "RemovalRun.h"
#include "kelPlatform.h"
#include "kelStrings.h"
#include "kelSystem.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Before anything can load a library: none may come from the folder we were started in.
    kelPlatform::RestrictLibrarySearch();
    // Taken from Windows' UTF-16 line; a name the code page cannot hold is refused.
    static char commandLine[KEL_TEXT_SIZE];
    bool exact = kelSystem::GetCommandLineArguments(commandLine);
    return RunRemoval(commandLine, exact);
}
