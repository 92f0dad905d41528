// BulkFloor OPERATION ARGUMENTS...: the floor of each bulk operation of the library, the
// least program that gets the same result with the same Windows calls. It takes the
// arguments BulkLibrary takes, times the one call the same way and reports it alike.
//   hash PATH                  CryptoAPI SHA-1 over the file in 1 MiB reads
//   hash-sha256 PATH           CNG (bcrypt) SHA-256 over the file in 1 MiB reads
//   delete-folder FOLDER       FindFirstFileA/FindNextFileA, DeleteFileA, RemoveDirectoryA
//   copy-folder SOURCE TARGET  FindFirstFileA/FindNextFileA, CopyFileA
//   find-product               the Uninstall walk: enumerate, open, read DisplayName, expand,
//                              compare
//   delete-tree KEY            RegDeleteTreeA under HKEY_CURRENT_USER
// Nothing of the library is linked: this is what the library is measured against.
#include "benchClock.h"

#include <bcrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// The library's folder walks look at the first match and at most this many more.
const int searchRounds = 10000;
const DWORD hashBlock = 1 << 20;
const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The digest's bytes as 64 lowercase hexadecimal digits.
void WriteDigits(const BYTE* value, DWORD length, char* digest)
{
    static const char digits[] = "0123456789abcdef";
    for (DWORD i = 0; i < length; ++i)
    {
        digest[2 * i] = digits[value[i] >> 4];
        digest[2 * i + 1] = digits[value[i] & 0x0F];
    }
    digest[2 * length] = '\0';
}

// The file to digest, and a block to read it in (NULL when none can be had); false, with
// nothing open, when the file cannot be had.
bool OpenHashInput(const char* path, HANDLE* file, BYTE** block)
{
    *file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (*file == INVALID_HANDLE_VALUE)
        return false;
    *block = (BYTE*)VirtualAlloc(NULL, hashBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    return true;
}

// The digest of the file with the provider and algorithm given.
int HashWith(const char* path, DWORD providerType, ALG_ID algorithm)
{
    LoadCryptoProvider(providerType);
    double start = BenchNow();
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE* block = NULL;
    if (!OpenHashInput(path, &file, &block))
        return 1;
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    char digest[65] = "";
    if (block != NULL &&
        CryptAcquireContextA(&provider, NULL, NULL, providerType, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, algorithm, 0, 0, &hash))
    {
        DWORD got = 0;
        while (ReadFile(file, block, hashBlock, &got, NULL) && got > 0 &&
               CryptHashData(hash, block, got, 0))
            ;
        BYTE value[32];
        DWORD length = sizeof value;
        if (got == 0 && CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0))
            WriteDigits(value, length, digest);
    }
    if (hash != 0)
        CryptDestroyHash(hash);
    if (provider != 0)
        CryptReleaseContext(provider, 0);
    if (block != NULL)
        VirtualFree(block, 0, MEM_RELEASE);
    CloseHandle(file);
    return ReportTime(BenchNow() - start, digest[0] != '\0', digest);
}

int Hash(const char* path) { return HashWith(path, PROV_RSA_FULL, CALG_SHA1); }

int HashSha256(const char* path)
{
    // The library's SHA-256 is CNG's; its algorithm provider is opened before the clock
    // starts, as the CryptoAPI contenders' provider is loaded before theirs.
    BCRYPT_ALG_HANDLE algorithm = NULL;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0) != 0)
        return 1;
    double start = BenchNow();
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE* block = NULL;
    if (!OpenHashInput(path, &file, &block))
    {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        return 1;
    }
    BCRYPT_HASH_HANDLE hash = NULL;
    char digest[65] = "";
    if (block != NULL && BCryptCreateHash(algorithm, &hash, NULL, 0, NULL, 0, 0) == 0)
    {
        DWORD got = 0;
        while (ReadFile(file, block, hashBlock, &got, NULL) && got > 0 &&
               BCryptHashData(hash, block, got, 0) == 0)
            ;
        BYTE value[32];
        if (got == 0 && BCryptFinishHash(hash, value, sizeof value, 0) == 0)
            WriteDigits(value, sizeof value, digest);
        BCryptDestroyHash(hash);
    }
    if (block != NULL)
        VirtualFree(block, 0, MEM_RELEASE);
    CloseHandle(file);
    double seconds = BenchNow() - start;
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ReportTime(seconds, digest[0] != '\0', digest);
}

