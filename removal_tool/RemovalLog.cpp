#include "RemovalLog.h"

#include "RemovalRun.h"

#include "kelFiles.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <windows.h>
#include <string.h>

#define LOG_FOLDER "\\Kelmorra\\Logs\\"
#define LOG_SUFFIX "_uninstall.log"
#define INSTALLER_LOG_SUFFIX "_uninstall_msi.log"

static HeldLog runLog;

HeldLog& RemovalRunLog() { return runLog; }

void Log(const char* logPath, const char* message)
{
    kelFiles::WriteLogHeld(message, logPath, runLog);
}

void Log(const char* logPath, const char* first, const char* second, const char* third)
{
    const char* lines[] = {first, second, third};
    kelFiles::WriteLogHeld(lines, 3, logPath, runLog);
}

namespace
{
// The largest length of at most limit bytes that ends on a character's boundary in the
// ANSI code page (UTF-8 where the manifest asks for it).
int CharacterBoundary(const char* text, int limit)
{
    int length = (int)strlen(text);
    if (length <= limit)
        return length;
    if (GetACP() == CP_UTF8)
    {
        // Never between a lead byte and its continuation bytes (10xxxxxx).
        int end = limit;
        while (end > 0 && ((unsigned char)text[end] & 0xC0) == 0x80)
            --end;
        return end;
    }
    int end = 0;
    while (end < limit)
    {
        int step = IsDBCSLeadByte((BYTE)text[end]) && text[end + 1] != '\0' ? 2 : 1;
        if (end + step > limit)
            break;
        end += step;
    }
    return end;
}
} // namespace

void MakeShortLogName(const char* displayName, int length, char* fileName)
{
    if (fileName == NULL)
        return;
    MakeLogFileName(displayName, fileName);
    if (length < 0)
        length = 0;
    fileName[CharacterBoundary(fileName, length)] = '\0';
    // Windows drops blanks and dots at a name's end; replaced, the name stays its own.
    for (int i = (int)strlen(fileName) - 1; i >= 0 && (fileName[i] == ' ' || fileName[i] == '.');
         --i)
        fileName[i] = '_';
}

bool MakeRemovalLogPaths(const char* displayName, char* logPath, char* installerLogPath)
{
    if (logPath == NULL || installerLogPath == NULL)
        return false;
    logPath[0] = '\0';
    installerLogPath[0] = '\0';
    char folder[KEL_PATH_SIZE] = "";
    if (!kelReg::GetSpecialFolderPath("Common AppData", folder) || folder[0] == '\0' ||
        !kelStrings::AppendText(folder, sizeof folder, LOG_FOLDER))
        return false;
    // Room for the name beside the folder and the longer suffix, terminator included.
    int room = KEL_PATH_SIZE - 1 - (int)strlen(folder) - (int)(sizeof INSTALLER_LOG_SUFFIX - 1);
    if (room < 1)
        return false;
    char fileName[KEL_PATH_SIZE];
    MakeShortLogName(displayName, room, fileName);
    if (!kelStrings::FormatText(logPath, KEL_PATH_SIZE, "%s%s" LOG_SUFFIX, folder, fileName) ||
        !kelStrings::FormatText(installerLogPath, KEL_PATH_SIZE, "%s%s" INSTALLER_LOG_SUFFIX,
                                folder, fileName))
    {
        logPath[0] = '\0';
        installerLogPath[0] = '\0';
        return false;
    }
    return true;
}

void OpenRemovalLog(char* logPath, bool administrator)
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
