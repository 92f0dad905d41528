#ifndef INSTALLER_LOG_H
#define INSTALLER_LOG_H

// Makes the installer's log folder for a run with administrator rights (one without makes
// none and keeps no log: logPath is emptied) and takes the file the run logs to into
// logPath (260 characters): when another program holds the log, a second file beside it
// ("VorlixInstaller.2.log"), whose first line says why.
void OpenInstallerLog(char* logPath, bool administrator);

#endif