// "folder\" into path; the length written, so that each name goes in behind it.
size_t FolderPrefix(char* path, const char* folder)
{
    size_t length = strlen(folder);
    if (length + 5 > MAX_PATH)
        exit(2); // no room for "\*.*"
    memcpy(path, folder, length);
    path[length++] = '\\';
    path[length] = '\0';
    return length;
}

// The name behind the folder prefix; false when the path would not fit.
bool PutName(char* path, size_t prefix, const char* name)
{
    size_t length = strlen(name);
    if (prefix + length >= MAX_PATH)
        return false;
    memcpy(path + prefix, name, length + 1);
    return true;
}

// Calls visit with each file's name that the search of the folder gives, the first match
// and at most as many more as the library's walks take; false when nothing is found.
template <typename Visit> bool ForEachFile(const char* folder, Visit visit)
{
    char pattern[MAX_PATH];
    size_t prefix = FolderPrefix(pattern, folder);
    memcpy(pattern + prefix, "*.*", 4);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    int round = 0;
    do
    {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            visit(found.cFileName);
    } while (round++ < searchRounds && FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

int DeleteFolder(const char* folder)
{
    double start = BenchNow();
    char path[MAX_PATH];
    size_t prefix = FolderPrefix(path, folder);
    bool searched = ForEachFile(folder, [&](const char* name) {
        if (PutName(path, prefix, name))
            DeleteFileA(path);
    });
    bool removed = searched && RemoveDirectoryA(folder) != FALSE;
    return ReportTime(BenchNow() - start, removed, "removed");
}

int CopyFolder(const char* source, const char* target)
{
    double start = BenchNow();
    char from[MAX_PATH];
    char to[MAX_PATH];
    size_t fromPrefix = FolderPrefix(from, source);
    size_t toPrefix = FolderPrefix(to, target);
    bool searched = ForEachFile(source, [&](const char* name) {
        if (PutName(from, fromPrefix, name) && PutName(to, toPrefix, name))
            CopyFileA(from, to, FALSE);
    });
    return ReportTime(BenchNow() - start, searched, "copied");
}

int FindProduct()
{
    char needle[] = BENCH_ABSENT_PRODUCT;
    CharUpperBuffA(needle, (DWORD)strlen(needle));
    double start = BenchNow();
    HKEY uninstall;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstallKey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                      &uninstall) != ERROR_SUCCESS)
        return 1;
    char name[255];
    char path[4096];
    char raw[4097];
    char expanded[4096];
    char found[255] = "";
    for (DWORD i = 0; RegEnumKeyA(uninstall, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    {
        snprintf(path, sizeof path, "%s\\%s", uninstallKey, name);
        HKEY entry;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS)
            continue;
        DWORD size = 4096;
        bool read = RegQueryValueExA(entry, "DisplayName", NULL, NULL, (BYTE*)raw, &size) ==
                    ERROR_SUCCESS;
        RegCloseKey(entry);
        if (!read)
            continue;
        raw[size < 4096 ? size : 4096] = '\0';
        DWORD length = ExpandEnvironmentStringsA(raw, expanded, sizeof expanded);
        if (length == 0 || length > sizeof expanded)
            continue;
        CharUpperBuffA(expanded, length - 1);
        if (strstr(expanded, needle) != NULL)
        {
            memcpy(found, name, sizeof found);
            break;
        }
    }
    RegCloseKey(uninstall);
    return ReportTime(BenchNow() - start, true, found[0] == '\0' ? "none" : found);
}

int DeleteTree(const char* keyPath)
{
    double start = BenchNow();
    LONG status = RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
    double took = BenchNow() - start;
    HKEY left;
    bool gone = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &left) != ERROR_SUCCESS;
    if (!gone)
        RegCloseKey(left);
    return ReportTime(took, status == ERROR_SUCCESS && gone, "deleted");
}
} // namespace

int main(int argc, char** argv)
{
    BenchOperations operations = {Hash, HashSha256, DeleteFolder, CopyFolder, FindProduct,
                                  DeleteTree};
    return RunBenchOperation(argc, argv, operations, "BulkFloor");
}
