#ifndef KEL_TEST_H
#define KEL_TEST_H

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testPackages.h"

namespace keltest
{
// The build tree as a Windows path (programs in it, packages in its "packages").
std::string BinDir();
std::string PackagePath(const char* fileName);
// A folder of this test run for screenshots and other things to look at.
std::string ArtifactDir();
bool Is64BitWindows();

// Starts a command line and waits; the exit code, or 0xFFFFFFFF when it did not start.
DWORD RunAndWait(const std::string& commandLine);

bool FileExists(const std::string& path);
std::string ReadFileBytes(const std::string& path);
// The lines of a text, each without its line feed and a carriage return before it.
std::vector<std::string> SplitLines(const std::string& text);
void RemoveFile(const std::string& path);
// Every folder below path and path itself, when it exists.
void RemoveTree(const std::string& path);
// A new empty folder under the prefix's temp folder.
std::string MakeTempFolder(const char* tag);

// Windows Installer, silently and with restarts suppressed.
UINT InstallPackage(const std::string& packagePath);
UINT RemovePackage(const char* productCode);
bool ProductInstalled(const char* productCode);

// A test package installed for one test and removed again afterwards, whatever the
// test did; result is Windows Installer's answer to the installation.
class InstalledPackage
{
public:
    InstalledPackage(const char* fileName, const char* productCode);
    ~InstalledPackage();
    UINT result;

private:
    const char* productCode;
};

// An Uninstall entry made for a test and deleted with the object. view is 0 or
// KEY_WOW64_64KEY.
class UninstallEntry
{
public:
    UninstallEntry(const char* keyName, REGSAM view, const char* displayName,
                   const char* uninstallString);
    ~UninstallEntry();
    bool Created() const { return created; }

private:
    std::string keyName;
    REGSAM view;
    bool created;
};

// A key below HKLM created for a test and deleted, with all below it, afterwards.
class TempKey
{
public:
    TempKey(HKEY root, const char* path, REGSAM view);
    ~TempKey();
    bool SetString(const char* valueName, const char* data, DWORD type = REG_SZ);
    bool SetBytes(const char* valueName, const void* data, DWORD size, DWORD type);
    bool Created() const { return created; }

private:
    HKEY root;
    std::string path;
    REGSAM view;
    bool created;
};

// A caller's buffer of exactly N bytes followed by guard bytes that must stay as they were.
template <size_t N> struct GuardedBuffer
{
    enum { GUARD = 64 };
    char bytes[N + GUARD];
    GuardedBuffer(char fill = 'x')
    {
        memset(bytes, fill, N);
        memset(bytes + N, 0x5A, GUARD);
    }
    char* get() { return bytes; }
    bool GuardIntact() const
    {
        for (size_t i = N; i < N + GUARD; ++i)
            if ((unsigned char)bytes[i] != 0x5A)
                return false;
        return true;
    }
};

// A caller's buffer of exactly size bytes whose last byte is the last byte of a committed
// page, followed by a PAGE_NOACCESS page: a read or write past its end faults at once,
// where guard bytes catch only writes that change them. The memory is released with the
// object.
class WallBuffer
{
public:
    explicit WallBuffer(size_t size, char fill = 'x');
    ~WallBuffer();
    char* get() { return start; }
    wchar_t* wide() { return (wchar_t*)start; }
    size_t size() const { return length; }
    // A text of exactly size - 1 characters of c, its terminator on the last byte.
    char* FillText(char c);
    // The given text with its terminator on the last byte; size must be strlen + 1.
    char* PutText(const char* text);

private:
    WallBuffer(const WallBuffer&);
    WallBuffer& operator=(const WallBuffer&);
    char* base;
    char* start;
    size_t length;
};
} // namespace keltest

#endif
