#ifndef KEL_FILES_H
#define KEL_FILES_H

#include <windows.h>

#include <sys/stat.h>

#include "kelStrings.h"

// The class's own CopyFile and DeleteFile take these names; Windows' are called by
// their ANSI names.
#undef CopyFile
#undef DeleteFile

// A log kept open for the lines of one run (kelFiles::WriteLogHeld), with the path it was
// opened for. Close, or the object's end, lets it go.
struct HeldLog
{
    HANDLE file;
    char path[KEL_PATH_SIZE];
    HeldLog() : file(INVALID_HANDLE_VALUE) { path[0] = '\0'; }
    ~HeldLog() { Close(); }
    void Close();

private:
    HeldLog(const HeldLog&);
    HeldLog& operator=(const HeldLog&);
};

// Lets a held log go when it goes out of scope: at a run's end, whichever way it ends.
struct HeldLogCloser
{
    explicit HeldLogCloser(HeldLog& held) : log(held) {}
    ~HeldLogCloser() { log.Close(); }

private:
    HeldLogCloser(const HeldLogCloser&);
    HeldLogCloser& operator=(const HeldLogCloser&);
    HeldLog& log;
};

// Files and logs. Every operation is static and keeps no handle between calls.
class kelFiles
{
public:
    virtual ~kelFiles() {}

    // Appends "[Y-M-D hh:mm:ss] message" and a line break to the log, when flag is set,
    // through OpenLogFile: a link at the log's name is never written through, and a log
    // that cannot be had as the program's own loses the line.
    static void WriteLog(const char* message, const char* logPath, bool flag);
    // The same line, through a log held open for a run: OpenLogFile opens it at the first
    // line and the later lines reuse the handle, whose checks hold while it is open, since
    // the name cannot be deleted or replaced under it. A line for another path lets the
    // held log go and opens that one. Each line is flushed to disk before the call
    // returns. A log that cannot be had loses the line and is tried again with the next one.
    static void WriteLogHeld(const char* message, const char* logPath, HeldLog& log);
    // Several lines of one moment (count messages) the same way, each stamped as a single
    // call stamps it, all flushed to disk together before the call returns.
    static void WriteLogHeld(const char* const* messages, int count, const char* logPath,
                             HeldLog& log);
    // Opens a log (a path of at most 259 characters) for appending, as a file of the
    // program's own: no folder of its path below the root is a symbolic link or junction,
    // and the file is neither a reparse point nor one of several hard-linked names. A link
    // at the file's name is deleted (the file it leads to keeps its data and other names)
    // and a new file is created there. Programs run elevated in folders every user may
    // write to, so a link planted there would otherwise have them append to a file of
    // the planter's choosing. The checks are made on the handle returned, which shares
    // reading and writing but not deletion, so the name cannot be swapped while it is
    // open. INVALID_HANDLE_VALUE when the log cannot be had so; the caller closes it.
    static HANDLE OpenLogFile(const char* logPath);
    // The local-time stamp that starts each log line, into 4096 characters.
    KEL_NEEDS(GetLogTimeStamp, stamp, 4096, characters);
    static void GetLogTimeStamp(kelOut<Needs_GetLogTimeStamp_stamp> stamp);
    // The same stamp for a given time.
    KEL_NEEDS(FormatLogTimeStamp, stamp, 4096, characters);
    static void FormatLogTimeStamp(const SYSTEMTIME* time,
                                   kelOut<Needs_FormatLogTimeStamp_stamp> stamp);
    // Creates every folder of a path up to its last backslash.
    static void CreatePath(const char* path);
    // The log folder's access list, in SDDL: SYSTEM and Administrators may change the
    // folder and what it holds, every other user may only read it; not inherited from
    // above, so that the parent's looser access list does not reach in.
    static const char* LogFolderAccess();
    // Creates every missing folder of a log path (up to its last backslash, at most 259
    // characters) with LogFolderAccess, so that users without administrator rights can
    // neither plant files or links there nor take the logs' names. Without administrator
    // rights nothing is created and the answer is false: such a run keeps no log. True
    // when the log's folder exists afterwards.
    static bool CreateLogFolder(const char* logPath, bool administrator);
    // The file a run logs to, into chosenPath (260 characters): logPath itself when it can
    // be opened as a log (OpenLogFile); when another program holds it, the first of
    // "<name>.2<extension>" to "<name>.9<extension>" beside it that can, which sorts with
    // it. 0 for logPath itself, 2 to 9 for the second file taken, -1 (with chosenPath
    // empty) when none can be had.
    KEL_NEEDS(ChooseLogFile, chosenPath, 260, characters);
    static int ChooseLogFile(const char* logPath,
                             kelOut<Needs_ChooseLogFile_chosenPath> chosenPath);
    // A run's log made ready at its start: CreateLogFolder, then ChooseLogFile, whose
    // choice replaces logPath (260 characters). 0 when the run logs to logPath itself;
    // the number of the second file when another program held the log, whose path then
    // goes into heldPath (260 characters, emptied first) for the run's first line; -1 when
    // the run keeps no log: without administrator rights or without its folder logPath
    // is emptied; a log that cannot be had otherwise keeps its name, and loses its lines.
    KEL_NEEDS(OpenRunLog, logPath, 260, characters);
    KEL_NEEDS(OpenRunLog, heldPath, 260, characters);
    static int OpenRunLog(kelOut<Needs_OpenRunLog_logPath> logPath, bool administrator,
                          kelOut<Needs_OpenRunLog_heldPath> heldPath);
    // The same, with the chosen file left open in log for the run's lines (WriteLogHeld),
    // instead of opened and checked a second time by the first line.
    static int OpenRunLog(kelOut<Needs_OpenRunLog_logPath> logPath, bool administrator,
                          kelOut<Needs_OpenRunLog_heldPath> heldPath, HeldLog& log);
    static bool AppendToFile(const char* filePath, const char* text);
    static int WriteTextFile(const char* filePath, const char* text);

