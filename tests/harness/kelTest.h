#ifndef KEL_TEST_H
#define KEL_TEST_H

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testPackages.h"

namespace keltest
{
// The build tree as a Windows path (programs in it, packages in its "packages").
std::string BinDir();
std::string PackagePath(const char* fileName);
// A test program built into "helpers" beside the running test program.
std::string HelperPath(const char* name);
// The text upper-cased as the library compares, with CharUpperBuffA.
std::string UpperCase(std::string text);
// A folder of this test run for screenshots and other things to look at.
std::string ArtifactDir();
// Whether this process runs under WOW64: a 32-bit test program on 64-bit Windows, whose
// default registry view and system folder are the 32-bit ones. False for a 64-bit program.
bool Is64BitWindows();
// Whether this test program is a 64-bit one (its default registry view is the 64-bit one).
bool Is64BitProcess();
// Whether Windows is 64-bit, for a test program of either bitness.
bool IsWindows64();
// An environment variable as this process holds it now; "" when it is not set.
std::string EnvironmentText(const char* name);
// A text (REG_SZ) value under HKEY_LOCAL_MACHINE in the default view; "" when there is none.
std::string MachineText(const char* keyPath, const char* valueName);

// Starts a command line and waits; the exit code, or 0xFFFFFFFF when it did not start
// or had to be ended for running longer than the time given.
DWORD RunAndWait(const std::string& commandLine, DWORD milliseconds = INFINITE);

// Enables or disables a privilege in the process token; whether it is enabled there.
void SetPrivilege(const char* name, bool enable);
bool PrivilegeEnabled(const char* name);

// How many handles this process holds, asked for every handle value below 4096
// (Wine's GetProcessHandleCount answers 0), for tests that nothing is left open.
int CountOpenHandles();

bool FileExists(const std::string& path);
// How many names (hard links) the file has; 0 when it cannot be opened.
DWORD LinkCount(const std::string& path);
std::string ReadFileBytes(const std::string& path);
// Creates or replaces the file with exactly these bytes.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// The lines of a text, each without its line feed and a carriage return before it.
std::vector<std::string> SplitLines(const std::string& text);
void RemoveFile(const std::string& path);
// Every folder below path and path itself, when it exists.
void RemoveTree(const std::string& path);
// Every file and folder below root (a folder, given without a trailing backslash), as
// full paths: two lists taken around a run tell what the run created.
std::set<std::string> FileList(const std::string& root);
// What after holds and before did not, leaving out the folder inside, all below it and the
// folders on its way.
std::vector<std::string> CreatedOutside(const std::set<std::string>& before,
                                        const std::set<std::string>& after,
                                        const std::string& inside);
// A new empty folder under the prefix's temp folder.
std::string MakeTempFolder(const char* tag);

// Windows Installer, silently and with restarts suppressed; properties, when given, are
// added to the command line.
UINT InstallPackage(const std::string& packagePath, const char* properties = "");
UINT RemovePackage(const char* productCode, const char* properties = "");
bool ProductInstalled(const char* productCode);
// The library's failure text for Windows Installer's answer: "MSI Error: " and its message,
// or the answer's number where the message table has none.
std::string MsiFailureText(unsigned long code);
// The return value that Windows Installer's log gives for the end of an action ("Action
// ended 12:00:00: Name. Return value 3."), or "" when it has no such line.
std::string ActionReturnValue(const std::string& log, const std::string& action);

// A test package installed for one test and removed again afterwards, whatever the
// test did; result is Windows Installer's answer to the installation. properties go on
// both command lines.
class InstalledPackage
{
public:
    InstalledPackage(const char* fileName, const char* productCode, const char* properties = "");
    ~InstalledPackage();
    UINT result;

private:
    const char* productCode;
    const char* properties;
};

// A file held open without sharing, as another program may hold it, until the object goes.
class HeldFile
{
public:
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    bool Held() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HeldFile(const HeldFile&);
    HeldFile& operator=(const HeldFile&);
    HANDLE handle;
};

// Faults around a program's log for one run, with an earlier run's logs in place: the
// log folder made a file holding earlierLog, or the folder with earlierLog in the program's
// log and earlierInstallerLog in Windows Installer's, one of them held open without
// sharing until Release. The folder (or the file in its place) goes with the object.
enum LogFault
{
    NO_FAULT,
    LOG_FOLDER_IS_A_FILE,
    LOG_HELD_OPEN,
    INSTALLER_LOG_HELD_OPEN
};
extern const char earlierLog[];
extern const char earlierInstallerLog[];
// earlierLog's messages, without their stamps.
std::vector<std::string> EarlierLogMessages();

class LogFaults
{
public:
    LogFaults(LogFault fault, const std::string& folder, const std::string& log,
              const std::string& installerLog);
    ~LogFaults();
    bool Ready() const { return ready; }
    void Release();

private:
    LogFaults(const LogFaults&);
    LogFaults& operator=(const LogFaults&);
    std::string folder;
    HeldFile* held;
    bool ready;
};

// An Uninstall entry made for a test and deleted with the object. view is 0 or
// KEY_WOW64_64KEY.
class UninstallEntry
{
public:
    UninstallEntry(const char* keyName, REGSAM view, const char* displayName,
                   const char* uninstallString);
    ~UninstallEntry();
    bool Created() const { return created; }

private:
    std::string keyName;
    REGSAM view;
    bool created;
};

// Registry links, as another account may plant them: a key made with
// REG_OPTION_CREATE_LINK whose SymbolicLinkValue (REG_LINK) names target, a key's full
// path in the registry's own form ("\\Registry\\Machine\\Software\\..."). The link is
// deleted as a link (opened with REG_OPTION_OPEN_LINK, deleted through its handle); the
// key it leads to stays.
bool CreateRegistryLink(HKEY root, const std::string& path, REGSAM view,
                        const std::string& target);
bool DeleteRegistryLink(HKEY root, const std::string& path, REGSAM view);
// A chain of depth keys named "d" below path (path\d\d\...), made one level at a time.
bool CreateKeyChain(HKEY root, const std::string& path, int depth, REGSAM view);

// A key below HKLM created for a test and deleted, with all below it, afterwards.
class TempKey
{
public:
    TempKey(HKEY root, const char* path, REGSAM view);
    ~TempKey();
    bool SetString(const char* valueName, const char* data, DWORD type = REG_SZ);
    bool SetBytes(const char* valueName, const void* data, DWORD size, DWORD type);
    bool Created() const { return created; }

private:
    HKEY root;
    std::string path;
    REGSAM view;
    bool created;
};

// A value of an existing or new key set to a text (REG_SZ), or deleted for a null text,
// for one test; the old value (or its absence) comes back with the object.
class ValueChange
{
public:
    // view: KEY_WOW64_64KEY or KEY_WOW64_32KEY for that view, 0 for the default one.
    ValueChange(HKEY root, const char* keyPath, const char* valueName, const char* text,
                REGSAM view = 0);
    ~ValueChange();

private:
    ValueChange(const ValueChange&);
    ValueChange& operator=(const ValueChange&);
    HKEY root;
    std::string keyPath;
    std::string name;
    REGSAM view;
    bool existed;
    DWORD oldType;
    std::string old;
};

// An environment variable of this process set (or removed, for a null value) for one
// test and put back with the object.
class EnvironmentChange
{
public:
    EnvironmentChange(const char* name, const char* value);
    ~EnvironmentChange();

private:
    EnvironmentChange(const EnvironmentChange&);
    EnvironmentChange& operator=(const EnvironmentChange&);
    std::string name;
    bool wasSet;
    std::string old;
};

// The organisation's enrollment file (ProgramData\Kelmorra\enrollment.txt) holding the
// given text, or missing for a null text, for one test; it and its folder go with the object.
class EnrollmentFile
{
public:
    explicit EnrollmentFile(const char* text);
    ~EnrollmentFile();

private:
    EnrollmentFile(const EnrollmentFile&);
    EnrollmentFile& operator=(const EnrollmentFile&);
    std::string folder;
};

// A caller's buffer of exactly N bytes followed by guard bytes that must stay as they were.
template <size_t N> struct GuardedBuffer
{
    enum { GUARD = 64 };
    char bytes[N + GUARD];
    GuardedBuffer(char fill = 'x')
    {
        memset(bytes, fill, N);
        memset(bytes + N, 0x5A, GUARD);
    }
    char* get() { return bytes; }
    bool GuardIntact() const
    {
        for (size_t i = N; i < N + GUARD; ++i)
            if ((unsigned char)bytes[i] != 0x5A)
                return false;
        return true;
    }
};

// A caller's buffer of exactly size bytes whose last byte is the last byte of a committed
// page, followed by a PAGE_NOACCESS page: a read or write past its end faults at once,
// where guard bytes catch only writes that change them. The memory is released with the
// object.
class WallBuffer
{
public:
    explicit WallBuffer(size_t size, char fill = 'x');
    ~WallBuffer();
    char* get() { return start; }
    wchar_t* wide() { return (wchar_t*)start; }
    size_t size() const { return length; }
    // A text of exactly size - 1 characters of c, its terminator on the last byte.
    char* FillText(char c);
    // The given text with its terminator on the last byte; size must be strlen + 1.
    char* PutText(const char* text);
    // Whether every byte still holds fill, as after a refusal that must not touch it.
    bool AllBytesAre(char fill) const;

private:
    WallBuffer(const WallBuffer&);
    WallBuffer& operator=(const WallBuffer&);
    char* base;
    char* start;
    size_t length;
};

// A text placed in a WallBuffer of exactly its length + 1: the terminator on the last
// readable byte.
class WallText
{
public:
    explicit WallText(const std::string& text) : buffer(text.size() + 1) { buffer.PutText(text.c_str()); }
    char* get() { return buffer.get(); }

private:
    WallBuffer buffer;
};

// Names the row of a table that is running, for the fault report below; the label
// in force before it comes back with the object's end.
class CaseLabel
{
public:
    explicit CaseLabel(const char* label);
    ~CaseLabel();

private:
    CaseLabel(const CaseLabel&);
    CaseLabel& operator=(const CaseLabel&);
    const char* previous;
};

// One row of a table of cases: its name and the code that runs it with its checks.
struct TableRow
{
    const char* name;
    void (*run)();
};

// Runs every row under its CaseLabel, the row's name in each failure message.
void RunTable(const TableRow* rows, size_t count);
template <size_t N> void RunTable(const TableRow (&rows)[N]) { RunTable(rows, N); }

// An access violation ends a MinGW test program at once, without a word from the
// framework. Every program linked with the harness therefore reports a fault that
// nothing handles on stderr first: the test, the row (CaseLabel), the code, the
// address touched and whether it lies in the no-access page behind a WallBuffer.
// Set up before main; nothing needs to call this. At its end, such a program also waits
// until each of its threads has started (Wine kills a process that ends during a
// thread's start; see kelTest.cpp).
void InstallFaultReport();
} // namespace keltest

#endif
