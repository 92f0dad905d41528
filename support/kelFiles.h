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

    // Digests and signatures: checks of a file before it is trusted.
    // The SHA-1 digest of a file's bytes as 40 lowercase hexadecimal digits into digest
    // (4096 characters), also written to the standard output. errorText (2048 characters)
    // is emptied and receives at most one failure text of up to 1023 characters; the digest
    // stays empty on failure. A null argument or a path of 260 characters or more gives
    // false with nothing written.
    static bool HashFile(const char* path, char* digest, char* errorText);
    // True when Windows accepts the file's Authenticode signature. The path is UTF-8 and must
    // fit 520 UTF-16 characters; revocation is not checked.
    static bool IsSignatureTrusted(const char* path);

    // Places on this computer, each into a caller's buffer of 260 characters (the drive
    // letter into at least 2). A failure gives the empty text or false, never a half-filled
    // buffer.
    // The Default User profile's local application-data folder (its default place).
    static void GetDefaultUserAppData(char* folder);
    // The Windows folder's drive letter alone, without colon.
    static void GetWindowsDrive(char* drive);
    // The temporary-files folder with its trailing backslash.
    static void GetTempFolder(char* folder);
    static bool GetCurrentFolder(char* folder);
    // The 8.3 form of an existing path; false when it does not exist or does not fit.
    // A long path of 260 characters or more gives false with nothing written.
    static bool GetShortPath(const char* longPath, char* shortPath);
    // True when more than megabytes (of 1,000,000 bytes; of 2^20 bytes where Windows lacks
    // GetDiskFreeSpaceExA) are free to the caller on the drive of rootPath. A negative
    // figure is never exceeded.
    static bool HasFreeSpace(const char* rootPath, int megabytes);
};

#endif
