#include "kelSystem.h"

#include "kelFiles.h"
#include "kelPlatform.h"
#include "kelReg.h"
#include "kelLibraries.h"
#include "kelStrings.h"
#include "kelVersion.h"

#include <fcntl.h>
#include <io.h>
#include <iphlpapi.h>
#include <lm.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>
#include <versionhelpers.h>
#include <winnetwk.h>

namespace
{
// Whether the well-known group BUILTIN\<aliasRid> is among the token's groups.
bool TokenHasBuiltinGroup(DWORD aliasRid)
{
    HANDLE token = NULL;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
    {
        // Only a thread that does not impersonate is answered for the process.
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
    }

    HANDLE heap = GetProcessHeap();
    TOKEN_GROUPS* groups = NULL;
    DWORD size = 0;
    BOOL queried = GetTokenInformation(token, TokenGroups, NULL, 0, &size);
    if (!queried && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0)
    {
        groups = (TOKEN_GROUPS*)HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
        if (groups != NULL)
            queried = GetTokenInformation(token, TokenGroups, groups, size, &size);
    }
    CloseHandle(token);

    bool found = false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
    PSID groupSid = NULL;
    if (groups != NULL && queried &&
        AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, aliasRid, 0, 0,
                                 0, 0, 0, 0, &groupSid))
    {
        // The attributes are not looked at: a deny-only group, as in the filtered
        // token of an administrator without elevation, still means membership.
        for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
            found = EqualSid(groups->Groups[i].Sid, groupSid) != FALSE;
        FreeSid(groupSid);
    }
    if (groups != NULL)
        HeapFree(heap, 0, groups);
    return found;
}
} // namespace

bool kelSystem::IsAdmin() { return TokenHasBuiltinGroup(DOMAIN_ALIAS_RID_ADMINS); }

bool kelSystem::IsPowerUser() { return TokenHasBuiltinGroup(DOMAIN_ALIAS_RID_POWER_USERS); }

bool kelSystem::IsElevated()
{
    if (!IsWindowsVistaOrGreater())
        return true;
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation;
    elevation.TokenIsElevated = 0;
    DWORD size = 0;
    BOOL queried = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    if (!queried || size != sizeof elevation)
        return false;
    return elevation.TokenIsElevated != 0;
}

bool kelSystem::Is64BitWindows() { return kelPlatform::Is64BitWindows(); }

bool kelSystem::GetModulePath(kelOut<Needs_GetModulePath_path> path)
{
    if (path == NULL)
        return false;
    // The buffer grows until the whole path fits: a cut path would name an ancestor
    // folder. Windows' longest path is 32,767 characters.
    bool got = false;
    DWORD status = ERROR_FILENAME_EXCED_RANGE;
    for (DWORD size = KEL_PATH_SIZE; size <= 32768 && !got; size *= 2)
    {
        wchar_t* found = (wchar_t*)VirtualAlloc(NULL, size * sizeof(wchar_t), MEM_COMMIT,
                                                PAGE_READWRITE);
        if (found == NULL)
        {
            status = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        DWORD length = GetModuleFileNameW(NULL, found, size);
        if (length == 0)
        {
            status = GetLastError();
            VirtualFree(found, 0, MEM_RELEASE);
            break;
        }
        if (length < size)
        {
            got = true;
            char converted[KEL_PATH_SIZE];
            if (kelStrings::FromWide(found, converted, sizeof converted))
            {
                kelStrings::CopyText(path, KEL_PATH_SIZE, converted);
                status = ERROR_SUCCESS;
            }
            else
            {
                // Either too long for 260 bytes or holding a character the code page
                // cannot hold; a conversion without the bound tells which.
                size_t bytes = (size_t)size * 4;
                char* whole = (char*)VirtualAlloc(NULL, bytes, MEM_COMMIT, PAGE_READWRITE);
                status = whole != NULL && !kelStrings::FromWide(found, whole, bytes)
                             ? ERROR_NO_UNICODE_TRANSLATION
                             : ERROR_FILENAME_EXCED_RANGE;
                if (whole != NULL)
                    VirtualFree(whole, 0, MEM_RELEASE);
            }
        }
        VirtualFree(found, 0, MEM_RELEASE);
    }
    if (status != ERROR_SUCCESS)
    {
        path[0] = '\0';
        SetLastError(status);
        return false;
    }
    return true;
}

bool kelSystem::GetCommandLineArguments(kelOut<Needs_GetCommandLineArguments_arguments> arguments)
{
    if (arguments == NULL)
        return false;
    arguments[0] = '\0';
    const wchar_t* line = GetCommandLineW();
    if (line == NULL)
        return true;
    // The program's own name is passed over as the C runtime does for WinMain: a quoted
    // name to its closing quote, else to the first blank; then the blanks behind it.
    if (*line == L'"')
    {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        if (*line == L'"')
            ++line;
    }
    else
    {
        while (*line > L' ')
            ++line;
    }
    while (*line != L'\0' && *line <= L' ')
        ++line;
    // The searches take no text of 4096 characters or more: a longer line holds no
    // switch, as its empty text holds none.
    char* whole = (char*)VirtualAlloc(NULL, KEL_TEXT_SIZE, MEM_COMMIT, PAGE_READWRITE);
    if (whole == NULL)
        return false;
    bool exact = kelStrings::FromWideReplacing(line, whole, KEL_TEXT_SIZE);
    if (!exact && kelStrings::TextLength(whole, KEL_TEXT_SIZE) <= 0)
        exact = true; // too long: the empty text stands
    kelStrings::CopyText(arguments, KEL_TEXT_SIZE, whole);
    VirtualFree(whole, 0, MEM_RELEASE);
    return exact;
}

void kelSystem::EnablePrivilege(const char* name, bool enable)
{
    kelPlatform::EnablePrivilege(name, enable);
}

// ExitWindowsEx tells the caller whether the privilege was there.
void kelSystem::RestartComputer()
{
    EnablePrivilege("SeShutdownPrivilege", true);
    ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0);
}

BOOL kelSystem::ForceLogOff()
{
    EnablePrivilege("SeShutdownPrivilege", true);
    return ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 0);
}

