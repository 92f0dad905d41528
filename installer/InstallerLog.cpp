#include "InstallerLog.h"

#include "kelFiles.h"
#include "kelStrings.h"

void OpenInstallerLog(char* logPath, bool administrator)
{
    if (logPath == NULL || logPath[0] == '\0')
        return;
    if (!kelFiles::CreateLogFolder(logPath, administrator))
    {
        logPath[0] = '\0';
        return;
    }
    char chosen[KEL_PATH_SIZE] = "";
    int taken = kelFiles::ChooseLogFile(logPath, chosen);
    if (taken <= 0)
        return;
    char message[KEL_TEXT_SIZE];
    if (kelStrings::FormatText(message, sizeof message,
                               "The log file %s is in use by another program; this run is logged "
                               "in this file instead.",
                               logPath))
        kelFiles::WriteLog(message, chosen, true);
    kelStrings::CopyText(logPath, KEL_PATH_SIZE, chosen);
}
