/*
 * Supplies test programs with a crash reporter and with the surroundings their cases need: files,
 * registry keys, environment variables, child processes and installed packages. A static object
 * hooks the process before main, and from then on an unhandled exception is reported with the
 * running test, the table row and whether the address lies behind a guarded buffer. The reporter
 * learns the last two from file-level variables that CaseLabel and WallBuffer update without
 * locking, so those belong on one thread at a time. Most fixtures change the machine in their
 * constructor and clean up in their destructor, so two that touch the same key, variable or file
 * must be nested, the later one ending first.
 */
#include "kelTest.h"

#include "kelModules.h"

#include <msi.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>

namespace keltest
{
namespace
{
// The no-access pages behind the live WallBuffers, so that a fault report can say
// that the address touched is the one just behind a caller's buffer.
enum { WALL_SLOTS = 64 };
// Filled and emptied without allocation, so ReportFault can read it even when the heap is damaged.
// A NULL entry is a free slot.
const char* wallPages[WALL_SLOTS];
size_t wallPageSize = 0;
// The row being run, or NULL outside a table. The text is borrowed, not copied.
const char* currentCase = NULL;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = NULL;

// Takes the first free slot. With all 64 in use the page is not recorded; its buffer still faults
// on an overrun, but the report then lacks the note about the wall.
void RememberWall(const char* page, size_t pageSize)
{
    wallPageSize = pageSize;
    for (int i = 0; i < WALL_SLOTS; ++i)
    {
        if (wallPages[i] == NULL)
        {
            wallPages[i] = page;
            return;
        }
    }
}

void ForgetWall(const char* page)
{
    for (int i = 0; i < WALL_SLOTS; ++i)
        if (wallPages[i] == page)
            wallPages[i] = NULL;
}

// The address must be at or past the page before the subtraction, since the unsigned difference
// would otherwise wrap. With a page at 0x20000 and a size of 0x1000, 0x20FFF is inside and 0x21000
// is not.
bool InWall(ULONG_PTR address)
{
    for (int i = 0; i < WALL_SLOTS; ++i)
    {
        ULONG_PTR page = (ULONG_PTR)wallPages[i];
        if (page != 0 && address >= page && address - page < wallPageSize)
            return true;
    }
    return false;
}

// Wine (8.0, 32-bit processes) kills a whole process with SIGSEGV when it stops one of
// its threads between the thread's first call to the server and its first Windows
// instruction: the stop signal's handler finds the thread's segment registers not yet
// set. The end of a process stops every thread, and the framework starts a watcher
// thread at each thread's first SCOPED_TRACE, so a program that ends a moment after one
// dies after its last line: about 1 run in 250 of a one-test program on two busy CPUs.
// At exit, and before the fault report ends a program, it therefore waits until every
// thread has reached its attach (where the window has closed): the threads listed for
// this process, less the main thread, against the attaches counted, less the detaches.
volatile LONG threadsArrived = 0;

// The main thread comes in as a process attach, which is not counted here; AwaitStartingThreads
// adds it as the 1 in its comparison. Threads run this at the same time, hence the interlocked
// operations.
void NTAPI CountThreadArrivals(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        InterlockedIncrement(&threadsArrived);
    else if (reason == DLL_THREAD_DETACH)
        InterlockedDecrement(&threadsArrived);
}

// -1 when the list cannot be had.
int CountOwnThreads()
{
    // The thread snapshot covers the whole system whatever process ID is passed, so the entries
    // are filtered by owner below.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    DWORD self = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry = {};
    // Thread32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ++count;
    CloseHandle(snapshot);
    return count;
}

// With the main thread and two others listed, threads is 3: after one arrival 3 > 2 keeps waiting,
// after the second 3 > 3 ends it. A count of -1 ends the wait at once, so a failed snapshot cannot
// hang the exit.
void AwaitStartingThreads()
{
    const DWORD limit = 10000;
    DWORD start = GetTickCount();
    int threads = CountOwnThreads();
    while (threads > 1 + threadsArrived)
    {
        // The unsigned difference stays right when the tick count wraps to zero during the wait.
        if (GetTickCount() - start > limit)
        {
            fprintf(stderr, "[ HARNESS  ] %d thread(s) still not started after %lu ms at the end\n",
                    threads - 1 - (int)threadsArrived, (unsigned long)limit);
            fflush(stderr);
            return;
        }
        Sleep(1);
        // Counted afresh on each turn, because threads may start or end while this one sleeps.
        threads = CountOwnThreads();
    }
}

// Builds the line in a stack buffer rather than on the heap, which the fault may have damaged. The
// filter that was there before still gets its say, and its answer wins unless it passes the
// exception on.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char line[1024];
    int used = snprintf(line, sizeof line, "[  FAULT   ] %s%s%s%s%s%s: exception 0x%08lX at 0x%p",
                        test != NULL ? test->test_suite_name() : "(outside a test)",
                        test != NULL ? "." : "", test != NULL ? test->name() : "",
                        currentCase != NULL ? ", row \"" : "",
                        currentCase != NULL ? currentCase : "", currentCase != NULL ? "\"" : "",
                        (unsigned long)record->ExceptionCode, record->ExceptionAddress);
    // The address is appended only if the first part fitted whole: snprintf returns the length it
    // wanted, so a long row name can make used exceed the buffer, and the remaining size would
    // then underflow.
    if (used > 0 && (size_t)used < sizeof line &&
        record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    {
        // For an access violation the first parameter is the kind of access (0 read, 1 write, 8
        // execute) and the second the address touched.
        ULONG_PTR kind = record->ExceptionInformation[0];
        ULONG_PTR address = record->ExceptionInformation[1];
        snprintf(line + used, sizeof line - (size_t)used, ", %s 0x%08lX%s",
                 kind == 1 ? "writing" : kind == 8 ? "executing" : "reading", (unsigned long)address,
                 InWall(address) ? ", in the no-access page just behind a WallBuffer" : "");
    }
    // The framework's own lines first, so that the report follows the test's name.
    fflush(stdout);
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
    // Called after the report is flushed, so the line is out even if that filter does not return.
    LONG previous = previousFilter != NULL ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
    // Ended here with the fault's code rather than handed to Wine's debugger, which
    // would hold the test until its time-out; and only once no thread is starting, so
    // that the code is the fault's and not Wine's SIGSEGV (see above).
    if (previous == EXCEPTION_CONTINUE_SEARCH)
        AwaitStartingThreads();
    return previous != EXCEPTION_CONTINUE_SEARCH ? previous : EXCEPTION_EXECUTE_HANDLER;
}

// Constructed during static initialisation, so faults in main and in later static constructors are
// covered too. The variables it relies on have constant initial values and are therefore ready
// before any constructor runs.
struct HarnessAtStart
{
    HarnessAtStart()
    {
        InstallFaultReport();
        atexit(AwaitStartingThreads);
    }
} harnessAtStart;
} // namespace

// Called by the loader on each thread's attach and detach. The harness's link options
// ask for this name, so that every test program holds this unit, and with it the fault
// report and the wait at exit, even one that calls nothing here.
extern "C" __attribute__((section(".CRT$XLK"), used))
const PIMAGE_TLS_CALLBACK keltestThreadArrivals = CountThreadArrivals;

void InstallFaultReport()
{
    // A second installation would get ReportFault back as the previous filter, and the report
    // would then call itself without end.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousFilter = SetUnhandledExceptionFilter(ReportFault);
}

// Labels nest: each one remembers the label it replaces and puts it back, so after an inner table
// the outer row's name is current again. The text must outlive the object.
CaseLabel::CaseLabel(const char* label) : previous(currentCase) { currentCase = label; }

CaseLabel::~CaseLabel() { currentCase = previous; }

void RunTable(const TableRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        // Both are needed: the trace names the row in a failed assertion, the label names it in a
        // fault report, where the framework prints no trace. Both end with the loop body, before
        // the next row starts.
        CaseLabel label(rows[i].name);
        SCOPED_TRACE(rows[i].name);
        rows[i].run();
    }
}

