#include "kelFiles.h"

#include "kelStrings.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

void kelFiles::FormatLogTimeStamp(const SYSTEMTIME* time, char* stamp)
{
    if (time == NULL || stamp == NULL)
        return;
    char piece[KEL_SHORT_SIZE];
    char clock[9];
    kelStrings::CopyText(stamp, KEL_TEXT_SIZE, "[");
    kelStrings::IntToDecimal(time->wYear, piece);
    if (!kelStrings::AppendText(stamp, KEL_TEXT_SIZE, piece) ||
        !kelStrings::AppendText(stamp, KEL_TEXT_SIZE, "-"))
        return;
    kelStrings::IntToDecimal(time->wMonth, piece);
    if (!kelStrings::AppendText(stamp, KEL_TEXT_SIZE, piece) ||
        !kelStrings::AppendText(stamp, KEL_TEXT_SIZE, "-"))
        return;
    kelStrings::IntToDecimal(time->wDay, piece);
    if (!kelStrings::AppendText(stamp, KEL_TEXT_SIZE, piece) ||
        !kelStrings::AppendText(stamp, KEL_TEXT_SIZE, " "))
        return;
    kelStrings::FormatText(clock, sizeof clock, "%02d:%02d:%02d", time->wHour, time->wMinute,
                           time->wSecond);
    if (!kelStrings::AppendText(stamp, KEL_TEXT_SIZE, clock))
        return;
    kelStrings::AppendText(stamp, KEL_TEXT_SIZE, "] ");
}

void kelFiles::GetLogTimeStamp(char* stamp)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FormatLogTimeStamp(&now, stamp);
}

void kelFiles::WriteLog(const char* message, const char* logPath, bool flag)
{
    if (!flag || message == NULL || logPath == NULL)
        return;
    char line[KEL_TEXT_SIZE];
    GetLogTimeStamp(line);
    // A line that does not fit is dropped whole rather than cut.
    if (!kelStrings::AppendText(line, sizeof line, message))
        return;
    FILE* file = fopen(logPath, "atc");
    if (file == NULL)
        return;
    fputs(line, file);
    fputs("\n", file);
    fflush(file);
    fclose(file);
}

void kelFiles::CreatePath(const char* path)
{
    int length = kelStrings::TextLength(path, KEL_PATH_SIZE);
    if (length <= 0)
        return;
    char folder[KEL_PATH_SIZE];
    // Each prefix that ends in a backslash is a folder; what follows the last one
    // is a file name and is never created. Failures (roots, existing folders) are
    // expected and ignored.
    for (int i = 0; i < length; ++i)
    {
        if (path[i] != '\\')
            continue;
        memcpy(folder, path, (size_t)i + 1);
        folder[i + 1] = '\0';
        CreateDirectoryA(folder, NULL);
    }
}

bool kelFiles::AppendToFile(const char* filePath, const char* text)
{
    if (filePath == NULL || text == NULL)
        return false;
    CreatePath(filePath);
    FILE* file = fopen(filePath, "at");
    if (file == NULL)
        return false;
    fputs(text, file);
    fclose(file);
    return true;
}

int kelFiles::WriteTextFile(const char* filePath, const char* text)
{
    if (filePath == NULL || text == NULL)
        return EINVAL;
    CreatePath(filePath);
    FILE* file = fopen(filePath, "wt");
    if (file == NULL)
        return errno;
    fputs(text, file);
    return fclose(file);
}
