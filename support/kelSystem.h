#ifndef KEL_SYSTEM_H
#define KEL_SYSTEM_H

#include <windows.h>
// StartService is a Windows macro; with the service header always in, the member below
// takes the same name in every file that includes this one.
#include <winsvc.h>

// An adapter record of GetAdaptersInfo (iptypes.h), for ChooseMacAddress.
struct _IP_ADAPTER_INFO;

// Facts about the running system and the end of the user's work. Every operation
// is static and keeps no state.
class kelSystem
{
public:
    virtual ~kelSystem() {}

    // Whether the Administrators (Power Users) SID is among the groups of the
    // thread's token, or of the process's token when the thread does not
    // impersonate. A group held only for deny checks counts. False on any failure.
    static bool IsAdmin();
    static bool IsPowerUser();
    // Whether the process token is elevated; always true before Windows Vista.
    static bool IsElevated();
    // Whether this 32-bit process runs under WOW64, that is on 64-bit Windows.
    static bool Is64BitWindows();
    // The running executable's full path into 260 characters, from Windows' UTF-16
    // path however long. False, with path emptied, when the path is longer than 259
    // bytes in the library's texts (last error ERROR_FILENAME_EXCED_RANGE), holds a
    // character the process code page cannot hold (ERROR_NO_UNICODE_TRANSLATION) or
    // Windows gives none: a cut or altered path would name another file.
    static bool GetModulePath(char* path);
    // The process's arguments (its command line without the program's own name, as
    // WinMain gets them) from Windows' UTF-16 line, into 4096 characters; a line of 4096
    // bytes or more gives the empty text. False when a character could not be held
    // exactly in the process code page: it then stands as "?" (never a look-alike), and
    // the text may only be logged, not searched for a name.
    static bool GetCommandLineArguments(char* arguments);
    // Enables (or disables) the named privilege in the process token, when the token
    // holds it; reports nothing, since the call that needs the privilege tells.
    static void EnablePrivilege(const char* name, bool enable);
    // Asks Windows to restart, with the shutdown privilege enabled; reports nothing.
    static void RestartComputer();
    // Forces a log-off; the result of ExitWindowsEx.
    static BOOL ForceLogOff();

    // Services of this computer (ServiceExists and IsServiceRunning may name another
    // machine; null is this one). Service names hold 1 to 4095 characters; any other
    // name is refused at once. Every handle is closed before the call returns.
    static bool ServiceExists(const char* machineName, const char* serviceName);
    static bool IsServiceRunning(const char* machineName, const char* serviceName);
    // The start type (SERVICE_BOOT_START .. SERVICE_DISABLED), or -1.
    static int GetServiceStartType(const char* serviceName);
    static bool SetServiceStartType(const char* serviceName, DWORD startType);
    // Sets the start type and starts the service, then waits while it is start-pending.
    // A running service is left as it is (true, start type unchanged). errorText is a
    // caller's buffer of 2048 characters that receives why the start failed; the
    // answer is true exactly when it stays empty.
    static bool StartService(const char* serviceName, DWORD startType, char* errorText);
    // Asks a running service to stop and waits while it is stop-pending; true also when
    // it was not running.
    static bool StopService(const char* serviceName);
    // How long a wait on a pending service sleeps between looks, for the wait hint the
    // service gave: a tenth of it, at least 1 s and at most 10 s (milliseconds).
    static DWORD ServiceWaitInterval(DWORD waitHint);

    // The Kerberos client's "bin" folder, from its installation folder in the registry,
    // into 260 characters; false, and empty, when there is none or it does not fit.
    static bool GetKerberosBinFolder(char* folder);
    // The "Default principal:" that the client's klist.exe prints, trimmed, into 255
    // characters. True with the empty text when klist names none. klist runs from a
    // batch file in the temporary folder and writes into a file beside it; both are
    // made anew under names of each call's own, held while klist runs and deleted.
    static bool GetKerberosPrincipal(char* principal);
    // The Kerberos user name into 255 characters: the name that Kclnt32.dll's
    // KCGetUserName gives, or else the principal without its realm. KCGetUserName is
    // called as a WINAPI (__stdcall) function with one argument, the buffer it fills.
    // Kclnt32.dll is taken only from the client's bin folder, by its full path, with
    // the libraries it imports from there; false at once when there is no bin folder
    // or no Kclnt32.dll in it that can be loaded.
    static bool GetKerberosUser(char* userName);
    // Runs a command line of at most 4095 characters without a window and waits for it
    // to end; true when it could be started. The exit code is not looked at.
    static bool RunHiddenAndWait(const char* commandLine);

