#ifndef KEL_LIBRARIES_H
#define KEL_LIBRARIES_H

// The functions the library classes take by name from Windows libraries that are not
// KnownDLLs, each from the system folder (kelPlatform::SystemFunction) at its first
// call, so that no program of the kit imports those libraries and no library of the
// same name beside a program is ever loaded. Where a library or a function cannot be
// had, each answers as the function does when it fails, as stated with its library,
// and the last error tells why (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND).

#include "kelPlatform.h"

#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <lm.h>
#include <msi.h>
#include <msiquery.h>

namespace kelLibraries
{
// Windows Installer (msi.dll): every call answers ERROR_INSTALL_SERVICE_FAILURE (1601), as
// Windows Installer does when its service cannot be reached; a product's state is
// unknown, which a caller that must not read it as "not installed" tells apart with
// msiQueryProductState.Available(); the user-interface level stays as it was.
extern kelPlatform::SystemFunction<INSTALLSTATE, LPCSTR> msiQueryProductState;
extern kelPlatform::SystemFunction<INSTALLUILEVEL, INSTALLUILEVEL, HWND*> msiSetInternalUI;
extern kelPlatform::SystemFunction<UINT, LPCSTR, int, INSTALLSTATE, LPCSTR>
    msiConfigureProductEx;
extern kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR> msiInstallProduct;
extern kelPlatform::SystemFunction<UINT, LPCSTR, MSIHANDLE*> msiOpenPackage;
extern kelPlatform::SystemFunction<UINT, MSIHANDLE, LPCSTR, LPSTR, LPDWORD> msiGetProperty;
extern kelPlatform::SystemFunction<UINT, MSIHANDLE> msiCloseHandle;
extern kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR, LPSTR, LPDWORD> msiGetProductInfo;
extern kelPlatform::SystemFunction<UINT, DWORD, LPCSTR, DWORD> msiEnableLog;
extern kelPlatform::SystemFunction<UINT, LPCSTR, DWORD, DWORD, LPSTR> msiEnumRelatedProducts;
extern kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR, MSIHANDLE*> msiOpenDatabase;
extern kelPlatform::SystemFunction<UINT, MSIHANDLE, LPCSTR, MSIHANDLE*> msiDatabaseOpenView;
extern kelPlatform::SystemFunction<UINT, MSIHANDLE, MSIHANDLE> msiViewExecute;
extern kelPlatform::SystemFunction<UINT, MSIHANDLE, MSIHANDLE*> msiViewFetch;
extern kelPlatform::SystemFunction<UINT, MSIHANDLE, UINT, LPSTR, LPDWORD> msiRecordGetString;
extern kelPlatform::SystemFunction<UINT, LPCSTR> msiVerifyPackage;

// Version resources (version.dll): no size (0), no block, no value (FALSE).
extern kelPlatform::SystemFunction<DWORD, LPCSTR, LPDWORD> getFileVersionInfoSize;
extern kelPlatform::SystemFunction<BOOL, LPCSTR, DWORD, DWORD, LPVOID> getFileVersionInfo;
extern kelPlatform::SystemFunction<BOOL, LPCVOID, LPCSTR, LPVOID*, PUINT> verQueryValue;

// Authenticode (wintrust.dll): TRUST_E_PROVIDER_UNKNOWN, the answer for an action that no
// trust provider serves.
extern kelPlatform::SystemFunction<LONG, HWND, GUID*, LPVOID> winVerifyTrust;

// Cryptography Next Generation (bcrypt.dll): STATUS_NOT_FOUND.
extern kelPlatform::SystemFunction<NTSTATUS, BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG>
    bCryptOpenAlgorithmProvider;
extern kelPlatform::SystemFunction<NTSTATUS, BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG,
                                   PUCHAR, ULONG, ULONG>
    bCryptCreateHash;
extern kelPlatform::SystemFunction<NTSTATUS, BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG>
    bCryptHashData;
extern kelPlatform::SystemFunction<NTSTATUS, BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG>
    bCryptFinishHash;
extern kelPlatform::SystemFunction<NTSTATUS, BCRYPT_HASH_HANDLE> bCryptDestroyHash;
extern kelPlatform::SystemFunction<NTSTATUS, BCRYPT_ALG_HANDLE, ULONG> bCryptCloseAlgorithmProvider;

// Network facts (iphlpapi.dll, mpr.dll, netapi32.dll): ERROR_PROC_NOT_FOUND.
extern kelPlatform::SystemFunction<ULONG, PIP_ADAPTER_INFO, PULONG> getAdaptersInfo;
extern kelPlatform::SystemFunction<DWORD, LPCSTR, LPSTR, LPDWORD> wNetGetUser;
extern kelPlatform::SystemFunction<NET_API_STATUS, LPCWSTR, LPWSTR*, PNETSETUP_JOIN_STATUS>
    netGetJoinInformation;
extern kelPlatform::SystemFunction<NET_API_STATUS, LPVOID> netApiBufferFree;
} // namespace kelLibraries

#endif
