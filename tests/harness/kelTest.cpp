#include "kelTest.h"

#include <msi.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>

namespace keltest
{
static std::string Environment(const char* name)
{
    const char* value = getenv(name);
    return value != NULL ? value : "";
}

std::string BinDir() { return Environment("KELTEST_BIN"); }

std::string PackagePath(const char* fileName) { return BinDir() + "\\packages\\" + fileName; }

std::string ArtifactDir()
{
    std::string dir = Environment("KELTEST_ARTIFACTS");
    CreateDirectoryA(dir.c_str(), NULL);
    return dir;
}

bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

DWORD RunAndWait(const std::string& commandLine)
{
    std::string writable = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &writable[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::string& path)
{
    std::string content;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return content;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        content.append(chunk, got);
    fclose(file);
    return content;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line[line.size() - 1] == '\r')
            line.erase(line.size() - 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

std::string MakeTempFolder(const char* tag)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char folder[MAX_PATH];
    snprintf(folder, sizeof folder, "%skeltest-%s-%lu", temp, tag, GetCurrentProcessId());
    RemoveTree(folder);
    CreateDirectoryA(folder, NULL);
    return folder;
}

UINT InstallPackage(const std::string& packagePath)
{
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    return MsiInstallProductA(packagePath.c_str(), "REBOOT=ReallySuppress");
}

UINT RemovePackage(const char* productCode)
{
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    return MsiConfigureProductExA(productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                                  "REBOOT=ReallySuppress");
}

bool ProductInstalled(const char* productCode)
{
    return MsiQueryProductStateA(productCode) == INSTALLSTATE_DEFAULT;
}

InstalledPackage::InstalledPackage(const char* fileName, const char* code) : productCode(code)
{
    result = InstallPackage(PackagePath(fileName));
}

InstalledPackage::~InstalledPackage()
{
    if (ProductInstalled(productCode))
        RemovePackage(productCode);
}

static const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

UninstallEntry::UninstallEntry(const char* name, REGSAM v, const char* displayName,
                               const char* uninstallString)
    : keyName(name), view(v), created(false)
{
    HKEY key;
    // The wide call, since Wine's ANSI registry calls refuse paths over 260 characters.
    std::string path = uninstallKey + keyName;
    wchar_t widePath[1024];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, 1024) == 0)
        return;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, widePath, 0, NULL, 0, KEY_SET_VALUE | view, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return;
    created = true;
    if (displayName != NULL)
        RegSetValueExA(key, "DisplayName", 0, REG_SZ, (const BYTE*)displayName,
                       (DWORD)strlen(displayName) + 1);
    if (uninstallString != NULL)
        RegSetValueExA(key, "UninstallString", 0, REG_SZ, (const BYTE*)uninstallString,
                       (DWORD)strlen(uninstallString) + 1);
    RegCloseKey(key);
}

UninstallEntry::~UninstallEntry()
{
    std::string path = uninstallKey + keyName;
    wchar_t widePath[1024];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, 1024) != 0)
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, widePath, view, 0);
}

static void DeleteTree(HKEY root, const std::string& path, REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | view, &key) == ERROR_SUCCESS)
    {
        char child[256];
        std::string children[64];
        int count = 0;
        for (DWORD i = 0; count < 64; ++i)
        {
            DWORD size = sizeof child;
            if (RegEnumKeyExA(key, i, child, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            children[count++] = child;
        }
        RegCloseKey(key);
        for (int i = 0; i < count; ++i)
            DeleteTree(root, path + "\\" + children[i], view);
    }
    RegDeleteKeyExA(root, path.c_str(), view, 0);
}

TempKey::TempKey(HKEY r, const char* p, REGSAM v) : root(r), path(p), view(v), created(false)
{
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_SET_VALUE | view, NULL, &key, NULL) ==
        ERROR_SUCCESS)
    {
        created = true;
        RegCloseKey(key);
    }
}

TempKey::~TempKey() { DeleteTree(root, path, view); }

bool TempKey::SetBytes(const char* valueName, const void* data, DWORD size, DWORD type)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    bool set = RegSetValueExA(key, valueName, 0, type, (const BYTE*)data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

bool TempKey::SetString(const char* valueName, const char* data, DWORD type)
{
    return SetBytes(valueName, data, (DWORD)strlen(data) + 1, type);
}

WallBuffer::WallBuffer(size_t size, char fill) : base(NULL), start(NULL), length(size)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_t page = system.dwPageSize;
    size_t usable = (size + page - 1) / page * page;
    if (usable == 0)
        usable = page;
    base = (char*)VirtualAlloc(NULL, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == NULL)
        return;
    DWORD old;
    if (!VirtualProtect(base + usable, page, PAGE_NOACCESS, &old))
    {
        VirtualFree(base, 0, MEM_RELEASE);
        base = NULL;
        return;
    }
    start = base + usable - size;
    memset(start, fill, size);
}

WallBuffer::~WallBuffer()
{
    if (base != NULL)
        VirtualFree(base, 0, MEM_RELEASE);
}

char* WallBuffer::FillText(char c)
{
    if (start == NULL || length == 0)
        return start;
    memset(start, c, length - 1);
    start[length - 1] = '\0';
    return start;
}

char* WallBuffer::PutText(const char* text)
{
    if (start == NULL || strlen(text) + 1 != length)
        return NULL;
    memcpy(start, text, length);
    return start;
}
} // namespace keltest
