#ifndef INSTALLER_TEST_H
#define INSTALLER_TEST_H

// What the installer's end-to-end tests share: a folder with the real programs and
// the chosen packages, the logs, and a clean computer before and after each case.

#include "kelTest.h"

#include <string>
#include <vector>

namespace installertest
{
extern const char installerLog[]; // VorlixInstaller.log under Common AppData
extern const char toolLog[];      // drovlet's log for the display name "Vorlix"
// Windows Installer's own logs beside those two.
extern const char installerMsiLog[];
extern const char toolMsiLog[];
extern const char preferencesKey[];

// The messages of a log's lines, without their time stamps; a line without a
// well-formed stamp is returned whole, so that a comparison shows it. The installer's
// line "Package: <path> SHA-256 <digest>" comes back as packageLine when the digest is the
// SHA-256 of the file at <path> as it is now, and whole otherwise.
std::vector<std::string> LogMessages(const std::string& path);
extern const char packageLine[];
// One message as LogMessages gives it.
std::string CheckedPackageLine(const std::string& message);

// The installer's log of an update run from the folder at the given path, with its
// third line ("Silent Install" or "Full UI Install").
std::vector<std::string> UpdateLog(const std::string& toolPath, const char* mode);
// The installer's log of a fresh installation, as far as a run without a failure goes.
std::vector<std::string> FreshLog(const char* mode);
// drovlet's log of a removal the installer started: the older Vorlix of that product code
// and version, found by Vorlix's UpgradeCode.
std::vector<std::string> RemovalLog(const std::string& productCode, const char* version);

// The package name the installer picks on this Windows.
const char* PackageNameHere();
// The test packages of this Windows' bitness: the current Vorlix and an older one.
const char* ThisWindowsVorlixFile();
const char* ThisWindowsVorlixCode();
const char* OlderVorlixCode();
// Installs the older Vorlix of this Windows; Windows Installer's answer.
UINT InstallOlderVorlix();

// A temporary folder holding VorlixSetup.exe and drovlet.exe, removed afterwards.
class SetupFolder
{
public:
    explicit SetupFolder(const char* tag);
    ~SetupFolder();
    // Copies a test package from the build tree into the folder under the name given.
    bool AddPackage(const char* packageFile, const char* asName);
    const std::string& Path() const { return folder; }
    std::string Setup() const { return folder + "\\VorlixSetup.exe"; }
    std::string Tool() const { return folder + "\\drovlet.exe"; }
    // The installer's command line with the given switches.
    std::string CommandLine(const char* switches) const;
    bool Ready() const { return ready; }

private:
    std::string folder;
    bool ready;
};

// Removes every product the tests install, both logs and the preferences, when made
// and again when destroyed, so that the order of the cases never matters.
class CleanComputer
{
public:
    CleanComputer();
    ~CleanComputer();
    static void Clean();
};

// A started program, waited for with a bound; ended by the test when it overruns.
class RunningProgram
{
public:
    // With a primary token, the program runs as that token's user.
    explicit RunningProgram(const std::string& commandLine, HANDLE token = NULL);
    // The program at application, given exactly commandLine and started in folder, as a
    // person or a job starts it from there.
    RunningProgram(const std::string& application, const std::string& commandLine,
                   const std::string& folder);
    ~RunningProgram();
    bool Started() const { return process != NULL; }
    DWORD Id() const { return processId; }
    // The exit code, or 0xFFFFFFFF when the program did not end within the time.
    DWORD Wait(DWORD milliseconds);
    bool Ended() const;

private:
    HANDLE process;
    DWORD processId;
};

// One registry value as stored.
struct StoredValue
{
    bool found;
    DWORD type;
    std::string bytes;
};
StoredValue ReadValue(HKEY root, const char* path, const char* name, REGSAM view = 0);
bool KeyPresent(HKEY root, const char* path, REGSAM view = 0);

// The bounded wait of every end-to-end case.
enum { RUN_TIMEOUT_MS = 120000 };
} // namespace installertest

#endif
