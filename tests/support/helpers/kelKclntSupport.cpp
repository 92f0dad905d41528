// The library that the dependent Kclnt32.dll fixture imports: it lies beside that
// fixture only, as a client's own libraries lie in its bin folder.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI KelKclntSupport(void) { return 0x4B454C; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