    // Program launching. Paths, command lines and folders hold at most 259 characters
    // (4095 for RunProgramForExitCode's command line); argument texts that are null or
    // longer count as empty. errorText is a caller's buffer of 2048 characters that
    // receives "Unable to run the program: <text> Error Message: <system text>" when
    // the start fails. No handle outlives a call.
    KEL_NEEDS(RunProgramElevated, errorText, 2048, characters);
    static bool RunProgramElevated(const char* programPath, const char* arguments, bool wait,
                                   int showCommand,
                                   kelOut<Needs_RunProgramElevated_errorText> errorText);
    KEL_NEEDS(RunProgram, errorText, 2048, characters);
    static bool RunProgram(const char* commandLine, bool wait,
                           kelOut<Needs_RunProgram_errorText> errorText);
    KEL_NEEDS(RunProgramHidden, errorText, 2048, characters);
    static bool RunProgramHidden(const char* commandLine, bool wait,
                                 kelOut<Needs_RunProgramHidden_errorText> errorText);
    KEL_NEEDS(RunProgramInFolder, errorText, 2048, characters);
    static bool RunProgramInFolder(const char* commandLine, const char* folder, bool wait,
                                   kelOut<Needs_RunProgramInFolder_errorText> errorText);
    KEL_NEEDS(RunProgramForExitCode, errorText, 2048, characters);
    static bool RunProgramForExitCode(const char* commandLine,
                                      kelOut<Needs_RunProgramForExitCode_errorText> errorText,
                                      DWORD* exitCode);
    KEL_NEEDS(RunProgramWithArgs, errorText, 2048, characters);
    static bool RunProgramWithArgs(const char* programPath, const char* arguments, bool wait,
                                   kelOut<Needs_RunProgramWithArgs_errorText> errorText);
    KEL_NEEDS(RunProgramWithArgsHidden, errorText, 2048, characters);
    static bool RunProgramWithArgsHidden(const char* programPath, const char* arguments,
                                         bool wait,
                                         kelOut<Needs_RunProgramWithArgsHidden_errorText> errorText);
    // Opens a file with the program associated with it; never waits. On failure the
    // error text is the system's message alone.
    KEL_NEEDS(ShellOpen, errorText, 2048, characters);
    static bool ShellOpen(const char* path, kelOut<Needs_ShellOpen_errorText> errorText);

    // True for an existing file, or for a pattern matching at least one file; false for
    // folders and for paths of 260 characters or more.
    static bool FileExists(const char* path);
    // The whole text file, lines ending in a line feed, cut at 4095 characters (with the
    // terminator, the 4096 of text); empty when the file cannot be opened (also while
    // another program holds it for writing).
    KEL_NEEDS(ReadTextFile, text, 4096, characters);
    static void ReadTextFile(const char* path, kelOut<Needs_ReadTextFile_text> text);

