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

    // Program launching. Paths, command lines and folders hold at most 259 characters
    // (4095 for RunProgramForExitCode's command line); argument texts that are null or
    // longer count as empty. errorText is a caller's buffer of 2048 characters that
    // receives "Unable to run the program: <text> Error Message: <system text>" when
    // the start fails. No handle outlives a call.
    static bool RunProgramElevated(const char* programPath, const char* arguments, bool wait,
                                   int showCommand, char* errorText);
    static bool RunProgram(const char* commandLine, bool wait, char* errorText);
    static bool RunProgramHidden(const char* commandLine, bool wait, char* errorText);
    static bool RunProgramInFolder(const char* commandLine, const char* folder, bool wait,
                                   char* errorText);
    static bool RunProgramForExitCode(const char* commandLine, char* errorText,
                                      DWORD* exitCode);
    static bool RunProgramWithArgs(const char* programPath, const char* arguments, bool wait,
                                   char* errorText);
    static bool RunProgramWithArgsHidden(const char* programPath, const char* arguments,
                                         bool wait, char* errorText);
    // Opens a file with the program associated with it; never waits. On failure the
    // error text is the system's message alone.
    static bool ShellOpen(const char* path, char* errorText);

    // True for an existing file, or for a pattern matching at least one file; false for
    // folders and for paths of 260 characters or more.
    static bool FileExists(const char* path);
    // The whole text file, lines ending in a line feed, cut at 4096 characters; empty
    // when the file cannot be opened (also while another program holds it for writing).
    static void ReadTextFile(const char* path, char* text);
};

#endif
