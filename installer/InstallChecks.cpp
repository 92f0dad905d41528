#include "InstallChecks.h"

#include "InstallerRun.h"

#include "kelModules.h"
#include "kelStrings.h"

#include <windows.h>

#define TOOL_NAME "drovlet.exe"

// Whether a plain file (not a folder) lies at path.
static bool FileThere(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether Windows can start the file as a program of this computer: a Windows image of
// 32 or 64 bits. A text file, a truncated copy or a 16-bit program is not.
static bool StartableProgram(const char* path)
{
    DWORD type = 0;
    return GetBinaryTypeA(path, &type) && (type == SCS_32BIT_BINARY || type == SCS_64BIT_BINARY);
}

void PathTooLong(const char* folder, const char* fileName, char* errorText)
{
    kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                           "The path of \"%s\" in the folder %s is longer than %d characters.",
                           fileName, folder, KEL_PATH_SIZE - 1);
}

InstallOutcome CheckBeforeRemoval(const char* ownFolder, const char* packageName,
                                  char* packagePath, char* toolPath, char* errorText)
{
    InstallOutcome outcome = INSTALL_DONE;
    const char* file = packageName;
    if (!MakePathInFolder(ownFolder, packageName, packagePath))
        outcome = INSTALL_PATH_TOO_LONG;
    else if (!FileThere(packagePath))
        outcome = INSTALL_PACKAGE_MISSING;
    else if (!kelModules::IsInstallerPackage(packagePath))
        outcome = INSTALL_NOT_A_PACKAGE;
    else
    {
        file = TOOL_NAME;
        if (!MakePathInFolder(ownFolder, TOOL_NAME, toolPath))
            outcome = INSTALL_PATH_TOO_LONG;
        else if (!FileThere(toolPath))
            outcome = INSTALL_TOOL_MISSING;
        else if (!StartableProgram(toolPath))
            outcome = INSTALL_TOOL_NOT_A_PROGRAM;
    }
    if (outcome == INSTALL_PATH_TOO_LONG)
        PathTooLong(ownFolder, file, errorText);
    else if (outcome == INSTALL_PACKAGE_MISSING || outcome == INSTALL_TOOL_MISSING)
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "\"%s\" is missing from the folder %s; nothing was removed.", file,
                               ownFolder);
    else if (outcome == INSTALL_NOT_A_PACKAGE)
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "\"%s\" in the folder %s is not a Windows Installer package; "
                               "nothing was removed.",
                               file, ownFolder);
    else if (outcome == INSTALL_TOOL_NOT_A_PROGRAM)
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "\"%s\" in the folder %s is not a program Windows can start; "
                               "nothing was removed.",
                               file, ownFolder);
    return outcome;
}
