#ifndef KEL_MODULES_H
#define KEL_MODULES_H

#include "kelStrings.h"

#include <windows.h>

// Facts of an installed product; each field holds the Windows Installer product
// property of the same name, or is empty when Windows Installer holds none.
struct ProductInfo
{
    char HelpLink[KEL_SHORT_SIZE];
    char HelpTelephone[KEL_SHORT_SIZE];
    char InstallDate[KEL_SHORT_SIZE];
    char InstalledProductName[KEL_SHORT_SIZE];
    char InstallLocation[KEL_SHORT_SIZE];
    char InstallSource[KEL_SHORT_SIZE];
    char LocalPackage[KEL_SHORT_SIZE];
    char Publisher[KEL_SHORT_SIZE];
    char URLInfoAbout[KEL_SHORT_SIZE];
    char URLUpdateInfo[KEL_SHORT_SIZE];
    char VersionMinor[KEL_SHORT_SIZE];
    char VersionMajor[KEL_SHORT_SIZE];
    char VersionString[KEL_SHORT_SIZE];
};

// One way a program's run can end, with its exit codes without and with the switch
// /MsiExitCodes; KEL_INSTALLER_CODE stands for Windows Installer's own answer.
struct ExitCodeRow
{
    int outcome;
    int plain;
    int msiExitCodes;
};
#define KEL_INSTALLER_CODE (-1)

// Windows Installer products, and the processes and windows of other programs.
// Every operation is static.
class kelModules
{
public:
    virtual ~kelModules() {}

    // True only when Windows Installer reports the product as installed (INSTALLSTATE_DEFAULT).
    static bool IsProductInstalled(const char* productCode);
    // Whether Windows Installer can be had in this process: its library from the system
    // folder, with the function that tells a product's state. Where it cannot, no product
    // reads as installed, and a removal fails as with Windows Installer's service out
    // of reach (1601).
    static bool IsInstallerAvailable();
    // Removes the product with restarts suppressed. True when it is gone or was not
    // installed; otherwise false with "MSI Error: ..." in the 2048-character error text,
    // also when Windows Installer cannot be had. A null product code, or one without
    // its terminator within 4096 characters, gives false at once, the text untouched.
    static bool RemoveProduct(const char* productCode, bool silent, char* errorText);
    // The same, with Windows Installer's answer as the result: 0 when the product is gone
    // or was not installed, 3010 when it is gone after the next restart (with its "MSI
    // Error: ..." text, as RemoveProduct gives it), 1601 without Windows Installer; 87 at
    // once, the text untouched, for a product code that RemoveProduct refuses.
    static unsigned long RemoveProductResult(const char* productCode, bool silent,
                                             char* errorText);
    // The exit code for outcome from a program's table of count rows. Where the row gives
    // KEL_INSTALLER_CODE, Windows Installer's answer, or 1603 where that answer is a
    // success (0, 1641, 3010), since the row stands for a failure. An outcome the table
    // lacks gives 1603, or 1 without the switch.
    static int ExitCodeFor(const ExitCodeRow* rows, size_t count, int outcome,
                           unsigned long installerCode, bool msiExitCodes);
    // Windows Installer's message for code into 2048 characters; an unknown code
    // leaves the text as it was (the failure texts above then give the code's number).
    static void MsiErrorText(unsigned long code, char* text);

