#include "kelFiles.h"

#include "kelStrings.h"

#include <shellapi.h>

#include <errno.h>
#include <share.h>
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

namespace
{
// Each launch owns wide copies of its texts; 4095 ANSI characters and the
// terminator never need more than this many wide characters.
enum { LAUNCH_WIDE_SIZE = 4096 };

// Converts a text whose terminator lies within bound bytes, terminator included.
// False (wide left empty) for a null, over-long or unconvertible text.
bool ToWide(const char* text, size_t bound, WCHAR* wide)
{
    wide[0] = L'\0';
    if (kelStrings::TextLength(text, bound) < 0)
        return false;
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, LAUNCH_WIDE_SIZE) == 0)
    {
        wide[0] = L'\0';
        return false;
    }
    return true;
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
                                  int showCommand, char* errorText)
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

bool kelFiles::RunProgram(const char* commandLine, bool wait, char* errorText)
{
    return RunCommandLine(commandLine, true, SW_SHOWNORMAL, wait, errorText);
}

bool kelFiles::RunProgramHidden(const char* commandLine, bool wait, char* errorText)
{
    return RunCommandLine(commandLine, true, SW_HIDE, wait, errorText);
}

bool kelFiles::RunProgramInFolder(const char* commandLine, const char* folder, bool wait,
                                  char* errorText)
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

bool kelFiles::RunProgramForExitCode(const char* commandLine, char* errorText, DWORD* exitCode)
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
                                  char* errorText)
{
    return RunWithArgs(programPath, arguments, SW_SHOWNORMAL, wait, errorText);
}

bool kelFiles::RunProgramWithArgsHidden(const char* programPath, const char* arguments,
                                        bool wait, char* errorText)
{
    return RunWithArgs(programPath, arguments, SW_HIDE, wait, errorText);
}

bool kelFiles::ShellOpen(const char* path, char* errorText)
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
    if (path == NULL || kelStrings::TextLength(path, KEL_PATH_SIZE) < 0)
        return false;
    wchar_t widePath[KEL_PATH_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, KEL_PATH_SIZE) == 0)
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

void kelFiles::ReadTextFile(const char* path, char* text)
{
    if (text == NULL)
        return;
    text[0] = '\0';
    if (path == NULL)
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

// Digests, signatures, special folders and free space.
#include <direct.h>
#include <shlobj.h>
#include <softpub.h>
#include <versionhelpers.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace
{
// Digests are read in blocks of this size; a failure text takes at most this many bytes.
enum { HASH_BLOCK_SIZE = 1024, HASH_ERROR_SIZE = 1024, SHA1_SIZE = 20 };
// The wide path a signature check converts its UTF-8 path into. No UTF-8 text of three
// times as many bytes (terminator included) can fit it, so nothing beyond that is read.
enum { SIGNATURE_PATH_SIZE = 520, SIGNATURE_PATH_BYTES = 3 * SIGNATURE_PATH_SIZE };

// "<call> failed: <code>\n", the code as the signed number GetLastError gave.
void WriteHashFailure(char* errorText, const char* call, DWORD code)
{
    kelStrings::FormatText(errorText, HASH_ERROR_SIZE, "%s failed: %d\n", call, (int)code);
}

// Feeds the file to the hash up to its end; false with the failure text on the first
// failing read or hash step.
bool HashBlocks(HANDLE file, HCRYPTHASH hash, char* errorText)
{
    BYTE block[HASH_BLOCK_SIZE];
    for (;;)
    {
        DWORD got = 0;
        if (!ReadFile(file, block, sizeof block, &got, NULL))
        {
            WriteHashFailure(errorText, "ReadFile", GetLastError());
            return false;
        }
        if (got == 0)
            return true;
        // Only the bytes this read gave: the rest of the block still holds the last one's.
        if (!CryptHashData(hash, block, got, 0))
        {
            WriteHashFailure(errorText, "CryptHashData", GetLastError());
            return false;
        }
    }
}

// The digest's bytes as lowercase hexadecimal, appended to digest and to the standard output.
void WriteDigest(const BYTE* value, DWORD length, char* digest)
{
    static const char digits[] = "0123456789abcdef";
    for (DWORD i = 0; i < length; ++i)
    {
        char pair[3] = {digits[value[i] >> 4], digits[value[i] & 0x0F], '\0'};
        kelStrings::AppendText(digest, KEL_TEXT_SIZE, pair);
        fputs(pair, stdout);
    }
}
} // namespace

bool kelFiles::HashFile(const char* path, char* digest, char* errorText)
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
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    if (!CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
    {
        provider = 0;
        WriteHashFailure(errorText, "CryptAcquireContext", GetLastError());
    }
    else if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash))
    {
        hash = 0;
        WriteHashFailure(errorText, "CryptCreateHash", GetLastError());
    }
    else if (HashBlocks(file, hash, errorText))
    {
        BYTE value[SHA1_SIZE];
        DWORD length = sizeof value;
        if (CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0) && length <= sizeof value)
        {
            WriteDigest(value, length, digest);
            hashed = true;
        }
        else
        {
            WriteHashFailure(errorText, "CryptGetHashParam", GetLastError());
            fputs(errorText, stdout);
        }
    }
    // The hash belongs to the context: it goes first.
    if (hash != 0)
        CryptDestroyHash(hash);
    if (provider != 0)
        CryptReleaseContext(provider, 0);
    CloseHandle(file);
    return hashed;
}

bool kelFiles::IsSignatureTrusted(const char* path)
{
    if (kelStrings::TextLength(path, SIGNATURE_PATH_BYTES) < 0)
        return false;
    WCHAR widePath[SIGNATURE_PATH_SIZE];
    ZeroMemory(widePath, sizeof widePath);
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
    LONG verdict = WinVerifyTrust(NULL, &action, &data);
    // Releases the state the check kept, whatever it answered.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(NULL, &action, &data);
    return verdict == 0;
}

void kelFiles::GetDefaultUserAppData(char* folder)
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
            char narrow[KEL_TEXT_SIZE];
            if (WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow, NULL, NULL) != 0)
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

void kelFiles::GetWindowsDrive(char* drive)
{
    if (drive == NULL)
        return;
    drive[0] = '\0';
    char windows[KEL_PATH_SIZE];
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    // Zero, or the size it would need: either way the buffer holds no folder.
    if (length == 0 || length >= sizeof windows)
        return;
    drive[0] = windows[0];
    drive[1] = '\0';
}

void kelFiles::GetTempFolder(char* folder)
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

bool kelFiles::GetCurrentFolder(char* folder)
{
    if (folder == NULL)
        return false;
    char current[KEL_PATH_SIZE];
    if (_getdcwd(_getdrive(), current, sizeof current) == NULL)
        return false;
    kelStrings::CopyText(folder, KEL_PATH_SIZE, current);
    return true;
}

bool kelFiles::GetShortPath(const char* longPath, char* shortPath)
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