namespace
{
// What SetServiceStartType and StartService ask of the service.
const DWORD changeAndStartRights =
    SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START;

// The names the service operations take: 1 to 4095 characters.
bool ServiceNameAccepted(const char* name)
{
    return kelStrings::TextLength(name, KEL_TEXT_SIZE) > 0;
}

void CloseServiceHandles(SC_HANDLE manager, SC_HANDLE service)
{
    if (service != NULL)
        CloseServiceHandle(service);
    if (manager != NULL)
        CloseServiceHandle(manager);
}

enum ServiceOpening
{
    SERVICE_OPENED,
    MANAGER_NOT_OPENED,
    SERVICE_NOT_OPENED
};

// Opens the manager and then the service; on failure whatever was opened is closed
// again and both handles are null.
ServiceOpening OpenServiceHandles(const char* machine, const char* database,
                                  DWORD managerAccess, const char* name, DWORD serviceAccess,
                                  SC_HANDLE* manager, SC_HANDLE* service)
{
    *service = NULL;
    *manager = OpenSCManagerA(machine, database, managerAccess);
    if (*manager == NULL)
        return MANAGER_NOT_OPENED;
    *service = OpenServiceA(*manager, name, serviceAccess);
    if (*service != NULL)
        return SERVICE_OPENED;
    CloseServiceHandle(*manager);
    *manager = NULL;
    return SERVICE_NOT_OPENED;
}

// The opening of the two status questions, which may ask another machine.
bool OpenForStatus(const char* machine, const char* name, SC_HANDLE* manager, SC_HANDLE* service)
{
    return ServiceNameAccepted(name) &&
           OpenServiceHandles(machine, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT, name,
                              SERVICE_QUERY_STATUS, manager, service) == SERVICE_OPENED;
}

// The start type only; every other setting stays as it is.
BOOL ChangeStartType(SC_HANDLE service, DWORD startType)
{
    return ChangeServiceConfigA(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, NULL,
                                NULL, NULL, NULL, NULL, NULL, NULL);
}

// Sleeps and looks again while the service stays in pendingState and its checkpoint
// keeps rising within each wait hint. The highest checkpoint and the tick of its last
// rise both start at 0, so a service that shows no rise at the first look is given
// that one cycle only (unless the computer has been up for less than its wait hint).
void WaitWhilePending(SC_HANDLE service, DWORD pendingState, SERVICE_STATUS* status)
{
    DWORD highestCheckPoint = 0;
    DWORD lastRise = 0;
    do
    {
        Sleep(kelSystem::ServiceWaitInterval(status->dwWaitHint));
        if (!QueryServiceStatus(service, status))
            return;
        if (status->dwCheckPoint > highestCheckPoint)
        {
            highestCheckPoint = status->dwCheckPoint;
            lastRise = GetTickCount();
        }
        else if (GetTickCount() - lastRise > status->dwWaitHint)
        {
            return;
        }
    } while (status->dwCurrentState == pendingState);
}

struct StartFailure
{
    DWORD code;
    const char* text;
};

// Callers compare these texts: they stay as they are, spelling included.
const StartFailure startFailures[] = {
    {ERROR_PATH_NOT_FOUND, "Path not found"},
    {ERROR_ACCESS_DENIED, "Access Denied"},
    {ERROR_INVALID_HANDLE, "Invalid handle"},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "Service request timeout"},
    {ERROR_SERVICE_NO_THREAD, "No Service tread"},
    {ERROR_SERVICE_DATABASE_LOCKED, "Database locked"},
    {ERROR_SERVICE_DISABLED, "Service disabled"},
    {ERROR_SERVICE_DEPENDENCY_FAIL, "Service dependency failure"},
    {ERROR_SERVICE_LOGON_FAILED, "Service logon failed"},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "Service marked for delete"},
    {ERROR_SERVICE_DEPENDENCY_DELETED, "Access denied"},
};

// Why StartServiceA failed with code. A service that already runs is no failure; a
// code outside the table gets Windows' own message, so that it still counts as one.
void WriteStartFailure(DWORD code, char* errorText)
{
    if (code == ERROR_SERVICE_ALREADY_RUNNING)
        return;
    for (size_t i = 0; i < sizeof startFailures / sizeof startFailures[0]; ++i)
    {
        if (startFailures[i].code == code)
        {
            kelStrings::CopyText(errorText, KEL_ERROR_SIZE, startFailures[i].text);
            return;
        }
    }
    kelStrings::ErrorCodeText(errorText, code);
}
} // namespace

bool kelSystem::ServiceExists(const char* machineName, const char* serviceName)
{
    SC_HANDLE manager;
    SC_HANDLE service;
    if (!OpenForStatus(machineName, serviceName, &manager, &service))
        return false;
    CloseServiceHandles(manager, service);
    return true;
}

bool kelSystem::IsServiceRunning(const char* machineName, const char* serviceName)
{
    SC_HANDLE manager;
    SC_HANDLE service;
    if (!OpenForStatus(machineName, serviceName, &manager, &service))
        return false;
    // A failed query leaves the record zero: no state, so not running.
    SERVICE_STATUS status;
    ZeroMemory(&status, sizeof status);
    QueryServiceStatus(service, &status);
    CloseServiceHandles(manager, service);
    return status.dwCurrentState == SERVICE_RUNNING;
}

int kelSystem::GetServiceStartType(const char* serviceName)
{
    if (!ServiceNameAccepted(serviceName))
        return -1;
    SC_HANDLE manager;
    SC_HANDLE service;
    if (OpenServiceHandles(NULL, NULL, SC_MANAGER_ALL_ACCESS, serviceName, SERVICE_QUERY_CONFIG,
                           &manager, &service) != SERVICE_OPENED)
        return -1;
    int startType = -1;
    DWORD needed = 0;
    if (!QueryServiceConfigA(service, NULL, 0, &needed) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0)
    {
        QUERY_SERVICE_CONFIGA* config = (QUERY_SERVICE_CONFIGA*)LocalAlloc(LMEM_FIXED, needed);
        if (config != NULL)
        {
            if (QueryServiceConfigA(service, config, needed, &needed))
                startType = (int)config->dwStartType;
            LocalFree(config);
        }
    }
    CloseServiceHandles(manager, service);
    return startType;
}

bool kelSystem::SetServiceStartType(const char* serviceName, DWORD startType)
{
    if (!ServiceNameAccepted(serviceName))
        return false;
    SC_HANDLE manager;
    SC_HANDLE service;
    if (OpenServiceHandles(NULL, NULL, SC_MANAGER_ALL_ACCESS, serviceName, changeAndStartRights,
                           &manager, &service) != SERVICE_OPENED)
        return false;
    bool changed = ChangeStartType(service, startType) != FALSE;
    CloseServiceHandles(manager, service);
    return changed;
}

