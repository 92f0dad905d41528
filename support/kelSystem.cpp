#include "kelSystem.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <versionhelpers.h>

#include <stdio.h>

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

bool kelSystem::Is64BitWindows()
{
    typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (kernel == NULL)
        return false;
    // Looked up at run time: older systems lack it.
    IsWow64ProcessFunction isWow64Process =
        (IsWow64ProcessFunction)(void (*)(void))GetProcAddress(kernel, "IsWow64Process");
    if (isWow64Process == NULL)
        return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 == TRUE;
}

bool kelSystem::GetModulePath(char* path)
{
    if (path == NULL)
        return false;
    char found[KEL_PATH_SIZE];
    DWORD length = GetModuleFileNameA(NULL, found, sizeof found);
    if (length == 0)
        return false;
    // A path that filled the buffer may be unterminated on older Windows.
    found[sizeof found - 1] = '\0';
    kelStrings::CopyText(path, KEL_PATH_SIZE, found);
    return true;
}

void kelSystem::EnablePrivilege(const char* name, bool enable)
{
    if (name == NULL)
        return;
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges;
    ZeroMemory(&privileges, sizeof privileges);
    if (LookupPrivilegeValueA(NULL, name, &privileges.Privileges[0].Luid))
    {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
        // The previous state is asked for, one privilege's worth, though not used.
        TOKEN_PRIVILEGES previous;
        DWORD previousSize = sizeof previous;
        AdjustTokenPrivileges(token, FALSE, &privileges, sizeof previous, &previous,
                              &previousSize);
    }
    CloseHandle(token);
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

bool kelSystem::StartService(const char* serviceName, DWORD startType, char* errorText)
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

// The two lines of the batch file that runs klist, committed to disk. False when
// the file cannot be written whole: a batch file left from before must not run.
bool WriteKlistBatch(const char* batchPath, const char* klistLine)
{
    FILE* batch = fopen(batchPath, "wtc");
    if (batch == NULL)
        return false;
    bool written = fputs("@echo off\n", batch) >= 0 && fputs(klistLine, batch) >= 0 &&
                   fflush(batch) == 0;
    if (fclose(batch) != 0)
        written = false;
    if (!written)
        DeleteTemporaryFile(batchPath);
    return written;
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
} // namespace

bool kelSystem::GetKerberosBinFolder(char* folder)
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

bool kelSystem::GetKerberosPrincipal(char* principal)
{
    if (principal == NULL)
        return false;
    principal[0] = '\0';
    char binFolder[KEL_PATH_SIZE];
    if (!GetKerberosBinFolder(binFolder))
        return false;
    char temp[KEL_PATH_SIZE];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp)
        return false;
    if (temp[length - 1] != '\\' && !kelStrings::AppendText(temp, sizeof temp, "\\"))
        return false;

    // Both paths quoted: a temporary folder with a blank in it (a user name with one)
    // must neither send klist's output elsewhere nor start a program named after the
    // path's first word.
    char batchPath[KEL_PATH_SIZE];
    char outputPath[KEL_PATH_SIZE];
    char klistLine[KEL_PATH_SIZE];
    char commandLine[KEL_PATH_SIZE + 2];
    if (!kelStrings::FormatText(batchPath, sizeof batchPath, "%s~klist.bat", temp) ||
        !kelStrings::FormatText(outputPath, sizeof outputPath, "%s~klist.txt", temp) ||
        !kelStrings::FormatText(klistLine, sizeof klistLine, "\"%s\\klist.exe\" -C > \"%s\"\n",
                                binFolder, outputPath) ||
        !kelStrings::FormatText(commandLine, sizeof commandLine, "\"%s\"", batchPath))
        return false;

    if (!WriteKlistBatch(batchPath, klistLine))
        return false;
    if (!RunHiddenAndWait(commandLine))
        return false;
    DeleteTemporaryFile(batchPath);

    FILE* output = fopen(outputPath, "rt");
    if (output == NULL)
        return true;
    bool fitted = ReadPrincipal(output, principal);
    fclose(output);
    DeleteTemporaryFile(outputPath);
    return fitted;
}

bool kelSystem::GetKerberosUser(char* userName)
{
    if (userName == NULL)
        return false;
    userName[0] = '\0';
    HMODULE library = LoadLibraryA("Kclnt32.dll");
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
