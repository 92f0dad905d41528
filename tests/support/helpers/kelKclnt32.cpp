// Stands in for the Kerberos client library Kclnt32.dll: KCGetUserName (WINAPI, one
// argument, the buffer to fill) writes the text of KELTEST_KC_NAME, or the empty name
// when that is unset. Built a second time with KEL_KCLNT_NO_EXPORT, as a library that
// lacks the function, and a third time with KEL_KCLNT_DEPENDENT, as one that imports a
// library of its own maker, found only in its own folder. Every copy records being
// loaded in "Kclnt32.loaded" beside itself.
#include "loadRecord.h"

#ifdef KEL_KCLNT_DEPENDENT
extern "C" __declspec(dllimport) DWORD WINAPI KelKclntSupport(void);
#endif

#ifndef KEL_KCLNT_NO_EXPORT
extern "C" __declspec(dllexport) void WINAPI KCGetUserName(char* name)
{
    // The caller's buffer is not sized by the call; the library's own is 4096 bytes.
    DWORD length = GetEnvironmentVariableA("KELTEST_KC_NAME", name, 4096);
    if (length == 0 || length >= 4096)
        name[0] = '\0';
#ifdef KEL_KCLNT_DEPENDENT
    if (KelKclntSupport() != 0x4B454C)
        name[0] = '\0';
#endif
}
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        RecordLoad(instance, "Kclnt32");
    return TRUE;
}
