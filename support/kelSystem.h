#ifndef KEL_SYSTEM_H
#define KEL_SYSTEM_H

#include <windows.h>
// StartService is a Windows macro; with the service header always in, the member below
// takes the same name in every file that includes this one.
#include <winsvc.h>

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
    // The running executable's full path into 260 characters; false, with path
    // untouched, when Windows gives none.
    static bool GetModulePath(char* path);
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
    // characters. True with the empty text when klist names none.
    static bool GetKerberosPrincipal(char* principal);
    // The Kerberos user name into 255 characters: the name that Kclnt32.dll's
    // KCGetUserName gives, or else the principal without its realm. KCGetUserName is
    // called as a WINAPI (__stdcall) function with one argument, the buffer it fills.
    // False at once when Kclnt32.dll cannot be loaded.
    static bool GetKerberosUser(char* userName);
    // Runs a command line of at most 4095 characters without a window and waits for it
    // to end; true when it could be started. The exit code is not looked at.
    static bool RunHiddenAndWait(const char* commandLine);
};

#endif
