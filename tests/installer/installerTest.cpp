#include "installerTest.h"

#include "kelFiles.h"

#include <ctype.h>

namespace installertest
{
const char installerLog[] = "C:\\ProgramData\\Kelmorra\\Logs\\VorlixInstaller.log";
const char toolLog[] = "C:\\ProgramData\\Kelmorra\\Logs\\Vorlix_uninstall.log";
const char installerMsiLog[] = "C:\\ProgramData\\Kelmorra\\Logs\\VorlixInstaller_msi.log";
const char toolMsiLog[] = "C:\\ProgramData\\Kelmorra\\Logs\\Vorlix_uninstall_msi.log";
const char preferencesKey[] = "Software\\Vorlix";

// "[Y-M-D hh:mm:ss] " with unpadded month and day: the length of the stamp, or 0.
static size_t StampLength(const std::string& line)
{
    size_t i = 0;
    // The emptiness check comes first because the second half reads a character and also steps
    // past it.
    if (line.empty() || line[i++] != '[')
        return 0;
    // Here d stands for one or more digits and the other characters for themselves. "[1-2-3 4:5:6]
    // Done." matches through the space and gives 14; any mismatch gives 0.
    const char pattern[] = "d-d-d d:d:d] ";
    for (const char* p = pattern; *p != '\0'; ++p)
    {
        if (*p == 'd')
        {
            size_t start = i;
            // The cast is needed because isdigit is undefined for negative values, which a plain
            // char above 127 may have.
            while (i < line.size() && isdigit((unsigned char)line[i]))
                ++i;
            if (i == start)
                return 0;
        }
        else if (i >= line.size() || line[i++] != *p)
            return 0;
    }
    return i;
}

const char packageLine[] = "Package: <package> SHA-256 <its digest>";

// The package line with its digest checked against the file it names.
std::string CheckedPackageLine(const std::string& message)
{
    const std::string start = "Package: ", middle = " SHA-256 ";
    size_t at = message.rfind(middle);
    if (message.compare(0, start.size(), start) != 0 || at == std::string::npos)
        return message;
    std::string path = message.substr(start.size(), at - start.size());
    char digest[KEL_TEXT_SIZE] = "";
    char error[KEL_ERROR_SIZE] = "";
    if (!kelFiles::HashFileSha256(path.c_str(), digest, error) ||
        message.substr(at + middle.size()) != digest)
        return message;
    return packageLine;
}

std::vector<std::string> LogMessages(const std::string& path)
{
    std::vector<std::string> messages;
    for (const std::string& line : keltest::SplitLines(keltest::ReadFileBytes(path)))
        messages.push_back(CheckedPackageLine(line.substr(StampLength(line))));
    return messages;
}

std::vector<std::string> UpdateLog(const std::string& toolPath, const char* mode)
{
    return {"------------------", "Starting Vorlix Installer", mode, packageLine,
            "Command Line: " + toolPath +
                " /Silent /DisplayName:Vorlix /UpgradeCode:" PKG_VORLIX_UPGRADE_CODE,
            "Updating Vorlix Settings.", "Done."};
}

std::vector<std::string> FreshLog(const char* mode)
{
    return {"------------------", "Starting Vorlix Installer", mode, packageLine,
            "Updating Vorlix Settings.", "Done."};
}

std::vector<std::string> RemovalLog(const std::string& productCode, const char* version)
{
    return {"Command Line: /Silent /DisplayName:Vorlix /UpgradeCode:" PKG_VORLIX_UPGRADE_CODE,
            "Uninstalling Vorlix", "Upgrade Code: " PKG_VORLIX_UPGRADE_CODE,
            "Product Code: " + productCode,
            std::string("Display Name: Vorlix, Display Version: ") + version,
            "Vorlix has been uninstalled."};
}

const char* PackageNameHere()
{
    return keltest::Is64BitWindows() ? "Vorlix (x64).msi" : "Vorlix (x86).msi";
}

const char* ThisWindowsVorlixFile()
{
    return keltest::Is64BitWindows() ? PKG_VORLIX_X64_FILE : PKG_VORLIX_X86_FILE;
}

const char* ThisWindowsVorlixCode()
{
    return keltest::Is64BitWindows() ? PKG_VORLIX_X64_CODE : PKG_VORLIX_X86_CODE;
}

const char* OlderVorlixCode()
{
    return keltest::Is64BitWindows() ? PKG_VORLIX_OLD_X64_CODE : PKG_VORLIX_OLD_X86_CODE;
}

// Hands back InstallPackage's result unchanged, so the caller has to check it.
UINT InstallOlderVorlix()
{
    return keltest::InstallPackage(keltest::PackagePath(
        keltest::Is64BitWindows() ? PKG_VORLIX_OLD_X64_FILE : PKG_VORLIX_OLD_X86_FILE));
}

SetupFolder::SetupFolder(const char* tag) : folder(keltest::MakeTempFolder(tag)), ready(false)
{
    // True only if both copies succeed; the second is not tried after the first fails. Nothing is
    // thrown, so a case must look at ready itself.
    ready = CopyFileA((keltest::BinDir() + "\\VorlixSetup.exe").c_str(), Setup().c_str(), FALSE) &&
            CopyFileA((keltest::BinDir() + "\\drovlet.exe").c_str(), Tool().c_str(), FALSE);
}

SetupFolder::~SetupFolder() { keltest::RemoveTree(folder); }

// FALSE as the last argument lets the copy replace a file that already has this name.
bool SetupFolder::AddPackage(const char* packageFile, const char* asName)
{
    return CopyFileA(keltest::PackagePath(packageFile).c_str(), (folder + "\\" + asName).c_str(),
                     FALSE) != FALSE;
}

std::string SetupFolder::CommandLine(const char* switches) const
{
    // The quotes keep a path with spaces together as the program name. Null or empty switches add
    // nothing, not even a space.
    std::string line = "\"" + Setup() + "\"";
    if (switches != NULL && switches[0] != '\0')
        line += std::string(" ") + switches;
    return line;
}

static const char* const testProducts[] = {
    PKG_VORLIX_X86_CODE, PKG_VORLIX_X64_CODE, PKG_OTHER_CODE, PKG_RESTART_CODE,
    PKG_VORLIX_RESTART_CODE, PKG_VORLIX_OLD_X86_CODE, PKG_VORLIX_OLD_X64_CODE,
    PKG_VORLIX_NO_ENTRY_X86_CODE, PKG_VORLIX_NO_ENTRY_X64_CODE, PKG_DIALOG_CODE,
    PKG_FAILING_CODE, PKG_COMPANION_X86_CODE, PKG_COMPANION_X64_CODE,
};

void CleanComputer::Clean()
{
    for (size_t i = 0; i < sizeof testProducts / sizeof testProducts[0]; ++i)
        if (keltest::ProductInstalled(testProducts[i]))
            // The failing sample's own switch; other packages ignore it.
            keltest::RemovePackage(testProducts[i], PKG_FAILING_PASS);
    keltest::RemoveFile(installerLog);
    keltest::RemoveFile(toolLog);
    keltest::RemoveFile(installerMsiLog);
    keltest::RemoveFile(toolMsiLog);
    // The second files of runs whose log another program held.
    keltest::RemoveFile("C:\\ProgramData\\Kelmorra\\Logs\\VorlixInstaller.2.log");
    keltest::RemoveFile("C:\\ProgramData\\Kelmorra\\Logs\\Vorlix_uninstall.2.log");
    RegDeleteTreeA(HKEY_CURRENT_USER, preferencesKey);
}

CleanComputer::CleanComputer() { Clean(); }

CleanComputer::~CleanComputer() { Clean(); }

// Starts the program, as token's user when one is given; the process handle and its
// identifier, or a null handle.
static HANDLE StartProgram(const char* application, const std::string& commandLine,
                           const char* folder, HANDLE token, DWORD* processId)
{
    // The call takes a non-const buffer, so it gets its own copy of the command line.
    std::string writable = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // With a null application, Windows takes the program from the start of the command line; with
    // a null folder, the program inherits the test's current directory.
    BOOL started =
        token != NULL
            ? CreateProcessAsUserA(token, application, &writable[0], NULL, NULL, FALSE, 0, NULL,
                                   folder, &startup, &info)
            : CreateProcessA(application, &writable[0], NULL, NULL, FALSE, 0, NULL, folder,
                             &startup, &info);
    *processId = 0;
    if (!started)
        return NULL;
    // The thread handle is not needed. The process handle passes to the caller, which has to close
    // it.
    CloseHandle(info.hThread);
    *processId = info.dwProcessId;
    return info.hProcess;
}

RunningProgram::RunningProgram(const std::string& commandLine, HANDLE token)
    : process(NULL), processId(0)
{
    process = StartProgram(NULL, commandLine, NULL, token, &processId);
}

RunningProgram::RunningProgram(const std::string& application, const std::string& commandLine,
                               const std::string& folder)
    : process(NULL), processId(0)
{
    process = StartProgram(application.c_str(), commandLine, folder.c_str(), NULL, &processId);
}

RunningProgram::~RunningProgram()
{
    if (process == NULL)
        return;
    // A program that a failed case left waiting in a box must not outlive the case.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
    {
        TerminateProcess(process, 0xDEAD);
        // TerminateProcess only begins the ending; waiting lets the process actually go before its
        // files are cleared away.
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}

DWORD RunningProgram::Wait(DWORD milliseconds)
{
    // A program that never started and one still running after the wait both give 0xFFFFFFFF.
    if (process == NULL || WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0)
        return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process, &code);
    return code;
}

bool RunningProgram::Ended() const
{
    // A program that never started counts as ended, so Drive skips its loop instead of waiting for
    // the timeout.
    return process == NULL || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// The view flag, added to the access rights, chooses the 32-bit or 64-bit registry view.
StoredValue ReadValue(HKEY root, const char* path, const char* name, REGSAM view)
{
    StoredValue value = {false, 0, std::string()};
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return value;
    // A value larger than this buffer makes the query fail and is reported as not found.
    BYTE data[512];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, NULL, &value.type, data, &size) == ERROR_SUCCESS)
    {
        value.found = true;
        // The bytes are kept as stored, including a string's terminating null: "N" normally comes
        // back as two bytes.
        value.bytes.assign((const char*)data, size);
    }
    RegCloseKey(key);
    return value;
}

// Any failure to open the key, not only its absence, gives false.
bool KeyPresent(HKEY root, const char* path, REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
} // namespace installertest