    // Installs a package (a path of up to 259 characters) with restarts suppressed. Silent
    // switches Windows Installer's user interface off for the rest of the process; so does
    // skipIfInstalled, which reads the package's product code and returns true at once when
    // that product is installed. True on 0, 1602, 1641 and 3010; otherwise false with
    // "MSI Error: ..." in the 2048-character error text.
    static bool InstallPackage(const char* packagePath, bool silent, bool skipIfInstalled,
                               char* errorText);
    // The same with the process's user-interface level as it is; restartNeeded tells
    // whether Windows Installer answered 1641 or 3010.
    static bool InstallPackageCheckRestart(const char* packagePath, bool& restartNeeded,
                                           char* errorText);
    // Installs as InstallPackage does without skipIfInstalled, and gives Windows
    // Installer's answer itself (0, 1602, 1641, 3010 are successes; for any other the
    // "MSI Error: ..." text is written). A path InstallPackage refuses gives 87 at once.
    static unsigned long InstallPackageResult(const char* packagePath, bool silent,
                                              char* errorText);
    // The package's "ProductCode" or "ProductVersion" property into 4096 characters; empty
    // on failure, with the reason in the 2048-character error text. Both switch Windows
    // Installer's user interface off for the rest of the process.
    static void GetPackageProductCode(const char* packagePath, char* errorText, char* productCode);
    // Whether the file at packagePath (up to 259 characters) opens as a Windows Installer
    // package (MsiVerifyPackage); it is not opened for an installation, and the process's
    // user-interface level stays as it is.
    static bool IsInstallerPackage(const char* packagePath);
    static void GetPackageVersion(const char* packagePath, char* version, char* errorText);
    // Any property of a package's Property table (a path of up to 259 characters) into
    // value, 4096 characters, read from the package's database without installing anything
    // or changing the user-interface level. A property the table does not hold (a name that
    // is no identifier cannot be there) gives the empty value and true. A package that
    // cannot be opened gives false, the empty value and "MSI file not found, or invalid."
    // in the 2048-character error text; a value that does not fit gives false and the
    // empty value. A null argument or an over-long path gives false with nothing written.
    static bool GetPackageProperty(const char* packagePath, const char* property, char* value,
                                   char* errorText);
    // The thirteen product properties of an installed product; all empty for a product that
    // Windows Installer does not know.
    static ProductInfo GetProductInfo(const char* productCode);
    // The product codes Windows Installer relates to an UpgradeCode (the installed
    // products of that family, in either architecture), as the registry listings give them:
    // the whole name table emptied, then filled from entry 1 on, at most 499 codes. The
    // number listed; 0 also for a null code or one of 4096 characters or more.
    static int ListRelatedProducts(const char* upgradeCode, char table[][KEL_SHORT_SIZE]);

    // Enables SeDebugPrivilege in the process token, so that an administrator can open
    // other users' processes; reports nothing.
    static void EnableDebugPrivilege();
    // Whether a process runs whose executable has that base name (at most 254
    // characters) or that full path (at most 4095), compared without regard to case.
    static bool IsProcessRunning(const char* executableName);
    static bool IsProcessPathRunning(const char* executablePath);
    // The first process of a snapshot with that executable name (at most 259
    // characters); 0 when none has it.
    static DWORD FindProcessId(const char* executableName);
    // Ends the first listed process with that base name (at most 254 characters), with
    // the exit code it reports while it runs (STILL_ACTIVE, 259). True also when no
    // process has the name; false when the processes cannot be listed or it cannot be ended.
    static bool KillProcess(const char* executableName);
    static bool EndProcess(const char* executableName);
    // Ends the process with exit code 0; identifier 0 is true at once.
    static bool KillProcessById(DWORD processId);
    // The first top-level window, in z-order, whose title (at most 254 characters) is
    // the one given, without regard to case; null when none is.
    static HWND FindTopWindow(const char* title);
    // The first such window with a direct child of that text; grandchildren do not count.
    static HWND FindTopWindowWithChild(const char* title, const char* childText);
    // Whether a direct child of parent (null: the desktop, so the top-level windows) has
    // that text (at most 254 characters): the whole text when exact, else within it.
    static bool HasChildWindowText(const char* text, HWND parent, bool exact);

    // Windows Installer's own verbose log, appended to logPath (up to 259 characters), for
    // every installation and removal this process starts from now on. False, with that log
    // off, when the file cannot be opened for appending as a file of the program's own
    // (kelFiles::OpenLogFile): Windows Installer would otherwise refuse the installation
    // itself for want of its log. While the log is on, the file stays held open, shared
    // for reading and writing but not for deletion; the next call (a null path turns the
    // log off) or the process's end lets it go.
    static bool EnableInstallerLog(const char* logPath);
};

#endif
