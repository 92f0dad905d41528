#ifndef KEL_SYSTEM_H
#define KEL_SYSTEM_H

#include <windows.h>

#include "kelStrings.h"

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
    KEL_NEEDS(GetModulePath, path, 260, characters);
    static bool GetModulePath(kelOut<Needs_GetModulePath_path> path);
    // The process's arguments (its command line without the program's own name, as
    // WinMain gets them) from Windows' UTF-16 line, into 4096 characters; a line of 4096
    // bytes or more gives the empty text. False when a character could not be held
    // exactly in the process code page: it then stands as "?" (never a look-alike), and
    // the text may only be logged, not searched for a name.
    KEL_NEEDS(GetCommandLineArguments, arguments, 4096, characters);
    static bool GetCommandLineArguments(kelOut<Needs_GetCommandLineArguments_arguments> arguments);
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
    KEL_NEEDS(StartService, errorText, 2048, characters);
    static bool StartService(const char* serviceName, DWORD startType,
                             kelOut<Needs_StartService_errorText> errorText);
    // Asks a running service to stop and waits while it is stop-pending; true also when
    // it was not running.
    static bool StopService(const char* serviceName);
    // How long a wait on a pending service sleeps between looks, for the wait hint the
    // service gave: a tenth of it, at least 1 s and at most 10 s (milliseconds).
    static DWORD ServiceWaitInterval(DWORD waitHint);

    // The Kerberos client's "bin" folder, from its installation folder in the registry,
    // into 260 characters; false, and empty, when there is none or it does not fit.
    KEL_NEEDS(GetKerberosBinFolder, folder, 260, characters);
    static bool GetKerberosBinFolder(kelOut<Needs_GetKerberosBinFolder_folder> folder);
    // The "Default principal:" that the client's klist.exe prints, trimmed, into 255
    // characters. True with the empty text when klist names none. klist runs from a
    // batch file in the temporary folder and writes into a file beside it; both are
    // made anew under names of each call's own, held while klist runs and deleted.
    KEL_NEEDS(GetKerberosPrincipal, principal, 255, characters);
    static bool GetKerberosPrincipal(kelOut<Needs_GetKerberosPrincipal_principal> principal);
    // The Kerberos user name into 255 characters: the name that Kclnt32.dll's
    // KCGetUserName gives, or else the principal without its realm. KCGetUserName is
    // called as a WINAPI (__stdcall) function with one argument, the buffer it fills.
    // Kclnt32.dll is taken only from the client's bin folder, by its full path, with
    // the libraries it imports from there; false at once when there is no bin folder
    // or no Kclnt32.dll in it that can be loaded.
    KEL_NEEDS(GetKerberosUser, userName, 255, characters);
    static bool GetKerberosUser(kelOut<Needs_GetKerberosUser_userName> userName);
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
    KEL_NEEDS(HasRequiredSpace, errorText, 2048, characters);
    static bool HasRequiredSpace(const char* drive, unsigned int requiredGB,
                                 kelOut<Needs_HasRequiredSpace_errorText> errorText);
    // GetDriveTypeA of a drive ("C" or "C:\") that Windows lists, capital letters only;
    // -1 for any other drive text.
    static int GetDriveKind(const char* drive);
    // The letters of the drives of one type (any type when negative), "C, D, E", into
    // 260 characters; returns list.
    KEL_NEEDS(ListDrives, list, 260, characters);
    static char* ListDrives(kelOut<Needs_ListDrives_list> list, int driveType);

    // The system report: fifteen lines (fourteen before Windows Vista), each ending in a
    // line feed, into 4096 characters.
    KEL_NEEDS(GetSystemReport, report, 4096, characters);
    static void GetSystemReport(kelOut<Needs_GetSystemReport_report> report);
    // "month/day/year hour:minute:second:milliseconds" of now in UTC, unpadded, into 4096.
    KEL_NEEDS(GetUtcTimeText, text, 4096, characters);
    static void GetUtcTimeText(kelOut<Needs_GetUtcTimeText_text> text);
    // BIOS vendor and version, into 4096; the vendor alone without a version.
    KEL_NEEDS(GetBiosText, text, 4096, characters);
    static void GetBiosText(kelOut<Needs_GetBiosText_text> text);
    // Folders into 260 characters; false with the empty text when there is none.
    KEL_NEEDS(GetUserProfileFolder, folder, 260, characters);
    static bool GetUserProfileFolder(kelOut<Needs_GetUserProfileFolder_folder> folder);
    KEL_NEEDS(GetWindowsFolder, folder, 260, characters);
    static bool GetWindowsFolder(kelOut<Needs_GetWindowsFolder_folder> folder);
    KEL_NEEDS(GetSystemFolder, folder, 260, characters);
    static bool GetSystemFolder(kelOut<Needs_GetSystemFolder_folder> folder);
    // Product name and release (Windows 10) or service pack, into 4096.
    KEL_NEEDS(GetWindowsVersionText, text, 4096, characters);
    static void GetWindowsVersionText(kelOut<Needs_GetWindowsVersionText_text> text);
    // Names into 255 characters each; false with empty results on failure.
    KEL_NEEDS(GetLoggedOnUser, userName, 255, characters);
    static bool GetLoggedOnUser(kelOut<Needs_GetLoggedOnUser_userName> userName);
    KEL_NEEDS(GetUserAndDomain, userName, 255, characters);
    KEL_NEEDS(GetUserAndDomain, domain, 255, characters);
    static bool GetUserAndDomain(kelOut<Needs_GetUserAndDomain_userName> userName,
                                 kelOut<Needs_GetUserAndDomain_domain> domain);
    static bool IsDomainMember();
    // The domain's name (empty outside a domain) or the domain or workgroup name, into 255.
    KEL_NEEDS(GetDomainName, name, 255, characters);
    static void GetDomainName(kelOut<Needs_GetDomainName_name> name);
    KEL_NEEDS(GetJoinName, name, 255, characters);
    static void GetJoinName(kelOut<Needs_GetJoinName_name> name);
    // The first physical Ethernet adapter's address, "00-1A-2B-3C-4D-5E", into 255;
    // empty when there is none.
    KEL_NEEDS(GetMacAddress, address, 255, characters);
    static void GetMacAddress(kelOut<Needs_GetMacAddress_address> address);
    // The same choice over an adapter list that the caller holds.
    KEL_NEEDS(ChooseMacAddress, address, 255, characters);
    static void ChooseMacAddress(const struct _IP_ADAPTER_INFO* adapters,
                                 kelOut<Needs_ChooseMacAddress_address> address);
    // 2: no enrollment file; 1: it grants high-risk data; 0: it does not.
    static int GetEnrollmentStatus();
    // Whether the computer carries the whole-disk-encryption tag.
    static bool IsKwdeTagged();

    // The switches of the first "kucommandline.txt" found in Common AppData, Personal,
    // AppData and Desktop, one per entry; the number stored. A table of SWITCH_ENTRIES.
    KEL_NEEDS(ReadHandOffSwitches, table, 259, entries);
    static int ReadHandOffSwitches(
            kelOut<Needs_ReadHandOffSwitches_table, char[kelSystem::SWITCH_SIZE]> table);
    // Takes the first switch (up to the next "/") off a command text of 4096 characters
    // into 4096 characters.
    KEL_NEEDS(SplitFirstSwitch, command, 4096, characters);
    KEL_NEEDS(SplitFirstSwitch, firstSwitch, 4096, characters);
    static void SplitFirstSwitch(kelOut<Needs_SplitFirstSwitch_command> command,
                                 kelOut<Needs_SplitFirstSwitch_firstSwitch> firstSwitch);
    // Whether Kernel32.dll's product version is 10 or later.
    static bool IsWindows10OrLater();
    // The same test for a product version text.
    static bool IsVersion10OrLater(const char* productVersion);
    // The taskbar's edge (1 top, 2 bottom, 3 left, 4 right) and its distance in pixels.
    static int GetTaskbarEdge(int* edge);
    // The command's standard output into 4096 characters (the rest dropped); true when
    // it was read to its end.
    KEL_NEEDS(CaptureCommandOutput, output, 4096, characters);
    static bool CaptureCommandOutput(const char* commandLine,
                                     kelOut<Needs_CaptureCommandOutput_output> output);
    // Each character as a key press and release, its code as the virtual key.
    static void TypeText(const char* text);
    // The Compatibility Assistant's records of every program with this program's file
    // name go; or this program's own record is set.
    static void RemoveCompatibilityEntries();
    static void MarkCompatibilityHandled();
};

#endif
