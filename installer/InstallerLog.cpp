#include "InstallerLog.h"

#include "kelFiles.h"
#include "kelStrings.h"

static HeldLog runLog;

HeldLog& InstallerRunLog() { return runLog; }

void Log(const char* logPath, const char* message)
{
    kelFiles::WriteLogHeld(message, logPath, runLog);
}

void Log(const char* logPath, const char* first, const char* second, const char* third)
{
    const char* lines[] = {first, second, third};
    kelFiles::WriteLogHeld(lines, 3, logPath, runLog);
}

void OpenInstallerLog(char* logPath, bool administrator)
{
    char heldPath[KEL_PATH_SIZE] = "";
    char message[KEL_TEXT_SIZE];
    if (kelFiles::OpenRunLog(logPath, administrator, heldPath, runLog) > 0 &&
        kelStrings::FormatText(message, sizeof message,
                               "The log file %s is in use by another program; this run is logged "
                               "in this file instead.",
                               heldPath))
        Log(logPath, message);
}
