#include "kelLibraries.h"

namespace kelLibraries
{
namespace
{
// A build for tests names a library that is not there, to show what the classes do
// where Windows Installer cannot be had.
#ifndef KEL_MSI_LIBRARY
#define KEL_MSI_LIBRARY "msi.dll"
#endif
const char msi[] = KEL_MSI_LIBRARY;
const char version[] = "version.dll";
const UINT noInstaller = ERROR_INSTALL_SERVICE_FAILURE;
} // namespace

kelPlatform::SystemFunction<INSTALLSTATE, LPCSTR> msiQueryProductState(
    msi, "MsiQueryProductStateA", INSTALLSTATE_UNKNOWN);
kelPlatform::SystemFunction<INSTALLUILEVEL, INSTALLUILEVEL, HWND*> msiSetInternalUI(
    msi, "MsiSetInternalUI", INSTALLUILEVEL_NOCHANGE);
kelPlatform::SystemFunction<UINT, LPCSTR, int, INSTALLSTATE, LPCSTR> msiConfigureProductEx(
    msi, "MsiConfigureProductExA", noInstaller);
kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR> msiInstallProduct(msi, "MsiInstallProductA",
                                                                    noInstaller);
kelPlatform::SystemFunction<UINT, LPCSTR, MSIHANDLE*> msiOpenPackage(msi, "MsiOpenPackageA",
                                                                     noInstaller);
kelPlatform::SystemFunction<UINT, MSIHANDLE, LPCSTR, LPSTR, LPDWORD> msiGetProperty(
    msi, "MsiGetPropertyA", noInstaller);
kelPlatform::SystemFunction<UINT, MSIHANDLE> msiCloseHandle(msi, "MsiCloseHandle", noInstaller);
kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR, LPSTR, LPDWORD> msiGetProductInfo(
    msi, "MsiGetProductInfoA", noInstaller);
kelPlatform::SystemFunction<UINT, DWORD, LPCSTR, DWORD> msiEnableLog(msi, "MsiEnableLogA",
                                                                     noInstaller);
kelPlatform::SystemFunction<UINT, LPCSTR, DWORD, DWORD, LPSTR> msiEnumRelatedProducts(
    msi, "MsiEnumRelatedProductsA", noInstaller);
kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR, MSIHANDLE*> msiOpenDatabase(
    msi, "MsiOpenDatabaseA", noInstaller);
kelPlatform::SystemFunction<UINT, MSIHANDLE, LPCSTR, MSIHANDLE*> msiDatabaseOpenView(
    msi, "MsiDatabaseOpenViewA", noInstaller);
kelPlatform::SystemFunction<UINT, MSIHANDLE, MSIHANDLE> msiViewExecute(msi, "MsiViewExecute",
                                                                       noInstaller);
kelPlatform::SystemFunction<UINT, MSIHANDLE, MSIHANDLE*> msiViewFetch(msi, "MsiViewFetch",
                                                                      noInstaller);
kelPlatform::SystemFunction<UINT, MSIHANDLE, UINT, LPSTR, LPDWORD> msiRecordGetString(
    msi, "MsiRecordGetStringA", noInstaller);
kelPlatform::SystemFunction<UINT, LPCSTR> msiVerifyPackage(msi, "MsiVerifyPackageA", noInstaller);

// 0 and FALSE are also these functions' own failure answers, so a file without a version resource
// and a computer without the library take the same path in a caller.
kelPlatform::SystemFunction<DWORD, LPCSTR, LPDWORD> getFileVersionInfoSize(
    version, "GetFileVersionInfoSizeA", 0);
kelPlatform::SystemFunction<BOOL, LPCSTR, DWORD, DWORD, LPVOID> getFileVersionInfo(
    version, "GetFileVersionInfoA", FALSE);
kelPlatform::SystemFunction<BOOL, LPCVOID, LPCSTR, LPVOID*, PUINT> verQueryValue(
    version, "VerQueryValueA", FALSE);

// WinVerifyTrust reports an accepted file with 0; this preset answer is not 0, so a check that
// cannot be made does not read as a valid signature.
kelPlatform::SystemFunction<LONG, HWND, GUID*, LPVOID> winVerifyTrust(
    "wintrust.dll", "WinVerifyTrust", TRUST_E_PROVIDER_UNKNOWN);

namespace
{
const char bcrypt[] = "bcrypt.dll";
const NTSTATUS statusNotFound = (NTSTATUS)0xC0000225L;
} // namespace

kelPlatform::SystemFunction<NTSTATUS, BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG>
    bCryptOpenAlgorithmProvider(bcrypt, "BCryptOpenAlgorithmProvider", statusNotFound);
kelPlatform::SystemFunction<NTSTATUS, BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR,
                            ULONG, ULONG>
    bCryptCreateHash(bcrypt, "BCryptCreateHash", statusNotFound);
kelPlatform::SystemFunction<NTSTATUS, BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG> bCryptHashData(
    bcrypt, "BCryptHashData", statusNotFound);
kelPlatform::SystemFunction<NTSTATUS, BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG> bCryptFinishHash(
    bcrypt, "BCryptFinishHash", statusNotFound);
kelPlatform::SystemFunction<NTSTATUS, BCRYPT_HASH_HANDLE> bCryptDestroyHash(bcrypt,
                                                                           "BCryptDestroyHash",
                                                                           statusNotFound);
kelPlatform::SystemFunction<NTSTATUS, BCRYPT_ALG_HANDLE, ULONG> bCryptCloseAlgorithmProvider(
    bcrypt, "BCryptCloseAlgorithmProvider", statusNotFound);

kelPlatform::SystemFunction<ULONG, PIP_ADAPTER_INFO, PULONG> getAdaptersInfo(
    "iphlpapi.dll", "GetAdaptersInfo", ERROR_PROC_NOT_FOUND);
kelPlatform::SystemFunction<DWORD, LPCSTR, LPSTR, LPDWORD> wNetGetUser("mpr.dll", "WNetGetUserA",
                                                                       ERROR_PROC_NOT_FOUND);
kelPlatform::SystemFunction<NET_API_STATUS, LPCWSTR, LPWSTR*, PNETSETUP_JOIN_STATUS>
    netGetJoinInformation("netapi32.dll", "NetGetJoinInformation", ERROR_PROC_NOT_FOUND);
kelPlatform::SystemFunction<NET_API_STATUS, LPVOID> netApiBufferFree("netapi32.dll",
                                                                     "NetApiBufferFree",
                                                                     ERROR_PROC_NOT_FOUND);
} // namespace kelLibraries
