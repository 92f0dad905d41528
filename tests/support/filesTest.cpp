/*
 * Helpers that put files, folders, processes and a registry value into the state a test needs and
 * take them away again. What the host system can do faster goes through UnixPath and then
 * RunHostShell. An empty answer from UnixPath means there is no host: MakeNumbered then falls back
 * to Windows calls, while RunHostShell and RemoveByHost return false. HeldFile and
 * PendingRenamesKept instead tie a child process and a registry value to an object's lifetime, so
 * the object's scope decides when they are undone.
 */
#include "filesTest.h"

#include <stdio.h>

namespace filestest
{
namespace
{
const char sessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char pendingValue[] = "PendingFileRenameOperations";
} // namespace

bool SetFileSeconds(const std::string& path, long long seconds)
{
    // FILETIME counts 100-nanosecond ticks from 1601, which is 11644473600 seconds before 1970. So
    // 0 seconds becomes 116444736000000000 ticks, and each further second adds 10000000.
    unsigned long long ticks = (unsigned long long)(seconds + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = (DWORD)ticks;
    time.dwHighDateTime = (DWORD)(ticks >> 32);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The NULL leaves the last-access time as it was.
    bool set = SetFileTime(file, &time, NULL, &time) != FALSE;
    CloseHandle(file);
    return set;
}

std::wstring Wide(const std::string& text)
{
    wchar_t wide[4096];
    // The length -1 converts the closing zero too, so at most 4095 characters fit. Longer text
    // fails as a whole and gives an empty string, not a cut one.
    if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 4096) == 0)
        return L"";
    return wide;
}

void RemoveTreeW(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::wstring name = found.cFileName;
            // Following ".." would delete the parent's contents.
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = path + L"\\" + name;
            // A read-only file cannot be deleted, so the attribute goes first. The folder test
            // below still uses the attributes the search returned.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeW(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Fails without a report when a child could not be deleted, since the folder is then not
    // empty.
    RemoveDirectoryW(path.c_str());
}

std::string UnixPath(const std::string& windowsPath)
{
    typedef char*(CDECL * UnixFileName)(const WCHAR*);
    UnixFileName toUnix = (UnixFileName)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                               "wine_get_unix_file_name");
    // Only Wine's kernel32 exports this function, so its absence means real Windows.
    if (toUnix == NULL)
        return "";
    char* unix = toUnix(Wide(windowsPath).c_str());
    if (unix == NULL)
        return "";
    std::string path = unix;
    // Wine allocates the path on the process heap and leaves it to the caller to free, hence the
    // copy first.
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

bool RunHostShell(const std::string& command)
{
    // Wine starts a host program without a handle to wait on or an exit code to read
    // (measured: the wait returns at once, the code is garbage), so the command leaves
    // its status in a file that appears whole when it is done.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[64];
    snprintf(name, sizeof name, "kelHostShell-%lu.status", GetCurrentProcessId());
    std::string status = std::string(temp) + name;
    // Calls in one process share this name, so a status left by an earlier call would end the wait
    // below at once.
    DeleteFileA(status.c_str());
    std::string unixStatus = UnixPath(status);
    if (unixStatus.empty())
        return false;
    // The command stands inside double quotes, so it may use only single quotes itself. The ";"
    // records the status of a failed command too.
    std::string line = "Z:\\bin\\sh -c \"" + command + "; echo $? > '" + unixStatus +
                       ".part' && mv '" + unixStatus + ".part' '" + unixStatus + "'\"";
    keltest::RunAndWait(line);
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to 0.
    while (!keltest::FileExists(status) && GetTickCount() - start < 60000)
        Sleep(10);
    std::string code = keltest::ReadFileBytes(status);
    DeleteFileA(status.c_str());
    return code == "0\n";
}

