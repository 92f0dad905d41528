#include "kelFiles.h"

#include "kelLibraries.h"
#include "kelStrings.h"
#include "kelPlatform.h"

#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <versionhelpers.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <direct.h>
#include <errno.h>
#include <share.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void kelFiles::FormatLogTimeStamp(const SYSTEMTIME* time,
                                  kelOut<Needs_FormatLogTimeStamp_stamp> stamp)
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

void kelFiles::GetLogTimeStamp(kelOut<Needs_GetLogTimeStamp_stamp> stamp)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FormatLogTimeStamp(&now, stamp);
}

namespace
{
// A path of at most 259 characters has fewer folders than this.
enum { MAX_PATH_FOLDERS = KEL_PATH_SIZE / 2 };

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the folders of a path begin that OpenLogFile checks: behind a drive root
// ("C:\"), a share ("\\server\share\") or a leading separator; 0 for a relative path.
int RootLength(const char* path, int length)
{
    if (length >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    {
        int separators = 2;
        int i = 2;
        while (i < length && separators < 4)
            if (IsSeparator(path[i++]))
                ++separators;
        return i;
    }
    return length >= 1 && IsSeparator(path[0]) ? 1 : 0;
}

enum LinkCheck { OWN_NAME, LINK, UNKNOWN };

// Whether an open file or folder is reached through a link. A reparse point shows by its
// handle (opened with FILE_FLAG_OPEN_REPARSE_POINT) or by its name: Wine shows a folder
// link only by the name and opens the folder it leads to. A file with more than one name
// is a hard link, whose writes would land in the other names too. The name cannot change
// under the check, since the handle does not share deletion.
LinkCheck CheckLink(HANDLE handle, const char* name, bool folder)
{
    // Not GetFileInformationByHandle: it also asks for the volume's serial number, which
    // Wine takes half a millisecond to give.
    // A folder's count of names tells nothing, so it is not asked for.
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        (!folder &&
         !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)))
        return UNKNOWN;
    DWORD named = GetFileAttributesA(name);
    if (named == INVALID_FILE_ATTRIBUTES)
        return UNKNOWN;
    if (((basic.FileAttributes | named) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return LINK;
    if (!folder && standard.NumberOfLinks > 1)
        return LINK;
    return OWN_NAME;
}

// The folders of a log's path, each held open while the log is opened so that none can
// be renamed or removed and replaced by a link meanwhile.
struct HeldFolders
{
    const char* path;
    HANDLE handles[MAX_PATH_FOLDERS];
    int lengths[MAX_PATH_FOLDERS]; // each folder's name is this much of the path
    int count;
};

// The name of the held folder at index, into KEL_PATH_SIZE characters.
const char* FolderName(const HeldFolders* folders, int index, char* name)
{
    int length = folders->lengths[index];
    memcpy(name, folders->path, (size_t)length);
    name[length] = '\0';
    return name;
}

void ReleaseFolders(HeldFolders* folders)
{
    for (int i = 0; i < folders->count; ++i)
        CloseHandle(folders->handles[i]);
    folders->count = 0;
}

// True when every folder below the root is there and none is a link; the ones opened
// stay held either way until ReleaseFolders.
bool HoldFolders(const char* path, int length, HeldFolders* folders)
{
    folders->path = path;
    folders->count = 0;
    char name[KEL_PATH_SIZE];
    int start = RootLength(path, length);
    for (int i = start; i < length; ++i)
    {
        // A folder's name ends at a separator; an empty one ("\\") names no new folder.
        if (!IsSeparator(path[i]) || i == start || IsSeparator(path[i - 1]))
            continue;
        folders->lengths[folders->count] = i;
        FolderName(folders, folders->count, name);
        HANDLE folder = CreateFileA(name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    NULL);
        if (folder == INVALID_HANDLE_VALUE)
            return false;
        folders->handles[folders->count++] = folder;
        if (CheckLink(folder, name, true) != OWN_NAME)
            return false;
    }
    return true;
}

bool FoldersStillOwn(const HeldFolders* folders)
{
    char name[KEL_PATH_SIZE];
    for (int i = 0; i < folders->count; ++i)
        if (CheckLink(folders->handles[i], FolderName(folders, i, name), true) != OWN_NAME)
            return false;
    return true;
}

HANDLE OpenForAppending(const char* path, DWORD disposition)
{
    // Appending only: every write lands at the file's end, as the "a" mode of the C
    // library gives it; shared as the C library shares, but never for deletion.
    return CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}
} // namespace

HANDLE kelFiles::OpenLogFile(const char* logPath)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    int length = kelStrings::TextLength(logPath, KEL_PATH_SIZE);
    if (length <= 0)
        return file;
    HeldFolders folders;
    if (HoldFolders(logPath, length, &folders))
    {
        file = OpenForAppending(logPath, OPEN_ALWAYS);
        LinkCheck check = CheckLink(file, logPath, false);
        if (check == LINK)
        {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
            // Only the link's own name goes. A new file, never an existing one, takes its
            // place: a link planted again in between makes the creation fail.
            if (DeleteFileA(logPath))
            {
                file = OpenForAppending(logPath, CREATE_NEW);
                check = CheckLink(file, logPath, false);
            }
        }
        // A folder made a link while the file was opened would have led the open elsewhere.
        if (file != INVALID_HANDLE_VALUE && (check != OWN_NAME || !FoldersStillOwn(&folders)))
        {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
    }
    ReleaseFolders(&folders);
    return file;
}

void HeldLog::Close()
{
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    path[0] = '\0';
}

namespace
{
// Room for a stamped line of 4095 characters once in UTF-8 (up to three bytes for each
// character of the process code page), then in the bytes a text-mode write gives.
enum { LOG_UTF8_BYTES = 3 * KEL_TEXT_SIZE, LOG_LINE_BYTES = 2 * LOG_UTF8_BYTES + 2 };

// The stamped line's bytes, each line feed (the closing one too) after a carriage return;
// false, with nothing to write, when stamp and message do not fit 4096 characters: such a
// line is dropped whole rather than cut.
bool MakeLogLine(const char* message, char* bytes, DWORD* count)
{
    char line[KEL_TEXT_SIZE];
    kelFiles::GetLogTimeStamp(line);
    if (!kelStrings::AppendText(line, sizeof line, message))
        return false;
    // Logs are UTF-8 whatever the process code page. A line that does not convert (not
    // well formed in the code page) is written as it is.
    char utf8[LOG_UTF8_BYTES];
    const char* text = line;
    if (GetACP() != CP_UTF8)
    {
        wchar_t wide[KEL_TEXT_SIZE];
        if (kelStrings::ToWide(line, sizeof line, wide, KEL_TEXT_SIZE) &&
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL) != 0)
            text = utf8;
    }
    *count = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == '\n')
            bytes[(*count)++] = '\r';
        bytes[(*count)++] = *c;
    }
    bytes[(*count)++] = '\r';
    bytes[(*count)++] = '\n';
    return true;
}

// Takes log as the held log of logPath: a log held for another path goes first, since
// its handle would put this one's lines there; one that is not open yet is opened. True
// when log then holds logPath open.
bool HoldLogFor(const char* logPath, HeldLog& log)
{
    if (log.file != INVALID_HANDLE_VALUE && strcmp(log.path, logPath) != 0)
        log.Close();
    if (log.file == INVALID_HANDLE_VALUE &&
        kelStrings::CopyText(log.path, sizeof log.path, logPath))
        log.file = kelFiles::OpenLogFile(logPath);
    return log.file != INVALID_HANDLE_VALUE;
}
} // namespace