static std::string Environment(const char* name)
{
    // getenv gives NULL for an unset variable, from which a std::string must not be built; unset
    // and empty therefore look alike to the callers.
    const char* value = getenv(name);
    return value != NULL ? value : "";
}

std::string BinDir() { return Environment("KELTEST_BIN"); }

std::string PackagePath(const char* fileName) { return BinDir() + "\\packages\\" + fileName; }

// Relative to the running program, not to the current folder: from C:\\t\\a.exe, "b.exe" gives
// C:\\t\\helpers\\b.exe.
std::string HelperPath(const char* name)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string folder = self;
    return folder.substr(0, folder.rfind('\\')) + "\\helpers\\" + name;
}

std::string UpperCase(std::string text)
{
    // Converts in place by length. Empty text is left out, having no character to point at.
    if (!text.empty())
        CharUpperBuffA(&text[0], (DWORD)text.size());
    return text;
}

std::string ArtifactDir()
{
    // Creates only the last folder of the path, so its parent must exist. A folder that is already
    // there makes the call fail without harm.
    std::string dir = Environment("KELTEST_ARTIFACTS");
    CreateDirectoryA(dir.c_str(), NULL);
    return dir;
}

// True only for a 32-bit process on 64-bit Windows: a 64-bit process is not under WOW64 and gets
// false. IsWindows64 combines both cases.
bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool Is64BitProcess() { return sizeof(void*) == 8; }

