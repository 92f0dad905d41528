#ifndef INSTALLER_RUN_H
#define INSTALLER_RUN_H

#include <windows.h>

// The installer's whole run: removes an older Vorlix through drovlet.exe, installs
// the package beside the program, writes the preferences. Returns the exit code.
int RunInstaller(HINSTANCE instance, const char* commandLine);

// folder (ending in a backslash) followed by fileName into path, 260 characters.
// False, with path emptied, when the whole path would not fit: a cut path would
// name some other file.
bool MakePathInFolder(const char* folder, const char* fileName, char* path);

#endif