bool kelSystem::StartService(const char* serviceName, DWORD startType,
                             kelOut<Needs_StartService_errorText> errorText)
{
    if (errorText == NULL)
        return false;
    errorText[0] = '\0';
    if (!ServiceNameAccepted(serviceName))
        return false;
    SC_HANDLE manager;
    SC_HANDLE service;
    ServiceOpening opening = OpenServiceHandles(NULL, NULL, SC_MANAGER_ALL_ACCESS, serviceName,
                                                changeAndStartRights, &manager, &service);
    if (opening != SERVICE_OPENED)
    {
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE,
                             opening == MANAGER_NOT_OPENED ? "shServiceMgrHandle is NULL"
                                                           : "OpenService failed");
        return false;
    }

    SERVICE_STATUS status;
    ZeroMemory(&status, sizeof status);
    if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_RUNNING)
    {
        // A refused change shows in the start's own answer (disabled, for one); the
        // type stays set when the start fails.
        ChangeStartType(service, startType);
        bool requested = ::StartServiceA(service, 0, NULL) != FALSE;
        if (!requested)
            WriteStartFailure(GetLastError(), errorText);
        ZeroMemory(&status, sizeof status);
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING)
            WaitWhilePending(service, SERVICE_START_PENDING, &status);
        // A service that ended during its start with a failure code did not start.
        if (requested && status.dwCurrentState == SERVICE_STOPPED &&
            status.dwWin32ExitCode != NO_ERROR)
            kelStrings::ErrorCodeText(errorText, status.dwWin32ExitCode);
    }
    CloseServiceHandles(manager, service);
    return errorText[0] == '\0';
}

bool kelSystem::StopService(const char* serviceName)
{
    if (!ServiceNameAccepted(serviceName))
        return false;
    SC_HANDLE manager;
    SC_HANDLE service;
    if (OpenServiceHandles(NULL, NULL, SC_MANAGER_CONNECT, serviceName,
                           SERVICE_STOP | SERVICE_QUERY_STATUS, &manager,
                           &service) != SERVICE_OPENED)
        return false;
    bool accepted = true;
    SERVICE_STATUS status;
    ZeroMemory(&status, sizeof status);
    // A service that is stopped, starting or already stopping is sent nothing.
    if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_RUNNING)
    {
        accepted = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
        QueryServiceStatus(service, &status);
        if (status.dwCurrentState == SERVICE_RUNNING)
        {
            accepted = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
            QueryServiceStatus(service, &status);
            if (status.dwCurrentState == SERVICE_STOPPED)
                accepted = true;
        }
        if (status.dwCurrentState == SERVICE_STOP_PENDING)
            WaitWhilePending(service, SERVICE_STOP_PENDING, &status);
    }
    CloseServiceHandles(manager, service);
    return accepted;
}

DWORD kelSystem::ServiceWaitInterval(DWORD waitHint)
{
    DWORD interval = waitHint / 10;
    if (interval < 1000)
        return 1000;
    if (interval > 10000)
        return 10000;
    return interval;
}