bool IsWindows64() { return Is64BitProcess() || Is64BitWindows(); }

// Asks Windows directly, while Environment goes through the C runtime's own copy. What
// EnvironmentChange sets is therefore seen here but not there.
std::string EnvironmentText(const char* name)
{
    char value[32768];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // When the buffer is too small the call returns the size needed and the buffer holds nothing
    // usable, so that case counts as unset.
    return length == 0 || length >= sizeof value ? "" : value;
}

std::string MachineText(const char* keyPath, const char* valueName)
{
    char data[4096] = "";
    DWORD size = sizeof data - 1;
    // The type filter makes a value of any other type fail, and so read as empty. The key is
    // looked up in the process's default registry view.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, keyPath, valueName, RRF_RT_REG_SZ, NULL, data, &size) !=
        ERROR_SUCCESS)
        return "";
    return data;
}

// Any earlier file is removed first, so NULL text gives the state "not enrolled" rather than
// whatever a previous test left.
EnrollmentFile::EnrollmentFile(const char* text)
    : folder(EnvironmentText("ProgramData") + "\\Kelmorra")
{
    CreateDirectoryA(folder.c_str(), NULL);
    RemoveFile(folder + "\\enrollment.txt");
    if (text != NULL)
        WriteFileBytes(folder + "\\enrollment.txt", text);
}

EnrollmentFile::~EnrollmentFile()
{
    RemoveFile(folder + "\\enrollment.txt");
    // Succeeds only on an empty folder, so anything else that was put there keeps the folder in
    // place.
    RemoveDirectoryA(folder.c_str());
}

