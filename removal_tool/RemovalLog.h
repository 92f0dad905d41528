#ifndef REMOVAL_LOG_H
#define REMOVAL_LOG_H

#include "kelFiles.h"

// Where a removal run logs: "<common application data>\Kelmorra\Logs\" (Windows need not
// live on C:) and the file names made from the display name.

// "<safe name>_uninstall.log" and Windows Installer's "<safe name>_uninstall_msi.log" in
// the log folder, each into 260 characters. The safe name is MakeLogFileName's, with every
// blank or dot at its end replaced by "_" (Windows would drop them from a name), and
// shortened, at a character's boundary, as far as the longer of the two paths needs: a
// path is never ended by a cut, so it cannot name another file. False, with both paths
// empty, when the folder cannot be had or leaves no room for a name.
bool MakeRemovalLogPaths(const char* displayName, char* logPath, char* installerLogPath);

// Makes the log's folder for a run with administrator rights (a run without makes none
// and keeps no log: logPath is emptied) and takes the file the run logs to into logPath:
// when another program holds the log, a second file beside it, whose first line says why.
void OpenRemovalLog(char* logPath, bool administrator);

// The run's log stays open from its first line to the run's end: every line of the run,
// whichever part of drovlet writes it, goes through it, so it is opened, and its links
// checked, once. RunRemoval lets it go at its end.
HeldLog& RemovalRunLog();
void Log(const char* logPath, const char* message);
// Lines of one moment, in this order, flushed to disk together; a null one is left out.
void Log(const char* logPath, const char* first, const char* second, const char* third = NULL);

// The safe name of a display name cut to at most length bytes, its end made safe as
// above, into 260 characters.
void MakeShortLogName(const char* displayName, int length, char* fileName);

#endif