namespace
{
const char kerberosClientKey[] = "Software\\MIT\\Kerberos\\Client\\CurrentVersion";
const char principalLabel[] = "Default principal:";

// Makes a temporary file deletable and deletes it.
void DeleteTemporaryFile(const char* path)
{
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
}

// Names a lookup tries before it gives up: each try takes a new stem, and only a name
// that is already there makes it try again.
enum { KLIST_NAME_TRIES = 16 };

// One temporary file of a lookup, which the lookup itself created under a name of its
// own; the handle stays open until the run has ended.
struct KlistFile
{
    char path[KEL_PATH_SIZE];
    HANDLE handle;
    bool made;
};

// Creates the file anew: a file, link or folder already at the name is never opened,
// and a link is not followed. False when the name was taken, with taken set.
bool CreateKlistFile(KlistFile* file, DWORD access, DWORD share, bool* taken)
{
    file->handle = CreateFileA(file->path, access, share, NULL, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    file->made = file->handle != INVALID_HANDLE_VALUE;
    DWORD error = file->made ? ERROR_SUCCESS : GetLastError();
    *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
             error == ERROR_ACCESS_DENIED;
    return file->made;
}

// Closes the handle if it is still open and deletes the file if the lookup made it.
void ReleaseKlistFile(KlistFile* file)
{
    if (file->handle != INVALID_HANDLE_VALUE)
        CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
    if (file->made)
        DeleteTemporaryFile(file->path);
    file->made = false;
}

// The batch file and klist's output file of one lookup, both under one stem. The
// batch file is held for reading, shared for reading only, so nobody can change,
// replace or remove it before cmd has run it; the output file is held for reading,
// shared so that cmd's redirection can write into it, but nobody can remove or rename
// it, so that it is still the lookup's own when klist writes.
struct KlistFiles
{
    KlistFile batch;
    KlistFile output;
};

// A stem for one try: the process, the thread, the moment and the try, so that two
// lookups at once, in one process or in two, take different names.
void KlistStem(int attempt, char* stem, size_t size)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    DWORD mixed = (GetCurrentProcessId() * 0x9E3779B1UL) ^ (GetCurrentThreadId() << 16) ^
                  now.LowPart ^ ((DWORD)attempt * 0x85EBCA6BUL);
    kelStrings::FormatText(stem, size, "~klist-%08lX", (unsigned long)mixed);
}

// Creates both files anew under a free stem in the temporary folder; false, with
// nothing left behind, when the paths do not fit, no free stem was found or the
// folder takes no file.
bool CreateKlistFiles(const char* temp, KlistFiles* files)
{
    files->batch.handle = files->output.handle = INVALID_HANDLE_VALUE;
    files->batch.made = files->output.made = false;
    bool taken = true;
    for (int attempt = 0; attempt < KLIST_NAME_TRIES && taken; ++attempt)
    {
        char stem[KEL_SHORT_SIZE];
        KlistStem(attempt, stem, sizeof stem);
        if (!kelStrings::FormatText(files->batch.path, KEL_PATH_SIZE, "%s%s.bat", temp, stem) ||
            !kelStrings::FormatText(files->output.path, KEL_PATH_SIZE, "%s%s.txt", temp, stem))
            return false;
        if (CreateKlistFile(&files->batch, GENERIC_WRITE, FILE_SHARE_READ, &taken) &&
            CreateKlistFile(&files->output, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &taken))
            return true;
        ReleaseKlistFile(&files->batch);
    }
    return false;
}

void ReleaseKlistFiles(KlistFiles* files)
{
    ReleaseKlistFile(&files->batch);
    ReleaseKlistFile(&files->output);
}

// Appends the text to bytes as a text-mode file holds it, each line feed as a carriage
// return and a line feed; false when that does not fit in size bytes.
bool AppendTextMode(char* bytes, size_t size, size_t* used, const char* text)
{
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (*used + 2 > size)
            return false;
        if (*p == '\n')
            bytes[(*used)++] = '\r';
        bytes[(*used)++] = *p;
    }
    return true;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Writes the batch file's two lines, committed to disk, through the handle that created
// it, then holds the file for reading only: a batch file that is still open for
// writing does not start (a sharing violation). The file is opened again by its name
// and must then be the same file with the same bytes; from there on nobody can write,
// replace or remove it until the run has ended. False, with the file not run, otherwise.
bool WriteAndHoldBatch(KlistFile* batch, const char* klistLine)
{
    char bytes[2 * KEL_PATH_SIZE];
    size_t used = 0;
    DWORD written = 0;
    BY_HANDLE_FILE_INFORMATION made;
    bool whole = AppendTextMode(bytes, sizeof bytes, &used, "@echo off\n") &&
                 AppendTextMode(bytes, sizeof bytes, &used, klistLine) &&
                 WriteFile(batch->handle, bytes, (DWORD)used, &written, NULL) &&
                 written == used && FlushFileBuffers(batch->handle) &&
                 GetFileInformationByHandle(batch->handle, &made);
    CloseHandle(batch->handle);
    batch->handle = INVALID_HANDLE_VALUE;
    if (!whole)
        return false;
    batch->handle = CreateFileA(batch->path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (batch->handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION held;
    if (!GetFileInformationByHandle(batch->handle, &held) || !SameFile(made, held))
    {
        batch->made = false; // another file took the name: not the lookup's to delete
        return false;
    }
    char back[sizeof bytes + 1];
    DWORD read = 0;
    return ReadFile(batch->handle, back, sizeof back, &read, NULL) && read == used &&
           memcmp(back, bytes, used) == 0;
}

// The trimmed text behind the label on the first line of klist's output that holds it,
// into 255 characters; empty when no line does. False when the principal does not fit.
bool ReadPrincipal(FILE* output, char* principal)
{
    char line[KEL_ERROR_SIZE];
    while (fgets(line, sizeof line, output) != NULL)
    {
        int at = kelStrings::FindNoCase(line, principalLabel);
        if (at == 0)
            continue;
        // Taken from behind the label wherever the line has it, not from the line's
        // 19th character: an indented label would otherwise leave part of itself.
        char found[KEL_ERROR_SIZE];
        kelStrings::CopyText(found, sizeof found, line + at - 1 + (sizeof principalLabel - 1));
        kelStrings::Trim(found);
        if (!kelStrings::CopyText(principal, KEL_SHORT_SIZE, found))
        {
            principal[0] = '\0';
            return false;
        }
        return true;
    }
    return true;
}

// Reads klist's output through the lookup's own handle, which has not moved from the
// file's start: what klist wrote there and nothing else. The stream takes the handle
// over. True with the empty principal when no stream can be had.
bool ReadKlistOutput(KlistFile* output, char* principal)
{
    int descriptor = _open_osfhandle((intptr_t)output->handle, _O_RDONLY | _O_TEXT);
    if (descriptor < 0)
        return true;
    output->handle = INVALID_HANDLE_VALUE; // the descriptor's now
    FILE* stream = _fdopen(descriptor, "rt");
    if (stream == NULL)
    {
        _close(descriptor);
        return true;
    }
    bool fitted = ReadPrincipal(stream, principal);
    fclose(stream);
    return fitted;
}
} // namespace

bool kelSystem::GetKerberosBinFolder(kelOut<Needs_GetKerberosBinFolder_folder> folder)
{
    if (folder == NULL)
        return false;
    folder[0] = '\0';
    char path[KEL_TEXT_SIZE];
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, kerberosClientKey, "PathName", path))
        return false;
    int length = kelStrings::TextLength(path, sizeof path);
    if (length < 0)
        return false;
    if ((length == 0 || path[length - 1] != '\\') &&
        !kelStrings::AppendText(path, sizeof path, "\\"))
        return false;
    if (!kelStrings::AppendText(path, sizeof path, "bin"))
        return false;
    if (!kelStrings::CopyText(folder, KEL_PATH_SIZE, path))
    {
        folder[0] = '\0';
        return false;
    }
    return true;
}

bool kelSystem::GetKerberosPrincipal(kelOut<Needs_GetKerberosPrincipal_principal> principal)
{
    if (principal == NULL)
        return false;
    principal[0] = '\0';
    char binFolder[KEL_PATH_SIZE];
    if (!GetKerberosBinFolder(binFolder))
        return false;
    char temp[KEL_PATH_SIZE];
    kelFiles::GetTempFolder(temp);
    int length = kelStrings::TextLength(temp, sizeof temp);
    if (length <= 0)
        return false;
    if (temp[length - 1] != '\\' && !kelStrings::AppendText(temp, sizeof temp, "\\"))
        return false;

    // Names of this lookup's own, never fixed ones: a file or link that someone left
    // in the folder is neither run nor written through, and two lookups at once keep
    // apart. Both paths quoted: a temporary folder with a blank in it (a user name with
    // one) must neither send klist's output elsewhere nor start a program named after
    // the path's first word.
    KlistFiles files;
    if (!CreateKlistFiles(temp, &files))
        return false;
    bool answer = false;
    char klistLine[KEL_PATH_SIZE];
    char commandLine[KEL_PATH_SIZE + 2];
    if (kelStrings::FormatText(klistLine, sizeof klistLine, "\"%s\\klist.exe\" -C > \"%s\"\n",
                               binFolder, files.output.path) &&
        kelStrings::FormatText(commandLine, sizeof commandLine, "\"%s\"", files.batch.path) &&
        WriteAndHoldBatch(&files.batch, klistLine) && RunHiddenAndWait(commandLine))
        answer = ReadKlistOutput(&files.output, principal);
    ReleaseKlistFiles(&files);
    return answer;
}

