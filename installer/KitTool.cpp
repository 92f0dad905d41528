#include "KitTool.h"

#include "InstallerLog.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <wincrypt.h>
#include <string.h>

#define TOOL_ARGUMENTS "/Silent /DisplayName:Vorlix /UpgradeCode:"

namespace
{
// drovlet.exe is some hundred kilobytes; anything far larger is not it.
enum { LARGEST_IMAGE = 16 * 1024 * 1024, SHA256_BYTES = 32 };

DWORD ReadWord(const BYTE* data, DWORD at) { return data[at] | (data[at + 1] << 8); }

DWORD ReadLong(const BYTE* data, DWORD at)
{
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | ((DWORD)data[at + 3] << 24);
}

// The three ranges of the image that the digest covers, as the build's cmake/image-digests
// takes them.
bool DigestRanges(const BYTE* data, DWORD size, DWORD* checksum, DWORD* entry, DWORD* end)
{
    if (size < 0x40)
        return false;
    DWORD pe = ReadLong(data, 0x3C);
    if (pe > size - 24 - 4 || memcmp(data + pe, "PE\0\0", 4) != 0)
        return false;
    DWORD optional = pe + 24;
    DWORD magic = ReadWord(data, optional);
    if (magic != 0x10B && magic != 0x20B)
        return false;
    DWORD directories = optional + (magic == 0x10B ? 96 : 112);
    *checksum = optional + 64;
    *entry = directories + 4 * 8;
    if (*entry > size - 8)
        return false;
    DWORD offset = ReadLong(data, *entry);
    DWORD length = ReadLong(data, *entry + 4);
    *end = length != 0 && offset > 0 && offset <= size ? offset : size;
    // Signing pads the image with zero bytes before the certificates.
    while (*end > *entry + 8 && data[*end - 1] == 0)
        --*end;
    return true;
}

bool Sha256OfRanges(const BYTE* data, DWORD checksum, DWORD entry, DWORD end, char* digest)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    bool hashed = false;
    if (CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
    {
        BYTE value[SHA256_BYTES];
        DWORD length = sizeof value;
        hashed = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
                 CryptHashData(hash, data, checksum, 0) &&
                 CryptHashData(hash, data + checksum + 4, entry - checksum - 4, 0) &&
                 CryptHashData(hash, data + entry + 8, end - entry - 8, 0) &&
                 CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0) &&
                 length == sizeof value;
        if (hashed)
        {
            static const char digits[] = "0123456789abcdef";
            for (DWORD i = 0; i < length; ++i)
            {
                digest[2 * i] = digits[value[i] >> 4];
                digest[2 * i + 1] = digits[value[i] & 0x0F];
            }
            digest[2 * length] = '\0';
        }
        if (hash != 0)
            CryptDestroyHash(hash);
        CryptReleaseContext(provider, 0);
    }
    return hashed;
}

// The folder part of a path, for the failure texts.
void FolderOf(const char* path, char* folder)
{
    kelStrings::CopyText(folder, KEL_PATH_SIZE, path);
    char* slash = strrchr(folder, '\\');
    if (slash != NULL)
        slash[1] = '\0';
}
} // namespace

HANDLE HoldFile(const char* path)
{
    if (kelStrings::TextLength(path, KEL_PATH_SIZE) <= 0)
        return INVALID_HANDLE_VALUE;
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

bool ImageDigest(HANDLE file, char* digest)
{
    digest[0] = '\0';
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > LARGEST_IMAGE)
        return false;
    DWORD length = (DWORD)size.QuadPart;
    BYTE* data = (BYTE*)VirtualAlloc(NULL, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (data == NULL)
        return false;
    bool hashed = false;
    DWORD got = 0;
    LARGE_INTEGER start;
    start.QuadPart = 0;
    DWORD checksum = 0, entry = 0, end = 0;
    if (SetFilePointerEx(file, start, NULL, FILE_BEGIN) && ReadFile(file, data, length, &got, NULL) &&
        got == length && DigestRanges(data, length, &checksum, &entry, &end))
        hashed = Sha256OfRanges(data, checksum, entry, end, digest);
    VirtualFree(data, 0, MEM_RELEASE);
    return hashed;
}

bool IsKitToolDigest(const char* digest)
{
    for (int i = 0; i < kitToolDigestCount; ++i)
    {
        if (strcmp(digest, kitToolDigests[i]) == 0)
            return true;
    }
    return false;
}

InstallOutcome HoldPackage(const char* packagePath, const char* logPath, HANDLE* held,
                           char* errorText)
{
    *held = HoldFile(packagePath);
    DWORD code = *held == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    // No package: nothing to hold or name; Windows Installer's answer says it is missing.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return INSTALL_DONE;
    if (*held == INVALID_HANDLE_VALUE)
    {
        char reason[KEL_ERROR_SIZE] = "";
        kelStrings::LastErrorText(reason);
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "The package %s cannot be kept from changes while it is "
                               "installed: %s Nothing was removed or installed.",
                               packagePath, reason);
        return INSTALL_PACKAGE_NOT_HELD;
    }
    // Read by name while held: nobody can change it in between.
    char digest[KEL_TEXT_SIZE] = "";
    char hashError[KEL_ERROR_SIZE] = "";
    char message[KEL_TEXT_SIZE];
    if (!kelFiles::HashFileSha256(packagePath, digest, hashError))
        kelStrings::CopyText(digest, sizeof digest, "(not to be had)");
    if (kelStrings::FormatText(message, sizeof message, "Package: %s SHA-256 %s", packagePath,
                               digest))
        Log(logPath, message);
    return INSTALL_DONE;
}

InstallOutcome RunKitTool(const char* toolPath, const char* upgradeCode, const char* logPath,
                          char* errorText)
{
    char folder[KEL_PATH_SIZE];
    FolderOf(toolPath, folder);
    HANDLE held = HoldFile(toolPath);
    if (held == INVALID_HANDLE_VALUE)
    {
        char reason[KEL_ERROR_SIZE] = "";
        kelStrings::LastErrorText(reason);
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "\"drovlet.exe\" in the folder %s cannot be kept from changes "
                               "while it runs: %s Nothing was removed.",
                               folder, reason);
        return INSTALL_TOOL_NOT_HELD;
    }
    InstallOutcome outcome = INSTALL_DONE;
    char digest[KEL_SHORT_SIZE] = "";
    if (!ImageDigest(held, digest) || !IsKitToolDigest(digest))
    {
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "\"drovlet.exe\" in the folder %s is not the drovlet.exe built "
                               "with this installer; nothing was removed.",
                               folder);
        outcome = INSTALL_TOOL_NOT_OURS;
    }
    else
    {
        char message[KEL_TEXT_SIZE];
        char commandLine[KEL_TEXT_SIZE];
        kelStrings::FormatText(message, sizeof message, "Command Line: %s " TOOL_ARGUMENTS "%s",
                               toolPath, upgradeCode);
        Log(logPath, message);
        // Whatever the tool does is in its own log; the installation goes on.
        DWORD exitCode = 0;
        char launchError[KEL_ERROR_SIZE] = "";
        if (kelStrings::FormatText(commandLine, sizeof commandLine, "\"%s\" " TOOL_ARGUMENTS "%s",
                                   toolPath, upgradeCode))
            kelFiles::RunProgramForExitCode(commandLine, launchError, &exitCode);
    }
    // Held until the tool has ended: the file it ran from cannot have been swapped.
    CloseHandle(held);
    return outcome;
}
