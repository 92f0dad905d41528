// The installer's run on a thread that acts for nobody in particular: impersonating
// at anonymous level, its token cannot be opened, so the run meets a user who is no
// administrator. Wine gives every program an administrator's token; this is how its
// "User NOT Admin" path can still be run.
#include <windows.h>

#include "InstallerRun.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    HANDLE process = NULL;
    HANDLE anonymous = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process))
        return 99;
    BOOL made = DuplicateTokenEx(process, TOKEN_ALL_ACCESS, NULL, SecurityAnonymous,
                                 TokenImpersonation, &anonymous);
    CloseHandle(process);
    if (!made)
        return 98;
    BOOL impersonating = SetThreadToken(NULL, anonymous);
    CloseHandle(anonymous);
    if (!impersonating)
        return 97;
    return RunInstaller(instance, commandLine);
}