// Returns 0xFFFFFFFF both when the program cannot be started and when it overruns its time, in
// which case it is ended. Only that process is terminated, not children it may have started.
DWORD RunAndWait(const std::string& commandLine, DWORD milliseconds)
{
    // CreateProcess takes the command line as a writable buffer, so it gets a copy.
    std::string writable = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &writable[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 0xFFFFFFFF;
    DWORD exitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

void SetPrivilege(const char* name, bool enable)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // AdjustTokenPrivileges reports success even when the token does not hold the privilege, so a
    // caller that depends on the change should ask PrivilegeEnabled afterwards.
    if (LookupPrivilegeValueA(NULL, name, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL);
    CloseHandle(token);
}

bool PrivilegeEnabled(const char* name)
{
    LUID wanted;
    HANDLE token;
    // The name is looked up first, so that a failure there leaves no token open.
    if (!LookupPrivilegeValueA(NULL, name, &wanted) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // TOKEN_PRIVILEGES declares an array of one entry but Windows writes as many as the token has.
    // The byte array gives them room, and the union keeps the alignment.
    union
    {
        TOKEN_PRIVILEGES list;
        BYTE bytes[4096];
    } held;
    DWORD size = 0;
    bool enabled = false;
    if (GetTokenInformation(token, TokenPrivileges, &held, sizeof held, &size))
        for (DWORD i = 0; i < held.list.PrivilegeCount; ++i)
            if (held.list.Privileges[i].Luid.LowPart == wanted.LowPart &&
                held.list.Privileges[i].Luid.HighPart == wanted.HighPart)
                enabled = (held.list.Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    CloseHandle(token);
    return enabled;
}

// Meant for comparing two counts, before and after. Handle values are multiples of four, so this
// probes 4 to 0xFFC, 1023 values; a handle beyond that range is not counted.
int CountOpenHandles()
{
    int count = 0;
    for (ULONG_PTR value = 4; value < 0x1000; value += 4)
    {
        DWORD flags = 0;
        if (GetHandleInformation((HANDLE)value, &flags))
            ++count;
    }
    return count;
}

// True for a folder as well as for a file.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives 0 when the file cannot be opened, which includes folders, as they would need backup
// semantics. A symbolic link is opened itself, not its target. Asking for attributes alone lets
// this work on a file that others hold without sharing.
DWORD LinkCount(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD count = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(file);
    return count;
}

// A missing file and an empty one both give an empty string; FileExists tells them apart. Binary
// mode keeps \\r\\n as two bytes.
std::string ReadFileBytes(const std::string& path)
{
    std::string content;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return content;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        content.append(chunk, got);
    fclose(file);
    return content;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that it runs even after a short write. Buffered bytes may fail to
    // reach the disk only at this point, so its result counts too.
    return fclose(file) == 0 && written;
}

// Share mode 0 makes other opens for reading or writing fail while the object lives, and this open
// itself fails if someone already has the file open. An existing file keeps its content, a missing
// one is created.
HeldFile::HeldFile(const std::string& path)
    : handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL))
{
}

HeldFile::~HeldFile()
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

// EarlierLogMessages lists the same two messages without their time stamps; change both together.
const char earlierLog[] =
    "[2026-1-1 00:00:00] An earlier run.\r\n[2026-1-1 00:00:01] Its last line.\r\n";
const char earlierInstallerLog[] = "=== An earlier run's Windows Installer log ===\r\n";

std::vector<std::string> EarlierLogMessages() { return {"An earlier run.", "Its last line."}; }

LogFaults::LogFaults(LogFault fault, const std::string& logFolder, const std::string& log,
                     const std::string& installerLog)
    : folder(logFolder), held(NULL), ready(false)
{
    // The path may be left over as a folder or, from LOG_FOLDER_IS_A_FILE, as a file. Each call
    // removes one kind and fails harmlessly on the other.
    RemoveTree(folder);
    DeleteFileA(folder.c_str());
    CreateDirectoryA(folder.substr(0, folder.rfind('\\')).c_str(), NULL);
    if (fault == LOG_FOLDER_IS_A_FILE)
    {
        ready = WriteFileBytes(folder, earlierLog);
        return;
    }
    // The logs are written before one of them is held, because the exclusive handle would refuse
    // the write. A leftover folder makes CreateDirectory fail and so leaves ready false.
    ready = CreateDirectoryA(folder.c_str(), NULL) && WriteFileBytes(log, earlierLog) &&
            WriteFileBytes(installerLog, earlierInstallerLog);
    if (fault == LOG_HELD_OPEN || fault == INSTALLER_LOG_HELD_OPEN)
    {
        held = new HeldFile(fault == LOG_HELD_OPEN ? log : installerLog);
        ready = ready && held->Held();
    }
}

LogFaults::~LogFaults()
{
    // The held log has to be closed first, or it could not be deleted and its folder would stay.
    Release();
    RemoveTree(folder);
    DeleteFileA(folder.c_str());
}

// May be called early, to let a test go on with the log free again; clearing the pointer makes the
// destructor's second call harmless.
void LogFaults::Release()
{
    delete held;
    held = NULL;
}

// Accepts \\n and \\r\\n. "a\\r\\n\\r\\nb\\r\\n" gives "a", "" and "b": blank lines are kept, but
// the final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line[line.size() - 1] == '\r')
            line.erase(line.size() - 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &found));
        // Closed before the folder is removed, since an open search keeps the folder in use.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

static void ListBelow(const std::string& folder, std::set<std::string>& list)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileExA((folder + "\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, NULL, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
    {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string child = folder + "\\" + name;
        // Added before the check below, so a junction appears in the list although its content
        // does not.
        list.insert(child);
        // A junction could lead back up the tree.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            ListBelow(child, list);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The root itself is not in the list. Paths start with the root as the caller spelled it, so two
// lists to be compared need the same spelling.
std::set<std::string> FileList(const std::string& root)
{
    std::set<std::string> list;
    ListBelow(root, list);
    return list;
}

// Gives the paths that are new in the second list and have nothing to do with the expected folder,
// in sorted order.
std::vector<std::string> CreatedOutside(const std::set<std::string>& before,
                                        const std::set<std::string>& after,
                                        const std::string& inside)
{
    std::vector<std::string> created;
    for (std::set<std::string>::const_iterator i = after.begin(); i != after.end(); ++i)
    {
        // With inside "C:\\A\\B", "C:\\A\\B\\x" is within, but "C:\\A\\BC" is not, as the
        // character after the match is no backslash. A shorter path fails the comparison first, so
        // the index stays in range. Case is ignored, as the file system does.
        bool within = _strnicmp(i->c_str(), inside.c_str(), inside.size()) == 0 &&
                      (i->size() == inside.size() || (*i)[inside.size()] == '\\');
        // Making the folder makes the folders on its way too, when they were missing.
        bool onTheWay = i->size() < inside.size() && inside[i->size()] == '\\' &&
                        _strnicmp(i->c_str(), inside.c_str(), i->size()) == 0;
        if (!within && !onTheWay && before.count(*i) == 0)
            created.push_back(*i);
    }
    return created;
}

// The process ID keeps programs that run at the same time apart. Within one program the same tag
// gives the same folder again, emptied, so two folders needed together must have different tags.
std::string MakeTempFolder(const char* tag)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char folder[MAX_PATH];
    snprintf(folder, sizeof folder, "%skeltest-%s-%lu", temp, tag, GetCurrentProcessId());
    RemoveTree(folder);
    CreateDirectoryA(folder, NULL);
    return folder;
}

UINT InstallPackage(const std::string& packagePath, const char* properties)
{
    // Stays set for the rest of the process. Without it the installer could show a window and wait
    // for someone to answer.
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    std::string commandLine = std::string("REBOOT=ReallySuppress ") + properties;
    return MsiInstallProductA(packagePath.c_str(), commandLine.c_str());
}

UINT RemovePackage(const char* productCode, const char* properties)
{
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    std::string commandLine = std::string("REBOOT=ReallySuppress ") + properties;
    return MsiConfigureProductExA(productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                                  commandLine.c_str());
}

bool ProductInstalled(const char* productCode)
{
    // INSTALLSTATE_DEFAULT means installed for use; a product that is merely advertised, or
    // unknown, counts as not installed.
    return MsiQueryProductStateA(productCode) == INSTALLSTATE_DEFAULT;
}

std::string MsiFailureText(unsigned long code)
{
    char message[KEL_ERROR_SIZE] = "";
    kelModules::MsiErrorText(code, message);
    // With no text for the code, the number itself is reported: 1603 gives "MSI Error: Windows
    // Installer answered 1603."
    if (message[0] == '\0')
        return "MSI Error: Windows Installer answered " + std::to_string(code) + ".";
    return std::string("MSI Error: ") + message;
}

// Finds the first line such as "Action ended 10:00:00: InstallFiles. Return value 1." and gives
// "1", or an empty string if the action did not end. The log must be in single-byte text.
std::string ActionReturnValue(const std::string& log, const std::string& action)
{
    // The leading colon and the full stop bound the name, so that "InstallFiles" does not match an
    // action whose name merely ends or begins with it.
    const std::string marker = ": " + action + ". Return value ";
    for (size_t line = 0; line < log.size();)
    {
        size_t end = log.find('\n', line);
        if (end == std::string::npos)
            end = log.size();
        std::string text = log.substr(line, end - line);
        size_t at = text.find(marker);
        if (text.compare(0, 12, "Action ended") == 0 && at != std::string::npos)
        {
            std::string value = text.substr(at + marker.size());
            return value.substr(0, value.find_first_not_of("0123456789"));
        }
        line = end + 1;
    }
    return "";
}

InstalledPackage::InstalledPackage(const char* fileName, const char* code, const char* extra)
    : productCode(code), properties(extra)
{
    result = InstallPackage(PackagePath(fileName), properties);
}

InstalledPackage::~InstalledPackage()
{
    // Asks Windows rather than looking at result, so a product the test has already removed is
    // left alone, and one that is there despite an error is removed.
    if (ProductInstalled(productCode))
        RemovePackage(productCode, properties);
}

static const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

UninstallEntry::UninstallEntry(const char* name, REGSAM v, const char* displayName,
                               const char* uninstallString)
    : keyName(name), view(v), created(false)
{
    HKEY key;
    // The wide call, since Wine's ANSI registry calls refuse paths over 260 characters.
    std::string path = uninstallKey + keyName;
    wchar_t widePath[1024];
    // Fails when the path does not fit the 1024 characters, and the object then stays with created
    // false.
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, 1024) == 0)
        return;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, widePath, 0, NULL, 0, KEY_SET_VALUE | view, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return;
    created = true;
    if (displayName != NULL)
        RegSetValueExA(key, "DisplayName", 0, REG_SZ, (const BYTE*)displayName,
                       (DWORD)strlen(displayName) + 1);
    if (uninstallString != NULL)
        RegSetValueExA(key, "UninstallString", 0, REG_SZ, (const BYTE*)uninstallString,
                       (DWORD)strlen(uninstallString) + 1);
    RegCloseKey(key);
}

UninstallEntry::~UninstallEntry()
{
    std::string path = uninstallKey + keyName;
    wchar_t widePath[1024];
    // The view must be the one the key was created in, or the 32-bit and 64-bit branches would be
    // mixed up. A key that has been given subkeys is not deleted.
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, 1024) != 0)
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, widePath, view, 0);
}

