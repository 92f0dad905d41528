#ifndef INSTALL_CHECKS_H
#define INSTALL_CHECKS_H

#include "InstallOutcome.h"

// Before an older Vorlix is removed, whether the new one can be installed: the package
// packageName lies in ownFolder (ending in a backslash) under a path that fits 259
// characters and opens as a Windows Installer package, and drovlet.exe lies there and
// is a program Windows can start. packagePath and toolPath (260 characters each) receive
// the two paths. INSTALL_DONE when all holds; otherwise the first check that failed, with
// errorText (2048 characters) saying what and where. Nothing is removed or installed here.
InstallOutcome CheckBeforeRemoval(const char* ownFolder, const char* packageName,
                                  char* packagePath, char* toolPath, char* errorText);

// A file of ours that cannot be named within 260 characters is reported like a failed
// installation: the run cannot go on without it. The text into 2048 characters.
void PathTooLong(const char* folder, const char* fileName, char* errorText);

#endif
