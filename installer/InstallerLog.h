#ifndef INSTALLER_LOG_H
#define INSTALLER_LOG_H

#include "kelFiles.h"

// Makes the installer's log folder for a run with administrator rights (one without makes
// none and keeps no log: logPath is emptied) and takes the file the run logs to into
// logPath (260 characters): when another program holds the log, a second file beside it
// ("VorlixInstaller.2.log"), whose first line says why.
void OpenInstallerLog(char* logPath, bool administrator);

// The run's log stays open from its first line to the run's end: every line of the run,
// whichever part of the installer writes it, goes through it, so it is opened, and its
// links checked, once. RunInstaller lets it go at its end.
HeldLog& InstallerRunLog();
void Log(const char* logPath, const char* message);
// Lines of one moment, in this order, flushed to disk together; a null one is left out.
void Log(const char* logPath, const char* first, const char* second, const char* third = NULL);

#endif