// Makes a key that leads to another one. The target is a native path, such as
// \\REGISTRY\\MACHINE\\SOFTWARE, not one that starts with HKEY_LOCAL_MACHINE.
bool CreateRegistryLink(HKEY root, const std::string& path, REGSAM view,
                        const std::string& target)
{
    HKEY link;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, REG_OPTION_CREATE_LINK,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK | view, NULL, &link,
                        NULL) != ERROR_SUCCESS)
        return false;
    // The target in UTF-16 without its terminator, as Windows takes it.
    std::wstring wide(target.begin(), target.end());
    bool set = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE*)wide.data(),
                              (DWORD)(wide.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(link);
    return set;
}

// Opens the link itself instead of following it, then deletes through that handle, so that the
// target key is untouched.
bool DeleteRegistryLink(HKEY root, const std::string& path, REGSAM view)
{
    typedef LONG(NTAPI * NtDeleteKeyFunction)(HANDLE);
    NtDeleteKeyFunction deleteKey = (NtDeleteKeyFunction)(void (*)(void))GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtDeleteKey");
    HKEY link;
    if (deleteKey == NULL ||
        RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, DELETE | view, &link) !=
            ERROR_SUCCESS)
        return false;
    bool deleted = deleteKey(link) == 0;
    RegCloseKey(link);
    return deleted;
}