void kelFiles::WriteLog(const char* message, const char* logPath, bool flag)
{
    char bytes[LOG_LINE_BYTES];
    DWORD count = 0;
    if (!flag || message == NULL || logPath == NULL || !MakeLogLine(message, bytes, &count))
        return;
    HANDLE file = OpenLogFile(logPath);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Each line is on the disk before the call that writes it returns.
    DWORD written = 0;
    if (WriteFile(file, bytes, count, &written, NULL))
        FlushFileBuffers(file);
    CloseHandle(file);
}

void kelFiles::WriteLogHeld(const char* message, const char* logPath, HeldLog& log)
{
    WriteLogHeld(&message, 1, logPath, log);
}

void kelFiles::WriteLogHeld(const char* const* messages, int count, const char* logPath,
                            HeldLog& log)
{
    if (messages == NULL || count <= 0 || logPath == NULL)
        return;
    bool opened = false;
    bool wrote = false;
    char bytes[LOG_LINE_BYTES];
    for (int i = 0; i < count; ++i)
    {
        DWORD length = 0;
        if (messages[i] == NULL || !MakeLogLine(messages[i], bytes, &length))
            continue;
        // Opened for the first line that is written, as a single line opens it.
        if (!opened && !HoldLogFor(logPath, log))
            return;
        opened = true;
        DWORD written = 0;
        if (WriteFile(log.file, bytes, length, &written, NULL))
            wrote = true;
    }
    // The lines of one call go to the disk together: one flush, not one for each.
    if (wrote)
        FlushFileBuffers(log.file);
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

const char* kelFiles::LogFolderAccess()
{
    // Protected (P): nothing inherited. Full control for SYSTEM and Administrators, read
    // and list for Users, each for the folder, its subfolders and files (OICI).
    return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
}

namespace
{
// Whether a folder (not a file) lies at path.
bool FolderAt(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
} // namespace

bool kelFiles::CreateLogFolder(const char* logPath, bool administrator)
{
    int length = kelStrings::TextLength(logPath, KEL_PATH_SIZE);
    if (length <= 0 || !administrator)
        return false;
    // The log's folder, the path up to its last backslash. One that is there keeps its own
    // list, and so do the ones above it: most runs find it and need not ask for any.
    char folder[KEL_PATH_SIZE];
    const char* last = strrchr(logPath, '\\');
    if (last != NULL)
    {
        size_t used = (size_t)(last - logPath) + 1;
        memcpy(folder, logPath, used);
        folder[used] = '\0';
        if (FolderAt(folder))
            return true;
    }
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(LogFolderAccess(), SDDL_REVISION_1,
                                                              &descriptor, NULL))
        return false;
    SECURITY_ATTRIBUTES security;
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = FALSE;
    bool exists = false;
    for (int i = 0; i < length; ++i)
    {
        if (logPath[i] != '\\')
            continue;
        memcpy(folder, logPath, (size_t)i + 1);
        folder[i + 1] = '\0';
        // Folders that are there keep their own list; only the new ones get ours.
        exists = CreateDirectoryA(folder, &security) || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    LocalFree(descriptor);
    // The loop ends on the log's own folder.
    return exists && FolderAt(folder);
}

namespace
{
// ChooseLogFile's choice, with the file it chose left open: INVALID_HANDLE_VALUE (and -1)
// when none could be had. chosenPath holds KEL_PATH_SIZE characters.
HANDLE OpenChosenLog(const char* logPath, char* chosenPath, int* taken)
{
    *taken = -1;
    chosenPath[0] = '\0';
    int length = kelStrings::TextLength(logPath, KEL_PATH_SIZE);
    if (length <= 0)
        return INVALID_HANDLE_VALUE;
    HANDLE file = kelFiles::OpenLogFile(logPath);
    if (file != INVALID_HANDLE_VALUE)
    {
        kelStrings::CopyText(chosenPath, KEL_PATH_SIZE, logPath);
        *taken = 0;
        return file;
    }
    // Only a log another program holds has a second file; one that cannot be had for
    // any other reason (a link, a folder nobody may write) keeps none.
    HANDLE probe = CreateFileA(logPath, FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    bool held = probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (probe != INVALID_HANDLE_VALUE)
        CloseHandle(probe);
    if (!held)
        return INVALID_HANDLE_VALUE;
    // The extension is what follows the last dot of the file's own name.
    int extension = length;
    for (int i = length - 1; i >= 0 && logPath[i] != '\\'; --i)
    {
        if (logPath[i] == '.')
        {
            extension = i;
            break;
        }
    }
    char candidate[KEL_PATH_SIZE];
    for (int number = 2; number <= 9; ++number)
    {
        if (!kelStrings::FormatText(candidate, sizeof candidate, "%.*s.%d%s", extension, logPath,
                                    number, logPath + extension))
            break;
        file = kelFiles::OpenLogFile(candidate);
        if (file != INVALID_HANDLE_VALUE)
        {
            kelStrings::CopyText(chosenPath, KEL_PATH_SIZE, candidate);
            *taken = number;
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}
} // namespace

int kelFiles::ChooseLogFile(const char* logPath, kelOut<Needs_ChooseLogFile_chosenPath> chosenPath)
{
    if (chosenPath == NULL)
        return -1;
    int taken = -1;
    HANDLE file = OpenChosenLog(logPath, chosenPath, &taken);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return taken;
}

int kelFiles::OpenRunLog(kelOut<Needs_OpenRunLog_logPath> logPath, bool administrator,
                         kelOut<Needs_OpenRunLog_heldPath> heldPath)
{
    HeldLog log;
    return OpenRunLog(logPath, administrator, heldPath, log);
}

int kelFiles::OpenRunLog(kelOut<Needs_OpenRunLog_logPath> logPath, bool administrator,
                         kelOut<Needs_OpenRunLog_heldPath> heldPath, HeldLog& log)
{
    if (logPath == NULL || heldPath == NULL)
        return -1;
    heldPath[0] = '\0';
    log.Close();
    if (!CreateLogFolder(logPath, administrator))
    {
        logPath[0] = '\0';
        return -1;
    }
    char chosen[KEL_PATH_SIZE] = "";
    int taken = -1;
    HANDLE file = OpenChosenLog(logPath, chosen, &taken);
    if (taken > 0)
    {
        kelStrings::CopyText(heldPath, KEL_PATH_SIZE, logPath);
        kelStrings::CopyText(logPath, KEL_PATH_SIZE, chosen);
    }
    // The file just opened and checked is the one the run's lines go to.
    if (file != INVALID_HANDLE_VALUE)
    {
        log.file = file;
        kelStrings::CopyText(log.path, sizeof log.path, logPath);
    }
    return taken;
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

namespace
{
// Each launch owns wide copies of its texts; 4095 ANSI characters and the
// terminator never need more than this many wide characters.
enum { LAUNCH_WIDE_SIZE = 4096 };

// Converts a text whose terminator lies within bound bytes, terminator included.
// False (wide left empty) for a null, over-long or unconvertible text.
bool ToWide(const char* text, size_t bound, WCHAR* wide)
{
    return kelStrings::ToWide(text, bound, wide, LAUNCH_WIDE_SIZE);
}

// "Unable to run the program: <named> Error Message: <system text>", cut to the
// caller's 2048 characters.
void WriteLaunchFailure(char* errorText, const char* named, const char* systemText)
{
    kelStrings::CopyText(errorText, KEL_ERROR_SIZE, "Unable to run the program: ");
    kelStrings::AppendText(errorText, KEL_ERROR_SIZE, named);
    kelStrings::AppendText(errorText, KEL_ERROR_SIZE, " Error Message: ");
    kelStrings::AppendText(errorText, KEL_ERROR_SIZE, systemText);
}

// The part the six CreateProcessW launches share, on texts already accepted and
// converted. commandLine is the launch's own writable copy.
bool StartProcess(const char* named, const WCHAR* application, WCHAR* commandLine,
                  const WCHAR* folder, bool setShow, WORD show, bool wait, char* errorText,
                  DWORD* exitCode)
{
    errorText[0] = '\0';
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (setShow)
    {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = show;
    }
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessW(application, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup,
                        &process))
    {
        // Taken before any other call can change the thread's last error.
        char systemText[KEL_ERROR_SIZE];
        kelStrings::LastErrorText(systemText);
        WriteLaunchFailure(errorText, named, systemText);
        return false;
    }
    if (wait)
    {
        WaitForSingleObject(process.hProcess, INFINITE);
        if (exitCode != NULL)
            GetExitCodeProcess(process.hProcess, exitCode);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool RunCommandLine(const char* commandLine, bool setShow, WORD show, bool wait,
                    char* errorText)
{
    if (errorText == NULL)
        return false;
    WCHAR wideCommand[LAUNCH_WIDE_SIZE];
    if (!ToWide(commandLine, KEL_PATH_SIZE, wideCommand))
        return false;
    return StartProcess(commandLine, NULL, wideCommand, NULL, setShow, show, wait, errorText,
                        NULL);
}

bool RunWithArgs(const char* programPath, const char* arguments, WORD show, bool wait,
                 char* errorText)
{
    if (errorText == NULL)
        return false;
    WCHAR wideProgram[LAUNCH_WIDE_SIZE];
    if (!ToWide(programPath, KEL_PATH_SIZE, wideProgram))
        return false;
    // The argument text alone is the started program's command line; a null or
    // over-long one is the empty text.
    WCHAR wideArguments[LAUNCH_WIDE_SIZE];
    ToWide(arguments, KEL_PATH_SIZE, wideArguments);
    return StartProcess(programPath, wideProgram, wideArguments, NULL, true, show, wait,
                        errorText, NULL);
}
} // namespace

bool kelFiles::RunProgramElevated(const char* programPath, const char* arguments, bool wait,
                                  int showCommand,
                                  kelOut<Needs_RunProgramElevated_errorText> errorText)
{
    if (errorText == NULL)
        return false;
    WCHAR wideProgram[LAUNCH_WIDE_SIZE];
    if (!ToWide(programPath, KEL_PATH_SIZE, wideProgram))
        return false;
    WCHAR wideArguments[LAUNCH_WIDE_SIZE];
    ToWide(arguments, KEL_PATH_SIZE, wideArguments);
    WCHAR noDirectory[1] = {L'\0'};

    SHELLEXECUTEINFOW execute;
    ZeroMemory(&execute, sizeof execute);
    execute.cbSize = sizeof execute;
    // Without SEE_MASK_FLAG_NO_UI the shell answers a failure with a modal error box
    // and returns only when someone closes it: a silent run would never end.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    execute.hwnd = NULL;
    execute.lpVerb = L"RunAs";
    execute.lpFile = wideProgram;
    execute.lpParameters = wideArguments;
    execute.lpDirectory = noDirectory;
    execute.nShow = showCommand;
    if (ShellExecuteExW(&execute) != TRUE)
    {
        char systemText[KEL_ERROR_SIZE];
        kelStrings::LastErrorText(systemText);
        WriteLaunchFailure(errorText, programPath, systemText);
        return false;
    }
    // The shell gives no process handle when it handed the start to a running
    // program; there is then nothing to wait for.
    if (execute.hProcess != NULL)
    {
        if (wait)
            WaitForSingleObject(execute.hProcess, INFINITE);
        CloseHandle(execute.hProcess);
    }
    return true;
}

bool kelFiles::RunProgram(const char* commandLine, bool wait,
                          kelOut<Needs_RunProgram_errorText> errorText)
{
    return RunCommandLine(commandLine, true, SW_SHOWNORMAL, wait, errorText);
}

bool kelFiles::RunProgramHidden(const char* commandLine, bool wait,
                                kelOut<Needs_RunProgramHidden_errorText> errorText)
{
    return RunCommandLine(commandLine, true, SW_HIDE, wait, errorText);
}

bool kelFiles::RunProgramInFolder(const char* commandLine, const char* folder, bool wait,
                                  kelOut<Needs_RunProgramInFolder_errorText> errorText)
{
    if (errorText == NULL)
        return false;
    WCHAR wideCommand[LAUNCH_WIDE_SIZE];
    WCHAR wideFolder[LAUNCH_WIDE_SIZE];
    if (!ToWide(commandLine, KEL_PATH_SIZE, wideCommand) ||
        !ToWide(folder, KEL_PATH_SIZE, wideFolder))
        return false;
    // No window request: the program decides for itself.
    return StartProcess(commandLine, NULL, wideCommand, wideFolder, false, 0, wait, errorText,
                        NULL);
}

bool kelFiles::RunProgramForExitCode(const char* commandLine,
                                     kelOut<Needs_RunProgramForExitCode_errorText> errorText,
                                     DWORD* exitCode)
{
    if (errorText == NULL || exitCode == NULL)
        return false;
    WCHAR wideCommand[LAUNCH_WIDE_SIZE];
    if (!ToWide(commandLine, KEL_TEXT_SIZE, wideCommand))
        return false;
    return StartProcess(commandLine, NULL, wideCommand, NULL, true, SW_HIDE, true, errorText,
                        exitCode);
}

bool kelFiles::RunProgramWithArgs(const char* programPath, const char* arguments, bool wait,
                                  kelOut<Needs_RunProgramWithArgs_errorText> errorText)
{
    return RunWithArgs(programPath, arguments, SW_SHOWNORMAL, wait, errorText);
}

bool kelFiles::RunProgramWithArgsHidden(const char* programPath, const char* arguments,
                                        bool wait,
                                        kelOut<Needs_RunProgramWithArgsHidden_errorText> errorText)
{
    return RunWithArgs(programPath, arguments, SW_HIDE, wait, errorText);
}

bool kelFiles::ShellOpen(const char* path, kelOut<Needs_ShellOpen_errorText> errorText)
{
    if (errorText == NULL)
        return false;
    WCHAR widePath[LAUNCH_WIDE_SIZE];
    if (!ToWide(path, KEL_PATH_SIZE, widePath))
        return false;
    errorText[0] = '\0';
    SHELLEXECUTEINFOW execute;
    ZeroMemory(&execute, sizeof execute);
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.hwnd = NULL;
    execute.lpVerb = L"open";
    execute.lpFile = widePath;
    execute.lpParameters = NULL;
    execute.lpDirectory = NULL;
    execute.nShow = SW_SHOW;
    if (!ShellExecuteExW(&execute))
    {
        kelStrings::LastErrorText(errorText);
        return false;
    }
    return true;
}

bool kelFiles::FileExists(const char* path)
{
    wchar_t widePath[KEL_PATH_SIZE];
    if (!kelStrings::ToWide(path, KEL_PATH_SIZE, widePath, KEL_PATH_SIZE))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widePath, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool exists = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Only a "*" pattern looks past its first match, and the walk is bounded.
    if (!exists && strchr(path, '*') != NULL)
    {
        for (int round = 0; round < 10000 && !exists; ++round)
        {
            if (!FindNextFileW(search, &found))
                break;
            exists = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }
    }
    FindClose(search);
    return exists;
}

void kelFiles::ReadTextFile(const char* path, kelOut<Needs_ReadTextFile_text> text)
{
    if (text == NULL)
        return;
    text[0] = '\0';
    if (kelStrings::TextLength(path, KEL_PATH_SIZE) < 0)
        return;
    // Read sharing only: a file that another program is still writing is not read half.
    FILE* file = _fsopen(path, "rt", _SH_DENYWR);
    if (file == NULL)
        return;
    char line[KEL_TEXT_SIZE];
    for (;;)
    {
        line[0] = '\0';
        if (fgets(line, sizeof line, file) == NULL)
            break;
        // Once the text is full the rest is cut away, but the file is read to its end.
        kelStrings::AppendText(text, KEL_TEXT_SIZE, line);
    }
    fclose(file);
}

namespace
{
// Searches look at their first match and at most this many further ones.
enum { SEARCH_ROUNDS = 10000 };

bool PathAccepted(const char* path) { return kelStrings::TextLength(path, KEL_PATH_SIZE) >= 0; }

bool WidePathAccepted(const wchar_t* path)
{
    if (path == NULL)
        return false;
    for (int i = 0; i < KEL_PATH_SIZE; ++i)
    {
        if (path[i] == L'\0')
            return true;
    }
    return false;
}

// folder, a backslash unless it ends in one, and name; false when that does not fit
// in 260 characters.
bool JoinPath(char* path, const char* folder, const char* name)
{
    if (!kelStrings::CopyText(path, KEL_PATH_SIZE, folder))
        return false;
    kelStrings::AppendBackslash(path);
    return kelStrings::AppendText(path, KEL_PATH_SIZE, name);
}

// One line of a deletion report, added only when it fits whole: a cut line would name
// a file that is not the one handled. used is the report's length, kept by the caller,
// so that a full report is not measured again for each of thousands of files.
void AppendReportLine(char* report, int* used, const char* name, bool deleted,
                      const char* failure)
{
    char line[KEL_TEXT_SIZE];
    bool whole = deleted ? kelStrings::FormatText(line, sizeof line, " %s deleted\n", name)
                         : kelStrings::FormatText(line, sizeof line,
                                                  "->%s NOT deleted-> Error: %s\n", name,
                                                  failure);
    int length = kelStrings::TextLength(line, sizeof line);
    if (!whole || length < 0 || *used + length >= KEL_TEXT_SIZE)
        return;
    memcpy(report + *used, line, (size_t)length + 1);
    *used += length;
}

// Windows refuses with ERROR_ACCESS_DENIED to delete a read-only file, and to overwrite
// one that is read-only, hidden or system. When failure is that refusal of such a file,
// its attributes are reset so that the call can be made again: true when they were. Any
// other file is left as it is, so the common case costs no attribute call at all.
bool ClearedRefusingAttributes(const char* path, DWORD failure)
{
    if (failure != ERROR_ACCESS_DENIED)
        return false;
    const DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & refusing) == 0)
        return false;
    return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != FALSE;
}

// atoi's reading of a token: blanks, a sign, digits; held within int.
int LeadingNumber(const char* token)
{
    const char* p = token;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        if (value <= 2147483648LL)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return 2147483647;
    if (value < -2147483647LL - 1)
        return -2147483647 - 1;
    return (int)value;
}

// Negative, 0 or positive as a is below, equal to or above b, field by field.
int CompareVersions(const kelFiles::VersionQuad& a, const kelFiles::VersionQuad& b)
{
    const int left[4] = {a.major, a.minor, a.build, a.revision};
    const int right[4] = {b.major, b.minor, b.build, b.revision};
    for (int i = 0; i < 4; ++i)
    {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// Seconds since 1970 UTC as Windows' local time, "Wed Jan 02 02:03:55 1980" and a line
// feed. Windows' own zone, not the runtime's reading of a TZ variable.
void FormatLocalTime(__time64_t seconds, char* text)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long secondsTo1970 = 11644473600LL;
    if (seconds < -secondsTo1970)
        return;
    unsigned long long ticks = (unsigned long long)(seconds + secondsTo1970) * 10000000ULL;
    FILETIME utcFile;
    utcFile.dwLowDateTime = (DWORD)ticks;
    utcFile.dwHighDateTime = (DWORD)(ticks >> 32);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&utcFile, &utc) ||
        !SystemTimeToTzSpecificLocalTime(NULL, &utc, &local))
        return;
    if (local.wDayOfWeek > 6 || local.wMonth < 1 || local.wMonth > 12)
        return;
    kelStrings::FormatText(text, KEL_SHORT_SIZE, "%s %s %02u %02u:%02u:%02u %u\n",
                           days[local.wDayOfWeek], months[local.wMonth - 1], local.wDay,
                           local.wHour, local.wMinute, local.wSecond, local.wYear);
}

// The folder's subfolders (folders true) or files into table from entry first on, at
// most up to entry 254; the number stored, or -1 when the folder path does not fit.
int ListEntries(const char* folder, char table[][KEL_PATH_SIZE], bool folders, int first)
{
    if (table == NULL || !PathAccepted(folder))
        return -1;
    char pattern[KEL_PATH_SIZE];
    kelStrings::CopyText(pattern, sizeof pattern, folder);
    kelStrings::AppendBackslash(pattern);
    if (!kelStrings::AppendText(pattern, sizeof pattern, "*.*"))
        return -1;
    for (int i = 0; i < KEL_PATH_TABLE_ENTRIES; ++i)
        table[i][0] = '\0';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int next = first;
    do
    {
        bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder != folders || strcmp(found.cFileName, ".") == 0 ||
            strcmp(found.cFileName, "..") == 0)
            continue;
        char path[KEL_PATH_SIZE];
        if (JoinPath(path, folder, found.cFileName))
            kelStrings::CopyText(table[next++], KEL_PATH_SIZE, path);
    } while (next < KEL_PATH_TABLE_ENTRIES && FindNextFileA(search, &found));
    FindClose(search);
    return next - first;
}

// Whether a file or a folder answers to the name (its first match, for a pattern).
bool NameTaken(const char* path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

// An entry of a path table counts as used when it holds a text of 1 to 259 characters.
bool EntryUsed(const char* entry) { return kelStrings::TextLength(entry, KEL_PATH_SIZE) >= 1; }

// One level of ListFolderTree; false once the table is full and the walk is over. used
// is the number of used entries 1 to 254, kept as entries are written rather than counted
// over the whole table again for each folder.
bool WalkFolderTree(int* nextFree, int* used, const char* folder, char table[][KEL_PATH_SIZE])
{
    // Each level's own table lives on the heap: 66 KB a level on the stack would
    // overflow it a few dozen levels down.
    char(*own)[KEL_PATH_SIZE] =
        (char(*)[KEL_PATH_SIZE])malloc((size_t)KEL_PATH_TABLE_ENTRIES * KEL_PATH_SIZE);
    if (own == NULL)
        return false;
    int count = kelFiles::ListSubfolders(folder, own);
    bool going = true;
    for (int i = 1; i <= count && going; ++i)
    {
        // Only entries 1 to 254 are the caller's to fill, whatever entry it names.
        if (*nextFree < 1 || *nextFree >= KEL_PATH_TABLE_ENTRIES)
        {
            going = false;
            break;
        }
        char* entry = table[*nextFree];
        int before = EntryUsed(entry) ? 1 : 0;
        bool copied = kelStrings::CopyText(entry, KEL_PATH_SIZE, own[i]);
        *used += (EntryUsed(entry) ? 1 : 0) - before;
        if (!copied)
            continue;
        *nextFree = *used + 1;
        going = WalkFolderTree(nextFree, used, own[i], table);
    }
    free(own);
    return going;
}
} // namespace

bool kelFiles::CopyFile(const char* sourcePath, const char* targetPath,
                        kelOut<Needs_CopyFile_errorText> errorText)
{
    if (errorText == NULL || !PathAccepted(sourcePath) || !PathAccepted(targetPath))
        return false;
    errorText[0] = '\0';
    if (CopyFileA(sourcePath, targetPath, FALSE))
        return true;
    DWORD failure = GetLastError();
    // A read-only, hidden or system target is overwritten all the same.
    if (ClearedRefusingAttributes(targetPath, failure))
    {
        if (CopyFileA(sourcePath, targetPath, FALSE))
            return true;
        failure = GetLastError();
    }
    kelStrings::ErrorCodeText(errorText, failure);
    return false;
}

void kelFiles::CopyFolderFiles(const char* sourceFolder, const char* targetFolder,
                               bool onlyNewer)
{
    if (!PathAccepted(sourceFolder) || !PathAccepted(targetFolder))
        return;
    char pattern[KEL_PATH_SIZE];
    if (!kelStrings::FormatText(pattern, sizeof pattern, "%s\\*.*", sourceFolder))
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    int round = 0;
    do
    {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char source[KEL_PATH_SIZE];
        char target[KEL_PATH_SIZE];
        if (!JoinPath(source, sourceFolder, found.cFileName) ||
            !JoinPath(target, targetFolder, found.cFileName))
            break;
        if (!onlyNewer || IsSourceNewer(source, target))
        {
            char failure[KEL_ERROR_SIZE];
            CopyFile(source, target, failure);
        }
    } while (round++ < SEARCH_ROUNDS && FindNextFileA(search, &found));
    FindClose(search);
}

bool kelFiles::DeleteFileAtRestart(const char* path,
                                   kelOut<Needs_DeleteFileAtRestart_errorText> errorText)
{
    if (errorText == NULL || !PathAccepted(path))
        return false;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    errorText[0] = '\0';
    if (MoveFileExA(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
        return true;
    kelStrings::SystemMessageText(errorText, GetLastError());
    return false;
}

bool kelFiles::DeleteFile(const char* path, kelOut<Needs_DeleteFile_errorText> errorText,
                          bool* restart)
{
    if (errorText == NULL || restart == NULL || !PathAccepted(path))
        return false;
    *restart = false;
    errorText[0] = '\0';
    if (DeleteFileA(path))
        return true;
    DWORD failure = GetLastError();
    // A read-only file is deleted all the same.
    if (ClearedRefusingAttributes(path, failure))
    {
        if (DeleteFileA(path))
            return true;
        failure = GetLastError();
    }
    // Windows schedules any name, also one that is not there; only a file that is
    // still there is left for a restart, else a restart would be asked for nothing.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
    {
        kelStrings::SystemMessageText(errorText, failure);
        return false;
    }
    *restart = DeleteFileAtRestart(path, errorText);
    return *restart;
}

bool kelFiles::DeleteFolder(const char* folder, kelOut<Needs_DeleteFolder_report> report,
                            bool* restart)
{
    if (report == NULL || restart == NULL || kelStrings::TextLength(folder, KEL_PATH_SIZE) < 0)
        return false;
    *restart = false;
    char pattern[KEL_PATH_SIZE];
    if (!kelStrings::CopyText(pattern, sizeof pattern, folder) ||
        !kelStrings::AppendText(pattern, sizeof pattern, "\\*.*"))
        return false;
    report[0] = '\0';
    // The empty text is what a failed path lookup gives; its pattern "\*.*" would
    // empty the root of the current drive. Refused with the outputs cleared, as for a
    // folder that is not there.
    if (folder[0] == '\0')
        return false;
    int reported = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // Cleared when the operation had to stop early: the folder is then left alone.
    bool whole = true;
    for (int round = 0; round <= SEARCH_ROUNDS; ++round)
    {
        // The first match is handled like every further one.
        if (round > 0 && !FindNextFileA(search, &found))
        {
            if (GetLastError() == ERROR_NO_MORE_FILES)
                break;
            // A failed step brings no new match; the old one is not handled twice.
            continue;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char path[KEL_PATH_SIZE];
        if (!JoinPath(path, folder, found.cFileName))
        {
            whole = false;
            break;
        }
        char failure[KEL_ERROR_SIZE];
        bool scheduled = false;
        bool deleted = DeleteFile(path, failure, &scheduled);
        // Once any file waits for a restart, the caller must hear of it.
        if (scheduled)
            *restart = true;
        if (!deleted && kelStrings::TextLength(failure, KEL_PATH_SIZE) < 0)
        {
            whole = false;
            break;
        }
        AppendReportLine(report, &reported, found.cFileName, deleted, failure);
    }
    FindClose(search);
    return whole && RemoveDirectoryA(folder);
}

bool kelFiles::ReplaceFileAtRestart(const char* sourcePath, const char* targetPath,
                                    kelOut<Needs_ReplaceFileAtRestart_errorText> errorText)
{
    if (errorText == NULL || !PathAccepted(sourcePath) || !PathAccepted(targetPath))
        return false;
    errorText[0] = '\0';
    char folder[KEL_PATH_SIZE];
    kelStrings::CopyText(folder, sizeof folder, targetPath);
    kelStrings::RemoveFileName(folder);
    kelStrings::AppendBackslash(folder);
    char candidate[KEL_PATH_SIZE];
    bool nameFree = false;
    for (int i = 1; i <= 999 && !nameFree; ++i)
    {
        char number[KEL_SHORT_SIZE];
        kelStrings::IntToDecimal(i, number);
        // A folder of that name takes the name as much as a file does: one search
        // answers for both.
        nameFree = kelStrings::FormatText(candidate, sizeof candidate, "%s%s-TEMP.TMP",
                                          folder, number) &&
                   !NameTaken(candidate);
    }
    if (!nameFree || !CopyFile(sourcePath, candidate, errorText))
        return false;
    if (MoveFileExA(candidate, targetPath,
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT))
        return true;
    kelStrings::LastErrorText(errorText);
    // No restart will take the copy away now.
    SetFileAttributesA(candidate, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(candidate);
    return false;
}

bool kelFiles::IsFolder(const char* path)
{
    if (!PathAccepted(path))
        return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool kelFiles::IsFolderW(const wchar_t* path)
{
    if (!WidePathAccepted(path))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace
{
// GetFileVersionText once the path is known to name a file.
int VersionOrTimeText(const char* path, char* versionText, struct _stat64* status)
{
    int result = 0;
    DWORD ignored = 0;
    DWORD size = kelLibraries::getFileVersionInfoSize(path, &ignored);
    void* block = size > 0 ? malloc(size) : NULL;
    if (block != NULL && kelLibraries::getFileVersionInfo(path, 0, size, block))
    {
        VS_FIXEDFILEINFO* fixed = NULL;
        UINT length = 0;
        if (kelLibraries::verQueryValue(block, "\\", (void**)&fixed, &length) && fixed != NULL &&
            length >= sizeof *fixed)
        {
            kelStrings::FormatText(versionText, KEL_SHORT_SIZE, "%u.%u.%u.%u",
                                   HIWORD(fixed->dwFileVersionMS),
                                   LOWORD(fixed->dwFileVersionMS),
                                   HIWORD(fixed->dwFileVersionLS),
                                   LOWORD(fixed->dwFileVersionLS));
            result = 2;
        }
    }
    if (result == 0)
    {
        // A pattern names no one file to take the time of.
        if (_stat64(path, status) == 0)
        {
            FormatLocalTime(status->st_ctime, versionText);
            result = 1;
        }
        else
        {
            memset(status, 0, sizeof *status);
        }
    }
    free(block);
    return result;
}
} // namespace

int kelFiles::GetFileVersionText(const char* path,
                                 kelOut<Needs_GetFileVersionText_versionText> versionText,
                                 struct _stat64* status)
{
    if (versionText == NULL || status == NULL || !PathAccepted(path))
        return 0;
    versionText[0] = '\0';
    if (!FileExists(path))
        return 0;
    return VersionOrTimeText(path, versionText, status);
}

bool kelFiles::IsSourceNewer(const char* sourcePath, const char* targetPath)
{
    if (!FileExists(sourcePath))
        return false;
    if (!FileExists(targetPath))
        return true;
    char sourceText[KEL_SHORT_SIZE];
    char targetText[KEL_SHORT_SIZE];
    struct _stat64 sourceStatus;
    struct _stat64 targetStatus;
    memset(&sourceStatus, 0, sizeof sourceStatus);
    memset(&targetStatus, 0, sizeof targetStatus);
    // Both are known to exist now: the texts are read without asking again.
    sourceText[0] = '\0';
    targetText[0] = '\0';
    int sourceKind = VersionOrTimeText(sourcePath, sourceText, &sourceStatus);
    if (kelStrings::TextLength(sourceText, sizeof sourceText) <= 0)
        return true;
    int targetKind = VersionOrTimeText(targetPath, targetText, &targetStatus);
    if (kelStrings::TextLength(targetText, sizeof targetText) <= 0)
        return true;
    if (sourceKind == 2 || targetKind == 2)
        return CompareVersions(ParseVersion(sourceText), ParseVersion(targetText)) > 0;
    return sourceStatus.st_mtime > targetStatus.st_mtime;
}

kelFiles::VersionQuad kelFiles::ParseVersion(const char* text)
{
    VersionQuad quad = {0, 0, 0, 0};
    int* fields[4] = {&quad.major, &quad.minor, &quad.build, &quad.revision};
    char copy[KEL_TEXT_SIZE];
    kelStrings::CopyText(copy, sizeof copy, text);
    char token[KEL_TEXT_SIZE];
    int tokenLength = 0;
    int filled = 0;
    for (const char* p = copy; *p != '\0'; ++p)
    {
        if (*p != '.' && *p != ',')
        {
            token[tokenLength++] = *p;
            continue;
        }
        token[tokenLength] = '\0';
        // From the fourth separator on, every token lands in the revision.
        *fields[filled < 4 ? filled : 3] = LeadingNumber(token);
        if (filled < 4)
            ++filled;
        tokenLength = 0;
    }
    if (filled >= 1 && filled <= 3)
    {
        token[tokenLength] = '\0';
        *fields[filled] = LeadingNumber(token);
    }
    return quad;
}

int kelFiles::ListSubfolders(const char* folder,
                             kelOut<Needs_ListSubfolders_table, char[KEL_PATH_SIZE]> table)
{
    int stored = ListEntries(folder, table, true, 1);
    return stored < 0 ? 0 : stored;
}

int kelFiles::ListFiles(const char* folder,
                        kelOut<Needs_ListFiles_table, char[KEL_PATH_SIZE]> table)
{
    int stored = ListEntries(folder, table, false, 0);
    return stored <= 0 ? -1 : stored - 1;
}

int kelFiles::ListFolderTree(int* nextFree, const char* folder,
                             kelOut<Needs_ListFolderTree_table, char[KEL_PATH_SIZE]> table)
{
    if (table == NULL)
        return 0;
    if (nextFree != NULL && PathAccepted(folder))
    {
        int used = CountListEntries(table);
        WalkFolderTree(nextFree, &used, folder, table);
    }
    return CountListEntries(table);
}

int kelFiles::CountListEntries(char table[][KEL_PATH_SIZE])
{
    if (table == NULL)
        return 0;
    int count = 0;
    for (int i = 1; i < KEL_PATH_TABLE_ENTRIES; ++i)
    {
        if (EntryUsed(table[i]))
            ++count;
    }
    return count;
}

void kelFiles::ReadTextLines(const char* path, kelOut<Needs_ReadTextLines_text> text)
{
    if (text == NULL)
        return;
    text[0] = '\0';
    if (!PathAccepted(path))
        return;
    // Read and write sharing: a log that another program is writing is read as it is.
    FILE* file = _fsopen(path, "rt", _SH_DENYNO);
    if (file == NULL)
        return;
    char line[KEL_TEXT_SIZE];
    int total = 0;
    for (;;)
    {
        line[0] = '\0';
        if (fgets(line, sizeof line, file) == NULL)
            break;
        int length = (int)strlen(line);
        if (total + length + 5 >= KEL_TEXT_SIZE)
            break;
        // Behind the text read so far, which is not measured again for each line.
        memcpy(text + total, line, (size_t)length + 1);
        total += length;
    }
    fclose(file);
}

void kelFiles::ReadTextLinesW(const wchar_t* path, kelOut<Needs_ReadTextLinesW_text, wchar_t> text)
{
    if (text == NULL)
        return;
    text[0] = L'\0';
    if (!WidePathAccepted(path))
        return;
    FILE* file = _wfsopen(path, L"rt", _SH_DENYNO);
    if (file == NULL)
        return;
    wchar_t line[KEL_TEXT_SIZE];
    int total = 0;
    for (;;)
    {
        line[0] = L'\0';
        if (fgetws(line, KEL_TEXT_SIZE, file) == NULL)
            break;
        int length = (int)wcslen(line);
        if (total + length + 5 >= KEL_TEXT_SIZE)
            break;
        // The rule above leaves room for the line and its terminator.
        memcpy(text + total, line, ((size_t)length + 1) * sizeof(wchar_t));
        total += length;
    }
    fclose(file);
}

char* kelFiles::ReadWholeFile(const char* path, int* length)
{
    if (length == NULL || !PathAccepted(path))
        return NULL;
    // The whole size, not its low 32 bits: a file of 4 GiB or more would otherwise be
    // handed over cut and called whole. The length counts the terminator as a signed
    // 32-bit number.
    unsigned long long size = GetFileSize64(path);
    if (size == 0 || size > 0x7FFFFFFEULL)
        return NULL;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    char* buffer = (char*)malloc((size_t)size + 1);
    DWORD read = 0;
    if (buffer != NULL && !ReadFile(file, buffer, (DWORD)size, &read, NULL))
    {
        free(buffer);
        buffer = NULL;
    }
    CloseHandle(file);
    if (buffer == NULL)
        return NULL;
    buffer[read] = '\0';
    *length = (int)read + 1;
    return buffer;
}

char* kelFiles::ReadFileStart(const char* path)
{
    if (!PathAccepted(path))
        return NULL;
    const DWORD startSize = 500;
    char* buffer = (char*)calloc(startSize, 1);
    if (buffer == NULL)
        return NULL;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD read = 0;
    if (file == INVALID_HANDLE_VALUE ||
        SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, buffer, startSize, &read, NULL))
    {
        free(buffer);
        buffer = NULL;
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return buffer;
}

bool kelFiles::Is64BitImage(const char* path)
{
    unsigned char* start = (unsigned char*)ReadFileStart(path);
    if (start == NULL)
        return false;
    // "PE", two zero bytes, then the machine field 0x8664 in little-endian order.
    static const unsigned char x64Header[6] = {0x50, 0x45, 0x00, 0x00, 0x64, 0x86};
    bool found = false;
    for (int offset = 0; offset + (int)sizeof x64Header <= 500 && !found; ++offset)
        found = memcmp(start + offset, x64Header, sizeof x64Header) == 0;
    free(start);
    return found;
}

unsigned long long kelFiles::GetFileSize64(const char* path)
{
    if (!PathAccepted(path))
        return 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_READONLY, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size;
    unsigned long long result = GetFileSizeEx(file, &size) ? (unsigned long long)size.QuadPart : 0;
    CloseHandle(file);
    return result;
}

namespace
{
// The low 32 bits of the size; 0 when they cannot be had or read 0xFFFFFFFF.
DWORD LowFileSize(const char* path, bool askHigh)
{
    if (!PathAccepted(path))
        return 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(file, askHigh ? &high : NULL);
    CloseHandle(file);
    return low == INVALID_FILE_SIZE ? 0 : low;
}
} // namespace

unsigned long long kelFiles::GetFileSizeLow(const char* path) { return LowFileSize(path, true); }

unsigned long kelFiles::GetFileSize32(const char* path) { return LowFileSize(path, false); }

namespace
{
// A failure text takes at most this many bytes.
enum { HASH_ERROR_SIZE = 1024, SHA1_SIZE = 20, SHA256_SIZE = 32, LARGEST_DIGEST_SIZE = SHA256_SIZE };
// Digests are read in blocks of this size: each read and each hash step costs something
// besides its bytes, and in blocks of 1 KiB a large file took half as long again as it
// must. Blocks of 64 KiB to 1 MiB measured alike. No caller sees the size. The block lives
// outside the stack; should it not be had, the file is read in blocks of 1 KiB from the
// stack instead, to the same digest.
enum { HASH_BLOCK_SIZE = 256 * 1024, HASH_SMALL_BLOCK_SIZE = 1024 };
// The wide path a signature check converts its UTF-8 path into. No UTF-8 text of three
// times as many bytes (terminator included) can fit it, so nothing beyond that is read.
enum { SIGNATURE_PATH_SIZE = 520, SIGNATURE_PATH_BYTES = 3 * SIGNATURE_PATH_SIZE };

// "<call> failed: <code>\n", the code as the signed number GetLastError gave.
void WriteHashFailure(char* errorText, const char* call, DWORD code)
{
    kelStrings::FormatText(errorText, HASH_ERROR_SIZE, "%s failed: %d\n", call, (int)code);
}

// A digester makes one digest: Start, then Add for each block, then Finish. Each step that
// fails writes "<call> failed: <code>\n" and answers false; its end lets its handles go.
// (Taken as a template's parameter: a class with virtual functions would bring the run
// time's type information into every program.)

// SHA-1 through CryptoAPI, as the digests have always been made.
class CryptoApiDigester
{
public:
    CryptoApiDigester(DWORD type, ALG_ID id)
        : providerType(type), algorithm(id), provider(0), hash(0)
    {
    }
    ~CryptoApiDigester()
    {
        // The hash belongs to the context: it goes first.
        if (hash != 0)
            CryptDestroyHash(hash);
        if (provider != 0)
            CryptReleaseContext(provider, 0);
    }
    bool Start(char* errorText)
    {
        if (!CryptAcquireContextA(&provider, NULL, NULL, providerType, CRYPT_VERIFYCONTEXT))
        {
            provider = 0;
            WriteHashFailure(errorText, "CryptAcquireContext", GetLastError());
            return false;
        }
        if (!CryptCreateHash(provider, algorithm, 0, 0, &hash))
        {
            hash = 0;
            WriteHashFailure(errorText, "CryptCreateHash", GetLastError());
            return false;
        }
        return true;
    }
    bool Add(const BYTE* bytes, DWORD count, char* errorText)
    {
        if (CryptHashData(hash, bytes, count, 0))
            return true;
        WriteHashFailure(errorText, "CryptHashData", GetLastError());
        return false;
    }
    bool Finish(BYTE* value, DWORD size, char* errorText)
    {
        DWORD length = size;
        if (CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0) && length == size)
            return true;
        WriteHashFailure(errorText, "CryptGetHashParam", GetLastError());
        return false;
    }

private:
    DWORD providerType;
    ALG_ID algorithm;
    HCRYPTPROV provider;
    HCRYPTHASH hash;
};

// SHA-256 through CNG (bcrypt.dll, Windows Vista on). A CryptoAPI context loads its
// provider's library and reads its settings first, which took a run of the installer
// 1.4 ms for a package of 10 KB; CNG's hash is at hand, and as fast on large files.
class CngDigester
{
public:
    CngDigester() : algorithm(NULL), hash(NULL) {}
    ~CngDigester()
    {
        if (hash != NULL)
            kelLibraries::bCryptDestroyHash(hash);
        if (algorithm != NULL)
            kelLibraries::bCryptCloseAlgorithmProvider(algorithm, 0);
    }
    bool Start(char* errorText)
    {
        NTSTATUS status = kelLibraries::bCryptOpenAlgorithmProvider(
            &algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0);
        if (status != 0)
        {
            algorithm = NULL;
            WriteHashFailure(errorText, "BCryptOpenAlgorithmProvider", (DWORD)status);
            return false;
        }
        status = kelLibraries::bCryptCreateHash(algorithm, &hash, NULL, 0, NULL, 0, 0);
        if (status != 0)
        {
            hash = NULL;
            WriteHashFailure(errorText, "BCryptCreateHash", (DWORD)status);
            return false;
        }
        return true;
    }
    bool Add(const BYTE* bytes, DWORD count, char* errorText)
    {
        NTSTATUS status = kelLibraries::bCryptHashData(hash, const_cast<BYTE*>(bytes), count, 0);
        if (status == 0)
            return true;
        WriteHashFailure(errorText, "BCryptHashData", (DWORD)status);
        return false;
    }
    bool Finish(BYTE* value, DWORD size, char* errorText)
    {
        NTSTATUS status = kelLibraries::bCryptFinishHash(hash, value, size, 0);
        if (status == 0)
            return true;
        WriteHashFailure(errorText, "BCryptFinishHash", (DWORD)status);
        return false;
    }

private:
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_HASH_HANDLE hash;
};

// Feeds the file to the digest up to its end; false with the failure text on the first
// failing read or hash step.
template <typename Digester> bool HashBlocks(HANDLE file, Digester& digester, char* errorText)
{
    BYTE small[HASH_SMALL_BLOCK_SIZE];
    DWORD blockSize = HASH_BLOCK_SIZE;
    BYTE* block = (BYTE*)VirtualAlloc(NULL, blockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == NULL)
    {
        block = small;
        blockSize = sizeof small;
    }
    bool hashed = false;
    for (;;)
    {
        DWORD got = 0;
        if (!ReadFile(file, block, blockSize, &got, NULL))
        {
            WriteHashFailure(errorText, "ReadFile", GetLastError());
            break;
        }
        if (got == 0)
        {
            hashed = true;
            break;
        }
        // Only the bytes this read gave: the rest of the block still holds the last one's.
        if (!digester.Add(block, got, errorText))
            break;
    }
    if (block != small)
        VirtualFree(block, 0, MEM_RELEASE);
    return hashed;
}

// The digest's bytes as lowercase hexadecimal, appended to digest and, with echo, to the
// standard output.
void WriteDigest(const BYTE* value, DWORD length, char* digest, bool echo)
{
    static const char digits[] = "0123456789abcdef";
    for (DWORD i = 0; i < length; ++i)
    {
        char pair[3] = {digits[value[i] >> 4], digits[value[i] & 0x0F], '\0'};
        kelStrings::AppendText(digest, KEL_TEXT_SIZE, pair);
        if (echo)
            fputs(pair, stdout);
    }
}

// The digest of size bytes of the file, by digester; with echo its digits, and a failure
// to get them, also go to the standard output.
template <typename Digester>
bool HashFileWith(Digester& digester, DWORD size, bool echo, const char* path, char* digest,
                  char* errorText)
{
    if (digest == NULL || errorText == NULL || kelStrings::TextLength(path, KEL_PATH_SIZE) < 0)
        return false;
    digest[0] = '\0';
    errorText[0] = '\0';
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        kelStrings::FormatText(errorText, HASH_ERROR_SIZE, "Error opening file %s\nError: %d\n",
                               path, (int)GetLastError());
        return false;
    }
    bool hashed = false;
    BYTE value[LARGEST_DIGEST_SIZE];
    if (digester.Start(errorText) && HashBlocks(file, digester, errorText))
    {
        if (digester.Finish(value, size, errorText))
        {
            WriteDigest(value, size, digest, echo);
            hashed = true;
        }
        else if (echo)
        {
            fputs(errorText, stdout);
        }
    }
    CloseHandle(file);
    return hashed;
}
} // namespace

bool kelFiles::HashFile(const char* path, kelOut<Needs_HashFile_digest> digest,
                        kelOut<Needs_HashFile_errorText> errorText)
{
    CryptoApiDigester sha1(PROV_RSA_FULL, CALG_SHA1);
    return HashFileWith(sha1, SHA1_SIZE, true, path, digest, errorText);
}

bool kelFiles::HashFileSha256(const char* path, kelOut<Needs_HashFileSha256_digest> digest,
                              kelOut<Needs_HashFileSha256_errorText> errorText)
{
    CngDigester sha256;
    return HashFileWith(sha256, SHA256_SIZE, false, path, digest, errorText);
}

bool kelFiles::IsSignatureTrusted(const char* path)
{
    if (kelStrings::TextLength(path, SIGNATURE_PATH_BYTES) < 0)
        return false;
    WCHAR widePath[SIGNATURE_PATH_SIZE];
    ZeroMemory(widePath, sizeof widePath);
    // UTF-8 whatever the process code page, as the operation has always taken its path.
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, widePath, SIGNATURE_PATH_SIZE) == 0)
        return false;

    WINTRUST_FILE_INFO fileInfo;
    ZeroMemory(&fileInfo, sizeof fileInfo);
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = widePath;
    fileInfo.hFile = NULL;
    fileInfo.pgKnownSubject = NULL;

    WINTRUST_DATA data;
    ZeroMemory(&data, sizeof data);
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG verdict = kelLibraries::winVerifyTrust(NULL, &action, &data);
    // Releases the state the check kept, whatever it answered.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    kelLibraries::winVerifyTrust(NULL, &action, &data);
    return verdict == 0;
}

void kelFiles::GetDefaultUserAppData(kelOut<Needs_GetDefaultUserAppData_folder> folder)
{
    if (folder == NULL)
        return;
    // Emptied first, so that no failure leaves the caller's buffer as it was.
    folder[0] = '\0';
    if (IsWindowsVistaOrGreater())
    {
        HMODULE shell = LoadLibraryA("Shell32.dll");
        if (shell == NULL)
            return;
        typedef HRESULT(WINAPI * KnownFolderPath)(REFGUID, DWORD, HANDLE, PWSTR*);
        KnownFolderPath knownFolderPath =
            (KnownFolderPath)(void*)GetProcAddress(shell, "SHGetKnownFolderPath");
        // FOLDERID_LocalAppData; the token -1 names the Default User profile.
        static const GUID localAppData = {
            0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
        PWSTR path = NULL;
        if (knownFolderPath != NULL &&
            SUCCEEDED(knownFolderPath(localAppData, KF_FLAG_DEFAULT_PATH, (HANDLE)-1, &path)) &&
            path != NULL)
        {
            char narrow[KEL_PATH_SIZE];
            if (kelStrings::FromWide(path, narrow, sizeof narrow))
                kelStrings::CopyText(folder, KEL_PATH_SIZE, narrow);
        }
        CoTaskMemFree(path);
        FreeLibrary(shell);
        return;
    }
    // Before Vista the Default User profile sits beside All Users.
    char common[KEL_TEXT_SIZE];
    if (SHGetSpecialFolderPathA(NULL, common, CSIDL_COMMON_APPDATA, FALSE))
    {
        kelStrings::ReplaceFirst(common, "All Users", "Default User");
        kelStrings::CopyText(folder, KEL_PATH_SIZE, common);
    }
}

void kelFiles::GetWindowsDrive(kelOut<Needs_GetWindowsDrive_drive> drive)
{
    if (drive == NULL)
        return;
    drive[0] = '\0';
    char windows[KEL_PATH_SIZE];
    if (!kelPlatform::GetWindowsFolder(windows))
        return;
    drive[0] = windows[0];
    drive[1] = '\0';
}

void kelFiles::GetTempFolder(kelOut<Needs_GetTempFolder_folder> folder)
{
    if (folder == NULL)
        return;
    folder[0] = '\0';
    char temp[KEL_PATH_SIZE];
    DWORD length = GetTempPathA(sizeof temp, temp);
    // An answer of 260 or more is the size it would need; nothing was written then.
    if (length == 0 || length >= sizeof temp)
        return;
    kelStrings::CopyText(folder, KEL_PATH_SIZE, temp);
}

bool kelFiles::GetCurrentFolder(kelOut<Needs_GetCurrentFolder_folder> folder)
{
    if (folder == NULL)
        return false;
    char current[KEL_PATH_SIZE];
    if (_getdcwd(_getdrive(), current, sizeof current) == NULL)
        return false;
    kelStrings::CopyText(folder, KEL_PATH_SIZE, current);
    return true;
}

bool kelFiles::GetShortPath(const char* longPath, kelOut<Needs_GetShortPath_shortPath> shortPath)
{
    if (shortPath == NULL || kelStrings::TextLength(longPath, KEL_PATH_SIZE) < 0)
        return false;
    shortPath[0] = '\0';
    char found[KEL_PATH_SIZE];
    DWORD length = GetShortPathNameA(longPath, found, sizeof found);
    // Zero, or the size it would need: either way the buffer holds nothing to copy.
    if (length == 0 || length >= sizeof found)
        return false;
    return kelStrings::CopyText(shortPath, KEL_PATH_SIZE, found);
}

bool kelFiles::HasFreeSpace(const char* rootPath, int megabytes)
{
    if (kelStrings::TextLength(rootPath, KEL_PATH_SIZE) < 0)
        return false;
    typedef BOOL(WINAPI * FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                       PULARGE_INTEGER);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FreeSpaceEx freeSpaceEx =
        kernel != NULL ? (FreeSpaceEx)(void*)GetProcAddress(kernel, "GetDiskFreeSpaceExA")
                       : NULL;
    unsigned long long freeMegabytes = 0;
    if (freeSpaceEx != NULL)
    {
        // The first figure is what the caller may use, after disk quotas.
        ULARGE_INTEGER available, total, totalFree;
        if (!freeSpaceEx(rootPath, &available, &total, &totalFree))
            return false;
        freeMegabytes = available.QuadPart / 1000000ULL;
    }
    else
    {
        DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
        if (!GetDiskFreeSpaceA(rootPath, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                               &totalClusters))
            return false;
        freeMegabytes =
            ((unsigned long long)sectorsPerCluster * bytesPerSector * freeClusters) >> 20;
    }
    // Widened with its sign, then compared unsigned: a negative figure is never exceeded.
    return freeMegabytes > (unsigned long long)(long long)megabytes;
}
