#ifndef KEL_PLATFORM_H
#define KEL_PLATFORM_H

#include <windows.h>

// The few facts about the running Windows that the registry, file and version classes
// need themselves. It stands just above kelStrings and below every other class, so
// that none of them has to reach up to kelSystem for them; kelSystem's operations of
// the same names forward here. Every operation is static and keeps no state.
class kelPlatform
{
public:
    virtual ~kelPlatform() {}

    // Whether this 32-bit process runs under WOW64, that is on 64-bit Windows.
    static bool Is64BitWindows();
    // Enables (or disables) the named privilege in the process token, when the token
    // holds it; reports nothing, since the call that needs the privilege tells.
    static void EnablePrivilege(const char* name, bool enable);
    // The Windows folder and the system folder into 260 characters; false with the
    // empty text when Windows gives none or it does not fit.
    static bool GetWindowsFolder(char* folder);
    static bool GetSystemFolder(char* folder);
};

#endif
