#ifndef REMOVAL_RUN_H
#define REMOVAL_RUN_H

// The package-removal run: finds a product by display name and removes it
// through Windows Installer. Returns the process exit code. commandLineExact false
// says that the command line lost characters the code page cannot hold: the run
// then removes nothing.
int RunRemoval(const char* commandLine, bool commandLineExact = true);

// The Uninstall-entry test of FindMsiProductCode: a display name that matches, and an
// UninstallString that holds "{".
bool WindowsInstallerEntry(const char* entryPath, const char* displayName, const char* name,
                           bool exactMatch, bool view64);

// Like kelReg::FindProductCode, but only entries whose UninstallString holds "{",
// that is Windows Installer products.
void FindMsiProductCode(const char* name, char* result, bool exactMatch, bool view64);

// The log file's name part for a display name: characters that would lead out of
// the log folder or are not allowed in a file name become "_", into 260 characters.
void MakeLogFileName(const char* displayName, char* fileName);

#endif