    // --- The system report, drives and the other system helpers ---

    enum
    {
        SWITCH_SIZE = 100,    // one entry of a switch table, terminator included
        SWITCH_ENTRIES = 259  // entries of a switch table: the most a hand-off text holds
    };

    // Size and free space (for this user) of the drive whose root is given, in millions
    // of bytes (10^6); both 0 when the drive cannot be queried. A null root, or one of
    // 260 characters or more, leaves both untouched.
    static void GetDiskSpaceMB(const char* root, unsigned long long* total,
                               unsigned long long* freeSpace);
    // Whether the drive ("C" or "C:\") has requiredGB (free / 1024) available; otherwise
    // the refusal text into 2048 characters. A null drive text, or one of 260 characters
    // or more, gives false with the text untouched.
    static bool HasRequiredSpace(const char* drive, unsigned int requiredGB, char* errorText);
    // GetDriveTypeA of a drive ("C" or "C:\") that Windows lists, capital letters only;
    // -1 for any other drive text.
    static int GetDriveKind(const char* drive);
    // The letters of the drives of one type (any type when negative), "C, D, E", into
    // 260 characters; returns list.
    static char* ListDrives(char* list, int driveType);

    // The system report: fifteen lines (fourteen before Windows Vista), each ending in a
    // line feed, into 4096 characters.
    static void GetSystemReport(char* report);
    // "month/day/year hour:minute:second:milliseconds" of now in UTC, unpadded, into 4096.
    static void GetUtcTimeText(char* text);
    // BIOS vendor and version, into 4096; the vendor alone without a version.
    static void GetBiosText(char* text);
    // Folders into 260 characters; false with the empty text when there is none.
    static bool GetUserProfileFolder(char* folder);
    static bool GetWindowsFolder(char* folder);
    static bool GetSystemFolder(char* folder);
    // Product name and release (Windows 10) or service pack, into 4096.
    static void GetWindowsVersionText(char* text);
    // Names into 255 characters each; false with empty results on failure.
    static bool GetLoggedOnUser(char* userName);
    static bool GetUserAndDomain(char* userName, char* domain);
    static bool IsDomainMember();
    // The domain's name (empty outside a domain) or the domain or workgroup name, into 255.
    static void GetDomainName(char* name);
    static void GetJoinName(char* name);
    // The first physical Ethernet adapter's address, "00-1A-2B-3C-4D-5E", into 255;
    // empty when there is none.
    static void GetMacAddress(char* address);
    // The same choice over an adapter list that the caller holds.
    static void ChooseMacAddress(const struct _IP_ADAPTER_INFO* adapters, char* address);
    // 2: no enrollment file; 1: it grants high-risk data; 0: it does not.
    static int GetEnrollmentStatus();
    // Whether the computer carries the whole-disk-encryption tag.
    static bool IsKwdeTagged();

    // The switches of the first "kucommandline.txt" found in Common AppData, Personal,
    // AppData and Desktop, one per entry; the number stored. A table of SWITCH_ENTRIES.
    static int ReadHandOffSwitches(char table[][SWITCH_SIZE]);
    // Takes the first switch (up to the next "/") off a command text of 4096 characters
    // into 4096 characters.
    static void SplitFirstSwitch(char* command, char* firstSwitch);
    // Whether Kernel32.dll's product version is 10 or later.
    static bool IsWindows10OrLater();
    // The same test for a product version text.
    static bool IsVersion10OrLater(const char* productVersion);
    // The taskbar's edge (1 top, 2 bottom, 3 left, 4 right) and its distance in pixels.
    static int GetTaskbarEdge(int* edge);
    // The command's standard output into 4096 characters (the rest dropped); true when
    // it was read to its end.
    static bool CaptureCommandOutput(const char* commandLine, char* output);
    // Each character as a key press and release, its code as the virtual key.
    static void TypeText(const char* text);
    // The Compatibility Assistant's records of every program with this program's file
    // name go; or this program's own record is set.
    static void RemoveCompatibilityEntries();
    static void MarkCompatibilityHandled();
};

#endif