// Makes depth keys named "d" below the path, each inside the last: depth 3 gives path\\d\\d\\d.
// Each is created relative to its parent's handle, so the full path is not passed on and its
// length does not limit the chain. After a failure, the keys made so far remain.
bool CreateKeyChain(HKEY root, const std::string& path, int depth, REGSAM view)
{
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS | view, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;
    bool made = true;
    for (int level = 0; level < depth && made; ++level)
    {
        HKEY next;
        made = RegCreateKeyExA(key, "d", 0, NULL, 0, KEY_ALL_ACCESS | view, NULL, &next, NULL) ==
               ERROR_SUCCESS;
        RegCloseKey(key);
        // The parent is closed already, so NULL after a failure prevents a second close below.
        key = made ? next : NULL;
    }
    if (key != NULL)
        RegCloseKey(key);
    return made;
}

// Deletes the children first, because Windows refuses to delete a key that has subkeys. Up to 64
// children per key are handled; a key with more is left standing.
static void DeleteTree(HKEY root, const std::string& path, REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | view, &key) == ERROR_SUCCESS)
    {
        char child[256];
        std::string children[64];
        int count = 0;
        // Names are collected before anything is deleted, since each deletion would shift the
        // indexes of the keys still to be enumerated.
        for (DWORD i = 0; count < 64; ++i)
        {
            // Set anew for each key, as the call overwrites it with the length of the name.
            DWORD size = sizeof child;
            if (RegEnumKeyExA(key, i, child, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            children[count++] = child;
        }
        RegCloseKey(key);
        for (int i = 0; i < count; ++i)
            DeleteTree(root, path + "\\" + children[i], view);
    }
    RegDeleteKeyExA(root, path.c_str(), view, 0);
}

TempKey::TempKey(HKEY r, const char* p, REGSAM v) : root(r), path(p), view(v), created(false)
{
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_SET_VALUE | view, NULL, &key, NULL) ==
        ERROR_SUCCESS)
    {
        created = true;
        RegCloseKey(key);
    }
}