    // Copies, deletions and replacements. Paths hold at most 259 characters; a null or
    // over-long path, or a null error text or flag, gives false before any output is
    // touched. errorText is a caller's buffer of 2048 characters.
    KEL_NEEDS(CopyFile, errorText, 2048, characters);
    static bool CopyFile(const char* sourcePath, const char* targetPath,
                         kelOut<Needs_CopyFile_errorText> errorText);
    // Every file of the source folder (not its subfolders) into the existing target
    // folder; with onlyNewer, only where IsSourceNewer says so.
    static void CopyFolderFiles(const char* sourceFolder, const char* targetFolder,
                                bool onlyNewer);
    // Deleted now (restart false) or, for a file in use, scheduled for deletion at the
    // next restart (restart true). A missing file gives false.
    KEL_NEEDS(DeleteFile, errorText, 2048, characters);
    static bool DeleteFile(const char* path, kelOut<Needs_DeleteFile_errorText> errorText,
                           bool* restart);
    // Scheduled for deletion at the next restart. The failure text is the system's
    // message as it comes, trailing line break included.
    KEL_NEEDS(DeleteFileAtRestart, errorText, 2048, characters);
    static bool DeleteFileAtRestart(const char* path,
                                    kelOut<Needs_DeleteFileAtRestart_errorText> errorText);
    // Deletes the folder's files (with the restart fallback), then the folder, which
    // stays when it holds subfolders or files that are still there. report, 4096
    // characters, gets one line per file; restart is set when any file could only be
    // scheduled. True when the folder itself was removed. The empty folder is refused
    // without a search, restart false and the report empty.
    KEL_NEEDS(DeleteFolder, report, 4096, characters);
    static bool DeleteFolder(const char* folder, kelOut<Needs_DeleteFolder_report> report,
                             bool* restart);
    // Copies the source to the first free "N-TEMP.TMP" (N from 1 to 999) beside the
    // target and schedules it to replace the target at the next restart.
    KEL_NEEDS(ReplaceFileAtRestart, errorText, 2048, characters);
    static bool ReplaceFileAtRestart(const char* sourcePath, const char* targetPath,
                                     kelOut<Needs_ReplaceFileAtRestart_errorText> errorText);

    // Whether the first match of the path or pattern is a folder.
    static bool IsFolder(const char* path);
    static bool IsFolderW(const wchar_t* path);

    // A file's version numbers.
    struct VersionQuad
    {
        int major;
        int minor;
        int build;
        int revision;
    };
    // 2: versionText (255 characters) holds the file version "a.b.c.d"; 1: it holds the
    // file's creation time in local time ("Wed Jan 02 02:03:55 1980" and a line feed)
    // and status is filled; 0: no such file (or a pattern), empty text.
    KEL_NEEDS(GetFileVersionText, versionText, 255, characters);
    static int GetFileVersionText(const char* path,
                                  kelOut<Needs_GetFileVersionText_versionText> versionText,
                                  struct _stat64* status);
    // Whether the source should replace the target: by version where either has one,
    // otherwise by last-modification time. A missing target always should be replaced.
    static bool IsSourceNewer(const char* sourcePath, const char* targetPath);
    // Up to four numbers separated by "." or ","; missing ones are 0.
    static VersionQuad ParseVersion(const char* text);

    // Listings into a path table of KEL_PATH_TABLE_ENTRIES entries of 260 characters;
    // an empty entry is free. ListSubfolders stores from entry 1 and returns the count;
    // ListFiles stores from entry 0 and returns the last index used, or -1.
    KEL_NEEDS(ListSubfolders, table, 255, entries);
    static int ListSubfolders(const char* folder,
                              kelOut<Needs_ListSubfolders_table, char[KEL_PATH_SIZE]> table);
    KEL_NEEDS(ListFiles, table, 255, entries);
    static int ListFiles(const char* folder,
                         kelOut<Needs_ListFiles_table, char[KEL_PATH_SIZE]> table);
    // Every folder below folder, depth first, stored from the entry *nextFree names on;
    // the table is not cleared first, and only entries 1 to 254 are ever written.
    // Returns CountListEntries of the table.
    KEL_NEEDS(ListFolderTree, table, 255, entries);
    static int ListFolderTree(int* nextFree, const char* folder,
                              kelOut<Needs_ListFolderTree_table, char[KEL_PATH_SIZE]> table);
    // The used entries among 1 to 254.
    static int CountListEntries(char table[][KEL_PATH_SIZE]);