bool kelSystem::GetKerberosUser(kelOut<Needs_GetKerberosUser_userName> userName)
{
    if (userName == NULL)
        return false;
    userName[0] = '\0';
    // The client's library by its full path in the client's own folder, never by its
    // bare name: that would look in the program's folder and the current one first,
    // where anybody may have put a library of that name, and a program whose search is
    // restricted to the system folder would not find the client's at all. The libraries
    // it imports come from its own folder and the system folder.
    char binFolder[KEL_PATH_SIZE];
    char libraryPath[KEL_PATH_SIZE];
    if (!GetKerberosBinFolder(binFolder) ||
        !kelStrings::FormatText(libraryPath, sizeof libraryPath, "%s\\Kclnt32.dll", binFolder))
        return false;
    HMODULE library = kelPlatform::LoadLibraryByPath(libraryPath);
    if (library == NULL)
        return false;
    // The library is given a buffer larger than the caller's, so that a name too long
    // for the caller is refused here instead of written past the caller's end.
    typedef void(WINAPI * GetUserNameFunction)(char*);
    char name[KEL_TEXT_SIZE];
    name[0] = '\0';
    GetUserNameFunction getUserName =
        (GetUserNameFunction)(void (*)(void))GetProcAddress(library, "KCGetUserName");
    if (getUserName != NULL)
        getUserName(name);
    FreeLibrary(library);
    name[sizeof name - 1] = '\0';

    int length = kelStrings::TextLength(name, KEL_SHORT_SIZE);
    if (length < 0)
        return false;
    if (length > 0)
        return kelStrings::CopyText(userName, KEL_SHORT_SIZE, name);

    char principal[KEL_SHORT_SIZE];
    GetKerberosPrincipal(principal);
    if (kelStrings::TextLength(principal, sizeof principal) <= 0)
        return false;
    int at = kelStrings::FindNoCase(principal, "@");
    if (at == 0)
        return kelStrings::CopyText(userName, KEL_SHORT_SIZE, principal);
    // A principal that is all realm ("@CORP") names no user.
    if (at == 1)
        return false;
    kelStrings::Left(principal, userName, at - 1);
    return true;
}

bool kelSystem::RunHiddenAndWait(const char* commandLine)
{
    // CreateProcessA may write into the command line: it gets a copy of its own.
    char writable[KEL_TEXT_SIZE];
    if (kelStrings::TextLength(commandLine, sizeof writable) < 0)
        return false;
    kelStrings::CopyText(writable, sizeof writable, commandLine);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessA(NULL, writable, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup,
                        &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// --- The system report, drives and the other system helpers ---

namespace
{
const char ENROLLMENT_FORMAT[] = "%s\\Kelmorra\\enrollment.txt";
const char PGP_KEY[] = "Software\\Kelmorra\\PGP";
const char COMPATIBILITY_KEY[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
                                 "Compatibility Assistant\\Persisted";
const char HANDOFF_FILE[] = "kucommandline.txt";
enum { ROOT_SIZE = 4, ADAPTER_DESCRIPTION_SIZE = MAX_ADAPTER_DESCRIPTION_LENGTH + 4 };

// The root of a drive text: "C:\" as given, or a letter with ":\" added; only the
// root of a drive letter fits.
void DriveRoot(const char* drive, char root[ROOT_SIZE])
{
    int length = kelStrings::TextLength(drive, KEL_PATH_SIZE);
    root[0] = '\0';
    if (length <= 0)
        return;
    if (drive[length - 1] == '\\')
        kelStrings::CopyText(root, ROOT_SIZE, drive);
    else
        kelStrings::FormatText(root, ROOT_SIZE, "%s%s", drive, ":\\");
}

// The logical drives' roots ("C:\", zero between them, two at the end) into list;
// false when Windows gives none or more than the list holds.
bool LogicalDrives(char list[KEL_PATH_SIZE])
{
    memset(list, 0, KEL_PATH_SIZE);
    DWORD length = GetLogicalDriveStringsA(KEL_PATH_SIZE, list);
    // A length past the buffer is the size Windows wanted: the list was not written.
    return length > 0 && length < KEL_PATH_SIZE;
}

// The name NetGetJoinInformation gives, and whether the computer is in a domain.
bool JoinInformation(char* name, bool* inDomain)
{
    LPWSTR joined = NULL;
    NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
    if (kelLibraries::netGetJoinInformation(NULL, &joined, &status) != NERR_Success)
        return false;
    if (inDomain != NULL)
        *inDomain = status == NetSetupDomainName;
    if (name != NULL && joined != NULL)
    {
        // Converted in a buffer of our own: a name that does not fit leaves the result
        // empty, never cut without its terminator.
        char converted[KEL_SHORT_SIZE];
        if (kelStrings::FromWide(joined, converted, sizeof converted))
            kelStrings::CopyText(name, KEL_SHORT_SIZE, converted);
    }
    if (joined != NULL)
        kelLibraries::netApiBufferFree(joined);
    return true;
}

// One look gives both the name and the membership it may depend on.
void NameFromJoin(char* name, bool onlyInDomain)
{
    if (name == NULL)
        return;
    name[0] = '\0';
    bool inDomain = false;
    if (JoinInformation(name, &inDomain) && onlyInDomain && !inDomain)
        name[0] = '\0';
}
} // namespace

void kelSystem::GetDiskSpaceMB(const char* root, unsigned long long* total,
                               unsigned long long* freeSpace)
{
    // Windows would read an unterminated root past its end.
    if (kelStrings::TextLength(root, KEL_PATH_SIZE) < 0)
        return;
    if (total != NULL)
        *total = 0;
    if (freeSpace != NULL)
        *freeSpace = 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters))
        return;
    unsigned long long cluster = (unsigned long long)sectorsPerCluster * bytesPerSector;
    if (total != NULL)
        *total = cluster * totalClusters / 1000000ULL;
    if (freeSpace != NULL)
        *freeSpace = cluster * freeClusters / 1000000ULL;
}

bool kelSystem::HasRequiredSpace(const char* drive, unsigned int requiredGB,
                                 kelOut<Needs_HasRequiredSpace_errorText> errorText)
{
    if (kelStrings::TextLength(drive, KEL_PATH_SIZE) < 0)
        return false;
    if (errorText != NULL)
        errorText[0] = '\0';
    char root[ROOT_SIZE];
    DriveRoot(drive, root);
    unsigned long long total = 0, freeSpace = 0;
    GetDiskSpaceMB(root, &total, &freeSpace);
    double available = (double)freeSpace / 1024.0;
    if (available >= (double)requiredGB)
        return true;
    if (errorText != NULL)
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "Insufficient free disk space on %s: %u GB are required and "
                               "only %f GB are available.",
                               drive, requiredGB, available);
    return false;
}

