#ifndef KEL_SYSTEM_H
#define KEL_SYSTEM_H

#include <windows.h>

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
};

#endif