// Removes the key with everything below it, including what was there before the object, so the
// path must be one that belongs to the test.
TempKey::~TempKey() { DeleteTree(root, path, view); }

// Stores the bytes exactly as given, which lets a test write strings without a terminator or data
// whose size does not suit its type.
bool TempKey::SetBytes(const char* valueName, const void* data, DWORD size, DWORD type)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    bool set = RegSetValueExA(key, valueName, 0, type, (const BYTE*)data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

bool TempKey::SetString(const char* valueName, const char* data, DWORD type)
{
    // The terminator is part of the stored data: "abc" is written as 4 bytes.
    return SetBytes(valueName, data, (DWORD)strlen(data) + 1, type);
}

// Saves the value's type and raw bytes, then writes the text, or deletes the value if the text is
// NULL. The key is created when missing and is not removed again.
ValueChange::ValueChange(HKEY r, const char* path, const char* valueName, const char* text,
                         REGSAM v)
    : root(r), keyPath(path), name(valueName), view(v), existed(false), oldType(REG_SZ)
{
    HKEY key;
    if (RegCreateKeyExA(root, keyPath.c_str(), 0, NULL, 0, KEY_ALL_ACCESS | view, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // The first query gives the size, the second the data. Empty data passes NULL, as there is no
    // byte to point at.
    if (RegQueryValueExA(key, name.c_str(), NULL, &oldType, NULL, &size) == ERROR_SUCCESS)
    {
        old.resize(size);
        existed = RegQueryValueExA(key, name.c_str(), NULL, &oldType,
                                   size > 0 ? (BYTE*)&old[0] : NULL, &size) == ERROR_SUCCESS;
        old.resize(size);
    }
    if (text != NULL)
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    else
        RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

ValueChange::~ValueChange()
{
    HKEY key;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    // A value that did not exist is deleted instead of being left empty, since programs can tell
    // the two apart.
    if (existed)
        RegSetValueExA(key, name.c_str(), 0, oldType, (const BYTE*)old.data(), (DWORD)old.size());
    else
        RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

EnvironmentChange::EnvironmentChange(const char* variable, const char* value)
    : name(variable), wasSet(false)
{
    // Asked without a buffer, Windows returns the size with the terminator, and later the length
    // without it. "abc" gives 4, then 3; a variable set to nothing gives 1, then 0, and so still
    // counts as set. Zero here means unset.
    DWORD size = GetEnvironmentVariableA(name.c_str(), NULL, 0);
    if (size > 0)
    {
        std::string buffer(size, '\0');
        DWORD length = GetEnvironmentVariableA(name.c_str(), &buffer[0], size);
        wasSet = length < size;
        old.assign(buffer.c_str());
    }
    SetEnvironmentVariableA(name.c_str(), value);
}

EnvironmentChange::~EnvironmentChange()
{
    SetEnvironmentVariableA(name.c_str(), wasSet ? old.c_str() : NULL);
}

// Puts the buffer directly against a page without access, so the first byte past its end faults.
// With 4096-byte pages and size 10, usable is 4096 and start is base + 4086, so start[10] is the
// first byte of the wall. On failure start stays NULL.
WallBuffer::WallBuffer(size_t size, char fill) : base(NULL), start(NULL), length(size)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_t page = system.dwPageSize;
    size_t usable = (size + page - 1) / page * page;
    // A buffer of size zero still gets a page, and start then points at the wall itself, so
    // touching even one byte faults.
    if (usable == 0)
        usable = page;
    base = (char*)VirtualAlloc(NULL, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == NULL)
        return;
    DWORD old;
    if (!VirtualProtect(base + usable, page, PAGE_NOACCESS, &old))
    {
        VirtualFree(base, 0, MEM_RELEASE);
        base = NULL;
        return;
    }
    start = base + usable - size;
    memset(start, fill, size);
    RememberWall(base + usable, page);
}

WallBuffer::~WallBuffer()
{
    if (base != NULL)
    {
        // start + length is the address of the wall, the same value that RememberWall was given.
        ForgetWall(start + length);
        VirtualFree(base, 0, MEM_RELEASE);
    }
}

// Fills the buffer with the longest string it can hold: length 5 and 'x' give "xxxx" and the
// terminator, which is the last byte before the wall.
char* WallBuffer::FillText(char c)
{
    if (start == NULL || length == 0)
        return start;
    memset(start, c, length - 1);
    start[length - 1] = '\0';
    return start;
}

// Shows whether a call left the buffer untouched. Without memory the answer is false, so a failed
// allocation cannot pass for an untouched buffer.
bool WallBuffer::AllBytesAre(char fill) const
{
    if (start == NULL)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (start[i] != fill)
            return false;
    return true;
}

char* WallBuffer::PutText(const char* text)
{
    // The text must fit exactly, "abc" needing a length of 4. With a gap behind the terminator, a
    // read past the end would go unnoticed.
    if (start == NULL || strlen(text) + 1 != length)
        return NULL;
    memcpy(start, text, length);
    return start;
}
} // namespace keltest