int kelSystem::GetDriveKind(const char* drive)
{
    char root[ROOT_SIZE];
    DriveRoot(drive, root);
    char list[KEL_PATH_SIZE];
    if (root[0] == '\0' || !LogicalDrives(list))
        return -1;
    // Whole roots compared, letter case kept: "c" and texts such as "\" name no drive.
    for (const char* entry = list; *entry != '\0'; entry += strlen(entry) + 1)
    {
        if (strcmp(entry, root) == 0)
            return (int)GetDriveTypeA(root);
    }
    return -1;
}

char* kelSystem::ListDrives(kelOut<Needs_ListDrives_list> list, int driveType)
{
    if (list == NULL)
        return list;
    list[0] = '\0';
    char drives[KEL_PATH_SIZE];
    if (!LogicalDrives(drives))
        return list;
    for (const char* entry = drives; *entry != '\0'; entry += strlen(entry) + 1)
    {
        if (driveType >= 0 && GetDriveTypeA(entry) != (UINT)driveType)
            continue;
        char letter[2] = {entry[0], '\0'};
        if (list[0] != '\0')
            kelStrings::AppendText(list, KEL_PATH_SIZE, ", ");
        kelStrings::AppendText(list, KEL_PATH_SIZE, letter);
    }
    return list;
}

void kelSystem::GetSystemReport(kelOut<Needs_GetSystemReport_report> report)
{
    if (report == NULL)
        return;
    char value[KEL_TEXT_SIZE] = {0};
    char line[KEL_TEXT_SIZE] = {0};

    GetUtcTimeText(value);
    kelStrings::FormatText(report, KEL_TEXT_SIZE, "System Info %s\n", value);

    char program[KEL_PATH_SIZE] = "";
    GetModulePath(program);
    kelStrings::FormatText(line, sizeof line, "Program: %s\n", program);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);

    char drive[KEL_PATH_SIZE] = "";
    kelStrings::Left(program, drive, 3);
    unsigned long long total = 0, freeSpace = 0;
    GetDiskSpaceMB(drive, &total, &freeSpace);
    kelStrings::FormatText(line, sizeof line, "MB Total for drive %s = %llu\n", drive, total);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);
    kelStrings::FormatText(line, sizeof line, "MB Free for drive %s = %llu\n", drive, freeSpace);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);

    GetBiosText(value);
    kelStrings::FormatText(line, sizeof line, "BIOS: %s\n", value);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);

    char folder[KEL_PATH_SIZE];
    GetUserProfileFolder(folder);
    kelStrings::FormatText(line, sizeof line, "User Profile Directory: %s\n", folder);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);
    GetWindowsFolder(folder);
    kelStrings::FormatText(line, sizeof line, "Windows Directory: %s\n", folder);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);

    GetWindowsVersionText(value);
    kelStrings::FormatText(line, sizeof line, "Windows Version: %s\n", value);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);
    kelStrings::AppendText(report, KEL_TEXT_SIZE,
                           Is64BitWindows() ? "Windows is 64 bit.\n" : "Windows is 32 bit.\n");

    char user[KEL_SHORT_SIZE];
    GetLoggedOnUser(user);
    kelStrings::FormatText(line, sizeof line, "Logged in User: %s\n", user);
    kelStrings::AppendText(report, KEL_TEXT_SIZE, line);
    kelStrings::AppendText(report, KEL_TEXT_SIZE,
                           IsAdmin() ? "The user is an administrator.\n"
                                     : "The user is not an administrator.\n");
    if (IsWindowsVistaOrGreater())
        kelStrings::AppendText(report, KEL_TEXT_SIZE,
                               IsElevated() ? "This program is running elevated.\n"
                                            : "This program is not running elevated.\n");
    kelStrings::AppendText(report, KEL_TEXT_SIZE,
                           IsDomainMember() ? "This computer is a member of a domain.\n"
                                            : "This computer is not a member of a domain.\n");
    int enrollment = GetEnrollmentStatus();
    kelStrings::AppendText(report, KEL_TEXT_SIZE,
                           enrollment == 2   ? "enrollment.txt is missing.\n"
                           : enrollment == 1 ? "This computer has access to high risk data.\n"
                                             : "This computer does not have access to high "
                                               "risk data.\n");
    kelStrings::AppendText(report, KEL_TEXT_SIZE,
                           IsKwdeTagged() ? "This computer has been KWDE Tagged.\n"
                                          : "This computer has not been KWDE Tagged..\n");
}

void kelSystem::GetUtcTimeText(kelOut<Needs_GetUtcTimeText_text> text)
{
    if (text == NULL)
        return;
    SYSTEMTIME now;
    GetSystemTime(&now);
    kelStrings::FormatText(text, KEL_TEXT_SIZE, "%i/%i/%i %i:%i:%i:%i", now.wMonth, now.wDay,
                           now.wYear, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}

void kelSystem::GetBiosText(kelOut<Needs_GetBiosText_text> text)
{
    if (text == NULL)
        return;
    const char* key = "Hardware\\Description\\System\\BIOS";
    char vendor[KEL_TEXT_SIZE] = {0};
    char version[KEL_TEXT_SIZE] = {0};
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "BIOSVendor", vendor))
        vendor[0] = '\0';
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "BIOSVersion", version))
        version[0] = '\0';
    if (version[0] != '\0')
        kelStrings::FormatText(text, KEL_TEXT_SIZE, "%s %s", vendor, version);
    else
        kelStrings::CopyText(text, KEL_TEXT_SIZE, vendor);
}

bool kelSystem::GetUserProfileFolder(kelOut<Needs_GetUserProfileFolder_folder> folder)
{
    if (folder == NULL)
        return false;
    folder[0] = '\0';
    // Unset, the variable would come back as its own name.
    char probe[1];
    if (GetEnvironmentVariableA("USERPROFILE", probe, sizeof probe) == 0)
        return false;
    // Expanded in a larger scratch, so that the test for a folder that fits is ours: a
    // value that does not expand (the high word is 0) leaves the name behind.
    char expanded[KEL_TEXT_SIZE] = "%USERPROFILE%";
    if (HIWORD(DoEnvironmentSubstA(expanded, sizeof expanded)) == 0)
        return false;
    if (kelStrings::TextLength(expanded, KEL_PATH_SIZE) < 0)
        return false; // a folder cut short would be another folder
    kelStrings::CopyText(folder, KEL_PATH_SIZE, expanded);
    return folder[0] != '\0';
}