bool MakeNumbered(const std::string& folder, const char* format, int first, int last,
                  bool folders)
{
    std::string unixFolder = UnixPath(folder);
    if (!unixFolder.empty())
    {
        char command[1024];
        snprintf(command, sizeof command, "cd '%s' && seq -f '%s' %d %d | xargs %s",
                 unixFolder.c_str(), format, first, last, folders ? "mkdir" : "touch");
        return RunHostShell(command);
    }
    bool made = true;
    for (int i = first; i <= last; ++i)
    {
        // seq's "%g" of a whole number is the decimal number.
        std::string name = format;
        // The first 'g' must be the conversion's, so no text with a g may precede it: "%03g"
        // becomes "%03d", and 7 gives "007".
        size_t g = name.find('g');
        name[g] = 'd';
        char path[MAX_PATH];
        snprintf(path, sizeof path, ("%s\\" + name).c_str(), folder.c_str(), i);
        // The creation stands before "&& made", so one failure does not stop the remaining numbers
        // from being made.
        made = (folders ? CreateDirectoryA(path, NULL) != FALSE : keltest::WriteFileBytes(path, "")) && made;
    }
    return made;
}

bool RemoveByHost(const std::string& folder)
{
    std::string unixFolder = UnixPath(folder);
    if (unixFolder.empty())
        return false;
    char aside[64];
    snprintf(aside, sizeof aside, "/tmp/kelHostRemoved-%lu-%lu", GetCurrentProcessId(),
             GetTickCount());
    // The inner shell puts rm in the background, so the result tells only whether the move worked.
    return RunHostShell("mv '" + unixFolder + "' " + aside + " && (rm -rf " + aside + " &)");
}

HeldFile::HeldFile(const std::string& path, const char* mode) : process(NULL), holding(false)
{
    static int serial = 0;
    char eventName[64];
    snprintf(eventName, sizeof eventName, "kelHoldFile-%lu-%d", GetCurrentProcessId(), ++serial);
    // Created before the holder starts, because the holder only opens the event by name.
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, eventName);
    if (ready == NULL)
        return;
    // The path goes last and without quotes: the holder takes everything after the second space as
    // the path, spaces included.
    std::string commandLine =
        "\"" + keltest::HelperPath("kelHoldFile.exe") + "\" " + mode + " " + eventName + " " + path;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                       &started))
    {
        CloseHandle(started.hThread);
        process = started.hProcess;
        // Ready, or ended because it could not open the file.
        HANDLE waits[2] = {ready, process};
        // Index 0 is the event. A holder that ended first gives index 1, and that or 30 seconds
        // without either counts as not holding.
        holding = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
    CloseHandle(ready);
    if (!holding)
        Release();
}

HeldFile::~HeldFile() { Release(); }

void HeldFile::Release()
{
    // Lets the destructor follow an explicit Release without harm.
    if (process == NULL)
        return;
    TerminateProcess(process, 0);
    // Termination is only requested by the call above; the file is closed once the process has
    // really ended.
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
    process = NULL;
    holding = false;
}

PendingRenamesKept::PendingRenamesKept() : existed(false)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, NULL, &size) ==
        ERROR_SUCCESS)
    {
        // The first query gave only the size in bytes. The string serves as a raw byte buffer for
        // the UTF-16 list.
        saved.resize(size);
        existed = RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL,
                                   size > 0 ? (BYTE*)&saved[0] : NULL, &size) == ERROR_SUCCESS;
        saved.resize(size);
    }
    RegCloseKey(key);
}

PendingRenamesKept::~PendingRenamesKept()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    // A value that was there but empty is written back empty; one that was not there is deleted.
    if (existed)
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       (const BYTE*)saved.data(), (DWORD)saved.size());
    else
        RegDeleteValueA(key, pendingValue);
    RegCloseKey(key);
}

std::wstring PendingRenamesKept::Current()
{
    std::wstring list;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return list;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, NULL, &size) ==
            ERROR_SUCCESS &&
        size >= sizeof(wchar_t))
    {
        // The size is in bytes, two for each character: 20 bytes make 10 characters, zeros
        // included.
        list.resize(size / sizeof(wchar_t));
        if (RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, (BYTE*)&list[0],
                             &size) != ERROR_SUCCESS)
            list.clear();
    }
    RegCloseKey(key);
    return list;
}
} // namespace filestest