    // File contents and sizes; paths hold at most 259 characters. Text outputs are
    // 4096 characters (wide characters for ReadTextLinesW).
    // Whole lines only, read while other programs write, at most 4090 characters.
    KEL_NEEDS(ReadTextLines, text, 4096, characters);
    static void ReadTextLines(const char* path, kelOut<Needs_ReadTextLines_text> text);
    KEL_NEEDS(ReadTextLinesW, text, 4096, characters);
    static void ReadTextLinesW(const wchar_t* path,
                               kelOut<Needs_ReadTextLinesW_text, wchar_t> text);
    // The whole file and a terminator in a new buffer the caller frees with free();
    // length is the bytes read plus one. Null for a missing, empty or unreadable file
    // and for one too large to be held in one buffer.
    static char* ReadWholeFile(const char* path, int* length);
    // The file's first 500 bytes (zeros behind a shorter file) in a new buffer the
    // caller frees with free(); null when the file cannot be read.
    static char* ReadFileStart(const char* path);
    // Whether the file is an x64 executable image (its PE header within 500 bytes).
    static bool Is64BitImage(const char* path);
    // The size; 0 also when it cannot be had. GetFileSizeLow and GetFileSize32 give
    // only the low 32 bits, and 0 for a low part of 0xFFFFFFFF.
    static unsigned long long GetFileSize64(const char* path);
    static unsigned long long GetFileSizeLow(const char* path);
    static unsigned long GetFileSize32(const char* path);

    // Digests and signatures: checks of a file before it is trusted.
    // The SHA-1 digest of a file's bytes as 40 lowercase hexadecimal digits into digest
    // (4096 characters), also written to the standard output. errorText (2048 characters)
    // is emptied and receives at most one failure text of up to 1023 characters; the digest
    // stays empty on failure. A null argument or a path of 260 characters or more gives
    // false with nothing written.
    KEL_NEEDS(HashFile, digest, 4096, characters);
    KEL_NEEDS(HashFile, errorText, 2048, characters);
    static bool HashFile(const char* path, kelOut<Needs_HashFile_digest> digest,
                         kelOut<Needs_HashFile_errorText> errorText);
    // The SHA-256 digest of a file's bytes as 64 lowercase hexadecimal digits, as sha256sum
    // prints it, with the same buffers, failure texts and rules as HashFile; nothing goes
    // to the standard output.
    KEL_NEEDS(HashFileSha256, digest, 4096, characters);
    KEL_NEEDS(HashFileSha256, errorText, 2048, characters);
    static bool HashFileSha256(const char* path, kelOut<Needs_HashFileSha256_digest> digest,
                               kelOut<Needs_HashFileSha256_errorText> errorText);
    // True when Windows accepts the file's Authenticode signature. The path is UTF-8 and must
    // fit 520 UTF-16 characters; revocation is not checked.
    static bool IsSignatureTrusted(const char* path);

    // Places on this computer, each into a caller's buffer of 260 characters (the drive
    // letter into at least 2). A failure gives the empty text or false, never a half-filled
    // buffer.
    // The Default User profile's local application-data folder (its default place).
    KEL_NEEDS(GetDefaultUserAppData, folder, 260, characters);
    static void GetDefaultUserAppData(kelOut<Needs_GetDefaultUserAppData_folder> folder);
    // The Windows folder's drive letter alone, without colon.
    KEL_NEEDS(GetWindowsDrive, drive, 2, characters);
    static void GetWindowsDrive(kelOut<Needs_GetWindowsDrive_drive> drive);
    // The temporary-files folder with its trailing backslash.
    KEL_NEEDS(GetTempFolder, folder, 260, characters);
    static void GetTempFolder(kelOut<Needs_GetTempFolder_folder> folder);
    KEL_NEEDS(GetCurrentFolder, folder, 260, characters);
    static bool GetCurrentFolder(kelOut<Needs_GetCurrentFolder_folder> folder);
    // The 8.3 form of an existing path; false when it does not exist or does not fit.
    // A long path of 260 characters or more gives false with nothing written.
    KEL_NEEDS(GetShortPath, shortPath, 260, characters);
    static bool GetShortPath(const char* longPath, kelOut<Needs_GetShortPath_shortPath> shortPath);
    // True when more than megabytes (of 1,000,000 bytes; of 2^20 bytes where Windows lacks
    // GetDiskFreeSpaceExA) are free to the caller on the drive of rootPath. A negative
    // figure is never exceeded.
    static bool HasFreeSpace(const char* rootPath, int megabytes);
};

#endif