bool kelSystem::GetWindowsFolder(kelOut<Needs_GetWindowsFolder_folder> folder)
{
    return kelPlatform::GetWindowsFolder(folder);
}

bool kelSystem::GetSystemFolder(kelOut<Needs_GetSystemFolder_folder> folder)
{
    return kelPlatform::GetSystemFolder(folder);
}

void kelSystem::GetWindowsVersionText(kelOut<Needs_GetWindowsVersionText_text> text)
{
    if (text == NULL)
        return;
    text[0] = '\0';
    const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    char product[KEL_TEXT_SIZE] = {0};
    char detail[KEL_TEXT_SIZE] = {0};
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "ProductName", product))
        product[0] = '\0';
    bool windows10 = kelStrings::FindNoCase(product, "Windows 10") != 0;
    if (windows10)
    {
        // Windows 11 kept Windows 10's product name; its builds start at 22000.
        char build[KEL_TEXT_SIZE] = {0};
        if (kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", build) &&
            kelStrings::ToInt(build, NULL) >= 22000)
            kelStrings::ReplaceFirst(product, "Windows 10", "Windows 11");
        // ReleaseId stands at "2009" since 20H2; the release is in DisplayVersion there.
        if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "DisplayVersion", detail) ||
            detail[0] == '\0')
        {
            if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "ReleaseId", detail))
                detail[0] = '\0';
        }
    }
    else if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "CSDVersion", detail))
    {
        detail[0] = '\0';
    }
    kelStrings::FormatText(text, KEL_TEXT_SIZE, "%s %s", product, detail);
}

bool kelSystem::GetLoggedOnUser(kelOut<Needs_GetLoggedOnUser_userName> userName)
{
    if (userName == NULL)
        return false;
    userName[0] = '\0';
    char name[KEL_SHORT_SIZE] = "";
    DWORD size = sizeof name;
    if (kelLibraries::wNetGetUser(NULL, name, &size) != NO_ERROR)
        return false;
    name[sizeof name - 1] = '\0';
    kelStrings::CopyText(userName, KEL_SHORT_SIZE, name);
    return true;
}

bool kelSystem::GetUserAndDomain(kelOut<Needs_GetUserAndDomain_userName> userName,
                                 kelOut<Needs_GetUserAndDomain_domain> domain)
{
    if (userName == NULL || domain == NULL)
        return false;
    userName[0] = '\0';
    domain[0] = '\0';
    char account[KEL_SHORT_SIZE] = "";
    if (!GetLoggedOnUser(account))
        return false;

    BYTE sid[KEL_SHORT_SIZE];
    char found[KEL_SHORT_SIZE] = "";
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    LookupAccountNameA(NULL, account, NULL, &sidSize, NULL, &domainSize, &use);
    // Sizes past our buffers are refused, so the second call cannot write past them.
    if (domainSize == 0 || domainSize > sizeof found || sidSize > sizeof sid)
        return false;
    if (!LookupAccountNameA(NULL, account, sid, &sidSize, found, &domainSize, &use))
        return false;
    found[sizeof found - 1] = '\0';
    bool fitted = kelStrings::CopyText(userName, KEL_SHORT_SIZE, account);
    return kelStrings::CopyText(domain, KEL_SHORT_SIZE, found) && fitted;
}

bool kelSystem::IsDomainMember()
{
    bool inDomain = false;
    return JoinInformation(NULL, &inDomain) && inDomain;
}

void kelSystem::GetDomainName(kelOut<Needs_GetDomainName_name> name) { NameFromJoin(name, true); }

void kelSystem::GetJoinName(kelOut<Needs_GetJoinName_name> name) { NameFromJoin(name, false); }

void kelSystem::GetMacAddress(kelOut<Needs_GetMacAddress_address> address)
{
    if (address == NULL)
        return;
    address[0] = '\0';
    // Asked for the size it needs: virtual switches and VPN clients easily make more
    // adapters than a fixed buffer holds.
    ULONG size = 0;
    if (kelLibraries::getAdaptersInfo(NULL, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return;
    HANDLE heap = GetProcessHeap();
    IP_ADAPTER_INFO* adapters = NULL;
    DWORD result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls; a few rounds follow it.
    for (int round = 0; round < 3 && result == ERROR_BUFFER_OVERFLOW; ++round)
    {
        if (adapters != NULL)
            HeapFree(heap, 0, adapters);
        adapters = (IP_ADAPTER_INFO*)HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
        if (adapters == NULL)
            return;
        result = kelLibraries::getAdaptersInfo(adapters, &size);
    }
    if (result == ERROR_SUCCESS)
        ChooseMacAddress(adapters, address);
    HeapFree(heap, 0, adapters);
}

void kelSystem::ChooseMacAddress(const IP_ADAPTER_INFO* adapters,
                                 kelOut<Needs_ChooseMacAddress_address> address)
{
    if (address == NULL)
        return;
    address[0] = '\0';
    for (const IP_ADAPTER_INFO* adapter = adapters; adapter != NULL; adapter = adapter->Next)
    {
        if (adapter->Type != MIB_IF_TYPE_ETHERNET || adapter->AddressLength != 6)
            continue;
        // The record's own bound: a description without its terminator is not read past.
        char description[ADAPTER_DESCRIPTION_SIZE];
        memcpy(description, adapter->Description, sizeof description - 1);
        description[sizeof description - 1] = '\0';
        if (kelStrings::FindNoCase(description, "Virtual") != 0 ||
            kelStrings::FindNoCase(description, "Loopback") != 0 ||
            kelStrings::FindNoCase(description, " VPN ") != 0)
            continue;
        const BYTE* a = adapter->Address;
        kelStrings::FormatText(address, KEL_SHORT_SIZE, "%02X-%02X-%02X-%02X-%02X-%02X", a[0],
                               a[1], a[2], a[3], a[4], a[5]);
        return;
    }
}

int kelSystem::GetEnrollmentStatus()
{
    char programData[KEL_PATH_SIZE] = "";
    DWORD length = GetEnvironmentVariableA("ProgramData", programData, sizeof programData);
    // Unset or too long, there is no file to look at; never a path on the current drive.
    if (length == 0 || length >= sizeof programData)
        return 2;
    char path[KEL_PATH_SIZE];
    if (!kelStrings::FormatText(path, sizeof path, ENROLLMENT_FORMAT, programData) ||
        !kelFiles::FileExists(path))
        return 2;
    char text[KEL_TEXT_SIZE] = {0};
    kelFiles::ReadTextFile(path, text);
    if (kelStrings::FindNoCase(text, "KU High Risk=True") != 0 ||
        kelStrings::FindNoCase(text, "KU Restricted=True") != 0 ||
        kelStrings::FindNoCase(text, "KU Prohibited=True") != 0)
        return 1;
    return 0;
}

bool kelSystem::IsKwdeTagged()
{
    char value[KEL_TEXT_SIZE] = {0};
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, PGP_KEY, "RestrictedData", value))
        return false;
    return kelStrings::EqualNoCaseAscii(value, "1") || kelStrings::EqualNoCaseAscii(value, "true");
}

