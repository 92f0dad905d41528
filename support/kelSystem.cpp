#include "kelSystem.h"

#include "kelFiles.h"
#include "kelReg.h"
#include "kelStrings.h"
#include "kelVersion.h"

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

// Opens the process token and enables the shutdown privilege in it; results are
// not looked at, since ExitWindowsEx tells the caller what counts.
void EnableShutdownPrivilege()
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges;
    ZeroMemory(&privileges, sizeof privileges);
    if (LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL);
    }
    CloseHandle(token);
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

void kelSystem::RestartComputer()
{
    EnableShutdownPrivilege();
    ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0);
}

BOOL kelSystem::ForceLogOff()
{
    EnableShutdownPrivilege();
    return ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 0);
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
    if (NetGetJoinInformation(NULL, &joined, &status) != NERR_Success)
        return false;
    if (inDomain != NULL)
        *inDomain = status == NetSetupDomainName;
    if (name != NULL && joined != NULL)
    {
        // Converted in a buffer of our own: a name that does not fit leaves the result
        // empty, never cut without its terminator.
        char converted[KEL_SHORT_SIZE];
        if (WideCharToMultiByte(CP_ACP, 0, joined, -1, converted, sizeof converted, NULL,
                                NULL) > 0)
            kelStrings::CopyText(name, KEL_SHORT_SIZE, converted);
    }
    if (joined != NULL)
        NetApiBufferFree(joined);
    return true;
}

void NameFromJoin(char* name, bool onlyInDomain)
{
    if (name == NULL)
        return;
    name[0] = '\0';
    if (onlyInDomain && !kelSystem::IsDomainMember())
        return;
    JoinInformation(name, NULL);
}

// A folder from GetWindowsDirectoryA or GetSystemDirectoryA into the caller's 260
// characters. A result past the buffer is the size Windows wanted: nothing was written.
bool TakeFolder(UINT(WINAPI* directory)(LPSTR, UINT), char* folder)
{
    if (folder == NULL)
        return false;
    folder[0] = '\0';
    char found[KEL_PATH_SIZE] = "";
    UINT length = directory(found, sizeof found);
    if (length == 0 || length >= KEL_PATH_SIZE)
        return false;
    return kelStrings::CopyText(folder, KEL_PATH_SIZE, found);
}
} // namespace

void kelSystem::GetDiskSpaceMB(const char* root, unsigned long long* total,
                               unsigned long long* freeSpace)
{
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

bool kelSystem::HasRequiredSpace(const char* drive, unsigned int requiredGB, char* errorText)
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

char* kelSystem::ListDrives(char* list, int driveType)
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

void kelSystem::GetSystemReport(char* report)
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

void kelSystem::GetUtcTimeText(char* text)
{
    if (text == NULL)
        return;
    SYSTEMTIME now;
    GetSystemTime(&now);
    kelStrings::FormatText(text, KEL_TEXT_SIZE, "%i/%i/%i %i:%i:%i:%i", now.wMonth, now.wDay,
                           now.wYear, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}

void kelSystem::GetBiosText(char* text)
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

bool kelSystem::GetUserProfileFolder(char* folder)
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

bool kelSystem::GetWindowsFolder(char* folder) { return TakeFolder(GetWindowsDirectoryA, folder); }

bool kelSystem::GetSystemFolder(char* folder) { return TakeFolder(GetSystemDirectoryA, folder); }

void kelSystem::GetWindowsVersionText(char* text)
{
    if (text == NULL)
        return;
    text[0] = '\0';
    const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    char product[KEL_TEXT_SIZE] = {0};
    char detail[KEL_TEXT_SIZE] = {0};
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, "ProductName", product))
        product[0] = '\0';
    const char* detailName =
        kelStrings::FindNoCase(product, "Windows 10") != 0 ? "ReleaseId" : "CSDVersion";
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, key, detailName, detail))
        detail[0] = '\0';
    kelStrings::FormatText(text, KEL_TEXT_SIZE, "%s %s", product, detail);
}

bool kelSystem::GetLoggedOnUser(char* userName)
{
    if (userName == NULL)
        return false;
    userName[0] = '\0';
    char name[KEL_SHORT_SIZE] = "";
    DWORD size = sizeof name;
    if (WNetGetUserA(NULL, name, &size) != NO_ERROR)
        return false;
    name[sizeof name - 1] = '\0';
    kelStrings::CopyText(userName, KEL_SHORT_SIZE, name);
    return true;
}

bool kelSystem::GetUserAndDomain(char* userName, char* domain)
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

void kelSystem::GetDomainName(char* name) { NameFromJoin(name, true); }

void kelSystem::GetJoinName(char* name) { NameFromJoin(name, false); }

void kelSystem::GetMacAddress(char* address)
{
    if (address == NULL)
        return;
    address[0] = '\0';
    // Asked for the size it needs: virtual switches and VPN clients easily make more
    // adapters than a fixed buffer holds.
    ULONG size = 0;
    if (GetAdaptersInfo(NULL, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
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
        result = GetAdaptersInfo(adapters, &size);
    }
    if (result == ERROR_SUCCESS)
        ChooseMacAddress(adapters, address);
    HeapFree(heap, 0, adapters);
}

void kelSystem::ChooseMacAddress(const IP_ADAPTER_INFO* adapters, char* address)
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

int kelSystem::ReadHandOffSwitches(char table[][SWITCH_SIZE])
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

void kelSystem::SplitFirstSwitch(char* command, char* firstSwitch)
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

bool kelSystem::CaptureCommandOutput(const char* commandLine, char* output)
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
