// Stands in for the Kerberos client library Kclnt32.dll: KCGetUserName (WINAPI, one
// argument, the buffer to fill) writes the text of KELTEST_KC_NAME, or the empty name
// when that is unset. Built a second time with KEL_KCLNT_NO_EXPORT, as a library that
// lacks the function.
#include <windows.h>

#ifndef KEL_KCLNT_NO_EXPORT
extern "C" __declspec(dllexport) void WINAPI KCGetUserName(char* name)
{
    // The caller's buffer is not sized by the call; the library's own is 4096 bytes.
    DWORD length = GetEnvironmentVariableA("KELTEST_KC_NAME", name, 4096);
    if (length == 0 || length >= 4096)
        name[0] = '\0';
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