int kelSystem::ReadHandOffSwitches(
        kelOut<Needs_ReadHandOffSwitches_table, char[kelSystem::SWITCH_SIZE]> table)
{
    if (table == NULL)
        return 0;
    static const char* const folders[] = {"Common AppData", "Personal", "AppData", "Desktop"};
    char command[KEL_TEXT_SIZE] = "";
    for (size_t i = 0; i < sizeof folders / sizeof folders[0] && command[0] == '\0'; ++i)
    {
        char path[KEL_PATH_SIZE] = "";
        if (!kelReg::GetSpecialFolderPath(folders[i], path))
            continue;
        kelStrings::AppendBackslash(path);
        if (kelStrings::AppendText(path, sizeof path, HANDOFF_FILE) && kelFiles::FileExists(path))
            kelFiles::ReadTextFile(path, command);
    }
    int length = kelStrings::TextLength(command, sizeof command);
    if (length <= 0 || length >= KEL_PATH_SIZE)
        return 0;
    int count = 0;
    while (command[0] != '\0' && count < SWITCH_ENTRIES)
    {
        char first[KEL_TEXT_SIZE] = "";
        SplitFirstSwitch(command, first);
        // Blanks or a bare line break around the switches are no switch of their own.
        if (first[0] == '\0')
            continue;
        kelStrings::CopyText(table[count], SWITCH_SIZE, first);
        ++count;
    }
    return count;
}

void kelSystem::SplitFirstSwitch(kelOut<Needs_SplitFirstSwitch_command> command,
                                 kelOut<Needs_SplitFirstSwitch_firstSwitch> firstSwitch)
{
    if (firstSwitch == NULL || kelStrings::TextLength(command, KEL_TEXT_SIZE) < 0)
        return;
    kelStrings::Trim(command);
    firstSwitch[0] = '\0';
    int length = (int)strlen(command);
    if (length == 0)
        return;
    const char* next = strchr(command + 1, '/');
    if (next == NULL)
    {
        kelStrings::CopyText(firstSwitch, KEL_TEXT_SIZE, command);
        command[0] = '\0';
    }
    else
    {
        int position = (int)(next - command);
        kelStrings::Left(command, firstSwitch, position);
        // The rest moves to the front; source and target overlap.
        memmove(command, next, (size_t)(length - position) + 1);
        kelStrings::Trim(command);
    }
    kelStrings::Trim(firstSwitch);
}

bool kelSystem::IsWindows10OrLater()
{
    // The system folder as Windows names it: Windows need not live on C:.
    char path[KEL_PATH_SIZE];
    if (!GetSystemFolder(path) || !kelStrings::AppendText(path, sizeof path, "\\Kernel32.dll"))
        return false;
    char fileVersion[KEL_SHORT_SIZE];
    char productVersion[KEL_SHORT_SIZE];
    if (!kelVersion::GetVersionStrings(path, fileVersion, productVersion))
        return false;
    return IsVersion10OrLater(productVersion);
}

bool kelSystem::IsVersion10OrLater(const char* productVersion)
{
    int dot = kelStrings::FindNoCase(productVersion, ".");
    if (dot == 0)
        return false;
    char major[KEL_TEXT_SIZE] = "";
    kelStrings::Left(productVersion, major, dot - 1);
    return kelStrings::ToInt(major, NULL) >= 10;
}

int kelSystem::GetTaskbarEdge(int* edge)
{
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    int code;
    int distance;
    if (work.top > 0)
    {
        code = 1;
        distance = height - work.bottom;
    }
    else if (work.right < width)
    {
        code = work.left == 0 ? 4 : 3;
        distance = width - work.right;
    }
    else if (work.left > 0)
    {
        code = 3;
        distance = width - work.right;
    }
    else
    {
        code = 2;
        distance = height - work.bottom;
    }
    if (edge != NULL)
        *edge = code;
    return distance;
}

bool kelSystem::CaptureCommandOutput(const char* commandLine,
                                     kelOut<Needs_CaptureCommandOutput_output> output)
{
    if (output == NULL)
        return false;
    if (kelStrings::TextLength(commandLine, KEL_TEXT_SIZE) < 0)
        return false;
    output[0] = '\0';
    FILE* pipe = _popen(commandLine, "rt");
    if (pipe == NULL)
        return false;
    char piece[128];
    // Read to the end even once the output is full, so the command is never left
    // blocked on a pipe nobody reads.
    while (fgets(piece, sizeof piece, pipe) != NULL)
        kelStrings::AppendText(output, KEL_TEXT_SIZE, piece);
    bool complete = feof(pipe) != 0;
    _pclose(pipe);
    return complete;
}

void kelSystem::TypeText(const char* text)
{
    int length = kelStrings::TextLength(text, KEL_TEXT_SIZE);
    for (int i = 0; i < length; ++i)
    {
        BYTE key = (BYTE)text[i];
        keybd_event(key, 0, KEYEVENTF_EXTENDEDKEY, 0);
        keybd_event(key, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    }
}

void kelSystem::RemoveCompatibilityEntries()
{
    char program[KEL_PATH_SIZE] = "";
    if (!GetModulePath(program))
        return;
    char fileName[KEL_PATH_SIZE] = "";
    kelStrings::GetFileName(program, fileName);
    char pattern[KEL_PATH_SIZE];
    if (!kelStrings::FormatText(pattern, sizeof pattern, "\\%s", fileName))
        return;
    kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, COMPATIBILITY_KEY, pattern, false);
}

void kelSystem::MarkCompatibilityHandled()
{
    char program[KEL_PATH_SIZE] = "";
    if (GetModulePath(program))
        kelReg::SetDwordValue(HKEY_CURRENT_USER, COMPATIBILITY_KEY, program, 1);
}
