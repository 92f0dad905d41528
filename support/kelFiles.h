#ifndef KEL_FILES_H
#define KEL_FILES_H

#include <windows.h>

// Files and logs. Every operation is static and keeps no handle between calls.
class kelFiles
{
public:
    virtual ~kelFiles() {}

    // Appends "[Y-M-D hh:mm:ss] message" and a line break to the log, when flag is set.
    static void WriteLog(const char* message, const char* logPath, bool flag);
    // The local-time stamp that starts each log line, into 4096 characters.
    static void GetLogTimeStamp(char* stamp);
    // The same stamp for a given time.
    static void FormatLogTimeStamp(const SYSTEMTIME* time, char* stamp);
    // Creates every folder of a path up to its last backslash.
    static void CreatePath(const char* path);
    static bool AppendToFile(const char* filePath, const char* text);
    static int WriteTextFile(const char* filePath, const char* text);
};

#endif
