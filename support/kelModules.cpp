#include "kelModules.h"

#include "kelFiles.h"
#include "kelLibraries.h"
#include "kelStrings.h"
#include "kelSystem.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <string.h>

struct MsiMessage
{
    unsigned long code;
    const char* text;
};

// Looked up by code, and the first match wins, so a code should stand here once; the order of the
// rows has no other meaning. A code without a row, such as 1617, gives no text.
static const MsiMessage msiMessages[] = {
    {13, "The data is invalid."},
    {87, "One of the parameters was invalid."},
    {120, "Custom action attempted to call a function that cannot be called from custom actions."},
    {1259, "Product may be incompatible with the current operating system."},
    {1601, "The Windows Installer service could not be accessed. Contact your support personnel to verify that the Windows Installer service is properly registered."},
    {1602, "The user canceled installation."},
    {1603, "A fatal error occurred during installation."},
    {1604, "Installation suspended, incomplete."},
    {1605, "This action is only valid for products that are currently installed."},
    {1606, "The feature identifier is not registered."},
    {1607, "The component identifier is not registered."},
    {1608, "This is an unknown property."},
    {1609, "The handle is in an invalid state."},
    {1610, "The configuration data for this product is corrupt. Contact your support personnel."},
    {1611, "The component qualifier not present."},
    {1612, "The installation source for this product is not available. Verify that the source exists and that you can access it."},
    {1613, "This installation package cannot be installed by the Windows Installer service. You must install a Windows service pack that contains a newer version of the Windows Installer service."},
    {1614, "The product is uninstalled."},
    {1615, "The SQL query syntax is invalid or unsupported."},
    {1616, "The record field does not exist."},
    {1618, "Another installation is already in progress. Complete that installation before proceeding with this install."},
    {1619, "This installation package could not be opened. Verify that the package exists and is accessible, or contact the application vendor to verify that this is a valid Windows Installer package."},
    {1620, "This installation package could not be opened. Contact the application vendor to verify that this is a valid Windows Installer package."},
    {1621, "There was an error starting the Windows Installer service user interface. Contact your support personnel."},
    {1622, "There was an error opening installation log file. Verify that the specified log file location exists and is writable."},
    {1623, "This language of this installation package is not supported by your system."},
    {1624, "There was an error applying transforms. Verify that the specified transform paths are valid."},
    {1625, "This installation is forbidden by system policy. Contact your system administrator."},
    {1626, "The function could not be executed."},
    {1627, "The function failed during execution."},
    {1628, "An invalid or unknown table was specified."},
    {1629, "The data supplied is the wrong type."},
    {1630, "Data of this type is not supported."},
    {1631, "The Windows Installer service failed to start. Contact your support personnel."},
    {1632, "The Temp folder is either full or inaccessible. Verify that the Temp folder exists and that you can write to it."},
    {1633, "This installation package is not supported on this platform. Contact your application vendor."},
    {1634, "Component is not used on this machine."},
    {1635, "This patch package could not be opened. Verify that the patch package exists and is accessible, or contact the application vendor to verify that this is a valid Windows Installer patch package."},
    {1636, "This patch package could not be opened. Contact the application vendor to verify that this is a valid Windows Installer patch package."},
    {1637, "This patch package cannot be processed by the Windows Installer service. You must install a Windows service pack that contains a newer version of the Windows Installer service."},
    {1638, "Another version of this product is already installed. Installation of this version cannot continue. To configure or remove the existing version of this product, use Add/Remove Programs in Control Panel."},
    {1639, "Invalid command line argument. Consult the Windows Installer SDK for detailed command-line help."},
    {1640, "The current user is not permitted to perform installations from a client session of a server running the Terminal Server role service."},
    {1641, "The installer has initiated a restart. This message is indicative of a success."},
    {1642, "The installer cannot install the upgrade patch because the program being upgraded may be missing or the upgrade patch updates a different version of the program. Verify that the program to be upgraded exists on your computer and that you have the correct upgrade patch."},
    {1643, "The patch package is not permitted by system policy."},
    {1644, "One or more customizations are not permitted by system policy."},
    {1645, "Windows Installer does not permit installation from a Remote Desktop Connection."},
    {1646, "The patch package is not a removable patch package. Available beginning with Windows Installer version 3.0."},
    {1647, "The patch is not applied to this product. Available beginning with Windows Installer version 3.0."},
    {1648, "No valid sequence could be found for the set of patches. Available beginning with Windows Installer version 3.0."},
    {1649, "Patch removal was disallowed by policy. Available beginning with Windows Installer version 3.0."},
    {1650, "The XML patch data is invalid. Available beginning with Windows Installer version 3.0."},
    {1651, "Administrative user failed to apply patch for a per-user managed or a per-machine application that is in advertise state. Available beginning with Windows Installer version 3.0."},
    {1652, "Windows Installer is not accessible when the computer is in Safe Mode. Exit Safe Mode and try again or try using System Restore to return your computer to a previous state. Available beginning with Windows Installer version 4.0."},
    {1653, "Could not perform a multiple-package transaction because rollback has been disabled. Multiple-Package Installations cannot run if rollback is disabled. Available beginning with Windows Installer version 4.5."},
    {1654, "The app that you are trying to run is not supported on this version of Windows. A Windows Installer package, patch, or transform that has not been signed by Microsoft cannot be installed on an ARM computer."},
    {3010, "A restart is required to complete the install. This message is indicative of a success. This does not include installs where the ForceReboot action is run."},
};

// Leaves text as it was when the code is not in the table, so a caller must empty its buffer
// first. With an empty buffer, code 5 ends up as the bare "MSI Error: " in the callers' messages.
void kelModules::MsiErrorText(unsigned long code, char* text)
{
    if (text == NULL)
        return;
    for (size_t i = 0; i < sizeof msiMessages / sizeof msiMessages[0]; ++i)
    {
        if (msiMessages[i].code == code)
        {
            kelStrings::CopyText(text, KEL_ERROR_SIZE, msiMessages[i].text);
            return;
        }
    }
}

int kelModules::ExitCodeFor(const ExitCodeRow* rows, size_t count, int outcome,
                            unsigned long installerCode, bool msiExitCodes)
{
    for (size_t i = 0; rows != NULL && i < count; ++i)
    {
        if (rows[i].outcome != outcome)
            continue;
        int code = msiExitCodes ? rows[i].msiExitCodes : rows[i].plain;
        // A failure never reads as success or as a restart, whatever was answered.
        if (code == KEL_INSTALLER_CODE)
            code = installerCode != ERROR_SUCCESS && installerCode != ERROR_SUCCESS_REBOOT_REQUIRED &&
                           installerCode != ERROR_SUCCESS_REBOOT_INITIATED
                       ? (int)installerCode
                       : ERROR_INSTALL_FAILURE;
        return code;
    }
    return msiExitCodes ? ERROR_INSTALL_FAILURE : 1;
}

// Only INSTALLSTATE_DEFAULT counts, the state of a product installed for the current user. A
// product that is merely advertised, or installed for another user (INSTALLSTATE_ABSENT), gives
// false, and so does a computer where msi.dll cannot be had.
bool kelModules::IsProductInstalled(const char* productCode)
{
    if (kelStrings::TextLength(productCode, KEL_TEXT_SIZE) < 0)
        return false;
    return kelLibraries::msiQueryProductState(productCode) == INSTALLSTATE_DEFAULT;
}

bool kelModules::IsInstallerAvailable() { return kelLibraries::msiQueryProductState.Available(); }

// "MSI Error: " and Windows Installer's message for its answer into the 2048-character
// error text; the answer's number where the table has no message, so that it is not lost.
static void WriteInstallError(UINT result, char* errorText)
{
    char message[KEL_ERROR_SIZE] = "";
    kelModules::MsiErrorText(result, message);
    if (message[0] != '\0')
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE, "MSI Error: %s", message);
    else
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE,
                               "MSI Error: Windows Installer answered %u.", result);
}

// A removal's failure text: Windows Installer's own message, but for its rejection of
// the product code.
static void WriteRemovalError(UINT result, char* errorText)
{
    if (result == ERROR_INVALID_PARAMETER)
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE,
                             "MSI Error: An invalid parameter is passed to the function.");
    else
        WriteInstallError(result, errorText);
}

bool kelModules::RemoveProduct(const char* productCode, bool silent, char* errorText)
{
    if (kelStrings::TextLength(productCode, KEL_TEXT_SIZE) < 0)
        return false;
    return RemoveProductResult(productCode, silent, errorText) == ERROR_SUCCESS;
}

unsigned long kelModules::RemoveProductResult(const char* productCode, bool silent,
                                              char* errorText)
{
    if (kelStrings::TextLength(productCode, KEL_TEXT_SIZE) < 0)
        return ERROR_INVALID_PARAMETER;
    // The level stays for the rest of the process: every later Windows Installer
    // call of a silent run must stay silent too.
    if (silent)
        kelLibraries::msiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    // Without Windows Installer every product's state reads as unknown, which must not
    // pass for "not installed": that would report a removal that never happened.
    UINT result = ERROR_INSTALL_SERVICE_FAILURE;
    if (IsInstallerAvailable())
    {
        if (!IsProductInstalled(productCode))
            return ERROR_SUCCESS;
        result = kelLibraries::msiConfigureProductEx(productCode, INSTALLLEVEL_DEFAULT,
                                                     INSTALLSTATE_ABSENT, "REBOOT=ReallySuppress");
        if (result == ERROR_SUCCESS)
            return result;
    }
    if (errorText != NULL)
        WriteRemovalError(result, errorText);
    return result;
}

// Package paths are accepted up to MAX_PATH, terminator included.
static bool PackagePathAccepted(const char* packagePath)
{
    return kelStrings::TextLength(packagePath, KEL_PATH_SIZE) >= 0;
}

// Four codes count as success: 0, 1602 (the user cancelled), 1641 and 3010 (a restart was begun or
// is still due). The install methods therefore return true for a cancelled installation as well,
// so true alone does not prove that the product is there.
static bool InstallSucceeded(UINT result)
{
    return result == ERROR_SUCCESS || result == ERROR_INSTALL_USEREXIT ||
           result == ERROR_SUCCESS_REBOOT_INITIATED || result == ERROR_SUCCESS_REBOOT_REQUIRED;
}

// A product code that cannot be read does not stop the installation. The text about it stays in
// errorText even when the call then returns true, and is overwritten when the installation fails.
bool kelModules::InstallPackage(const char* packagePath, bool silent, bool skipIfInstalled,
                                char* errorText)
{
    if (!PackagePathAccepted(packagePath))
        return false;
    // Without a caller's buffer the texts still need somewhere to go.
    char unused[KEL_ERROR_SIZE] = "";
    // ReadPackageProperty returns at once on a null error text, so without this buffer the product
    // code would never be read and skipIfInstalled would have no effect.
    char* text = errorText != NULL ? errorText : unused;
    // Left at "none" on purpose: a silent run must stay silent in every later call.
    if (silent)
        kelLibraries::msiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    if (skipIfInstalled)
    {
        char productCode[KEL_TEXT_SIZE] = "";
        // The product code comes from the package and is then looked up on this computer. Versions
        // are not compared: a package that carries the product code of an installed product is
        // skipped even if its version differs.
        GetPackageProductCode(packagePath, text, productCode);
        if (productCode[0] == '\0')
            kelStrings::FormatText(text, KEL_ERROR_SIZE, "Unable to get the product code for %s",
                                   packagePath);
        else if (IsProductInstalled(productCode))
            return true;
    }
    UINT result = kelLibraries::msiInstallProduct(packagePath, "REBOOT=ReallySuppress");
    if (InstallSucceeded(result))
        return true;
    WriteInstallError(result, text);
    return false;
}

bool kelModules::InstallPackageCheckRestart(const char* packagePath, bool& restartNeeded,
                                            char* errorText)
{
    if (!PackagePathAccepted(packagePath))
        return false;
    UINT result = InstallPackageResult(packagePath, false, errorText);
    restartNeeded =
        result == ERROR_SUCCESS_REBOOT_INITIATED || result == ERROR_SUCCESS_REBOOT_REQUIRED;
    return InstallSucceeded(result);
}

unsigned long kelModules::InstallPackageResult(const char* packagePath, bool silent,
                                               char* errorText)
{
    if (!PackagePathAccepted(packagePath))
        return ERROR_INVALID_PARAMETER;
    // Left at "none" on purpose: a silent run must stay silent in every later call.
    if (silent)
        kelLibraries::msiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    UINT result = kelLibraries::msiInstallProduct(packagePath, "REBOOT=ReallySuppress");
    if (!InstallSucceeded(result) && errorText != NULL)
        WriteInstallError(result, errorText);
    return result;
}

// One property of a package into a buffer of 4096 characters; empty on any failure.
static void ReadPackageProperty(const char* packagePath, const char* property, char* value,
                                char* errorText)
{
    // An argument refused here leaves both buffers untouched, so a caller that reads them
    // afterwards must start with empty ones, as InstallPackage does with productCode.
    if (!PackagePathAccepted(packagePath) || value == NULL || errorText == NULL)
        return;
    value[0] = '\0';
    errorText[0] = '\0';
    // Keeps the opening of the package from showing a window. The level is process-wide and is not
    // put back here, so it holds for later installer calls too.
    kelLibraries::msiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    MSIHANDLE package = 0;
    UINT opened = kelLibraries::msiOpenPackage(packagePath, &package);
    if (opened != ERROR_SUCCESS || package == 0)
    {
        if (package != 0)
            kelLibraries::msiCloseHandle(package);
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE, "MSI file not found, or invalid.");
        return;
    }
    // On input the room in characters, terminator included; on output the length of the value. A
    // property the package does not define is no failure: value comes back empty with
    // ERROR_SUCCESS, and errorText stays empty too.
    DWORD size = KEL_TEXT_SIZE;
    UINT result = kelLibraries::msiGetProperty(package, property, value, &size);
    // Closed before the result is looked at, so that no return below can leave the package open.
    kelLibraries::msiCloseHandle(package);
    if (result == ERROR_SUCCESS)
        return;
    // A value cut at the buffer's end is no answer either.
    value[0] = '\0';
    if (result == ERROR_INVALID_HANDLE)
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE, "Invalid handle");
    else if (result == ERROR_INVALID_PARAMETER)
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE, "Invalid parameter");
    else
        kelStrings::FormatText(errorText, KEL_ERROR_SIZE, "Unknown error: %i", (int)result);
}

void kelModules::GetPackageProductCode(const char* packagePath, char* errorText, char* productCode)
{
    ReadPackageProperty(packagePath, "ProductCode", productCode, errorText);
}

bool kelModules::IsInstallerPackage(const char* packagePath)
{
    if (!PackagePathAccepted(packagePath))
        return false;
    return kelLibraries::msiVerifyPackage(packagePath) == ERROR_SUCCESS;
}

void kelModules::GetPackageVersion(const char* packagePath, char* version, char* errorText)
{
    ReadPackageProperty(packagePath, "ProductVersion", version, errorText);
}

// A name that can stand in a Property table: letters, digits, "_" and ".", beginning with
// a letter or "_". Only such a name is put into the query, so no name can change it.
static bool IsIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

static bool IsPropertyIdentifier(const char* name)
{
    if (!IsIdentifierStart(name[0]))
        return false;
    for (const char* c = name; *c != '\0'; ++c)
    {
        if (!(IsIdentifierStart(*c) || (*c >= '0' && *c <= '9') || *c == '.'))
            return false;
    }
    return true;
}

// The value of the first row the query gives, into 4096 characters; no row is the empty
// value. The Windows Installer code of the first failing step.
static UINT FetchFirstValue(MSIHANDLE database, const char* query, char* value)
{
    MSIHANDLE view = 0;
    MSIHANDLE record = 0;
    UINT result = kelLibraries::msiDatabaseOpenView(database, query, &view);
    if (result == ERROR_SUCCESS)
        result = kelLibraries::msiViewExecute(view, 0);
    if (result == ERROR_SUCCESS)
        result = kelLibraries::msiViewFetch(view, &record);
    if (result == ERROR_NO_MORE_ITEMS)
        result = ERROR_SUCCESS;
    else if (result == ERROR_SUCCESS)
    {
        DWORD size = KEL_TEXT_SIZE;
        result = kelLibraries::msiRecordGetString(record, 1, value, &size);
    }
    if (record != 0)
        kelLibraries::msiCloseHandle(record);
    if (view != 0)
        kelLibraries::msiCloseHandle(view);
    return result;
}

bool kelModules::GetPackageProperty(const char* packagePath, const char* property, char* value,
                                    char* errorText)
{
    if (!PackagePathAccepted(packagePath) || value == NULL || errorText == NULL ||
        kelStrings::TextLength(property, KEL_SHORT_SIZE) < 0)
        return false;
    value[0] = '\0';
    errorText[0] = '\0';
    MSIHANDLE database = 0;
    UINT opened = kelLibraries::msiOpenDatabase(packagePath, MSIDBOPEN_READONLY, &database);
    if (opened != ERROR_SUCCESS || database == 0)
    {
        if (database != 0)
            kelLibraries::msiCloseHandle(database);
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE, "MSI file not found, or invalid.");
        return false;
    }
    UINT result = ERROR_SUCCESS;
    if (IsPropertyIdentifier(property))
    {
        char query[KEL_TEXT_SIZE];
        kelStrings::FormatText(query, sizeof query,
                               "SELECT `Value` FROM `Property` WHERE `Property` = '%s'", property);
        result = FetchFirstValue(database, query, value);
    }
    kelLibraries::msiCloseHandle(database);
    if (result == ERROR_SUCCESS)
        return true;
    // A value cut at the buffer's end is no answer either.
    value[0] = '\0';
    kelStrings::FormatText(errorText, KEL_ERROR_SIZE, "Unknown error: %i", (int)result);
    return false;
}

struct ProductProperty
{
    const char* name;
    // Names a member array of ProductInfo rather than an address; info.*field picks it out of a
    // given object. The length is part of the type, so a field of another size cannot be entered
    // in the table.
    char (ProductInfo::*field)[KEL_SHORT_SIZE];
};

// The left column is passed to Windows Installer as it stands and must be a property name it
// knows. A further property needs a field in ProductInfo and a row here; GetProductInfo takes the
// number of rounds from the table.
static const ProductProperty productProperties[] = {
    {"HelpLink", &ProductInfo::HelpLink},
    {"HelpTelephone", &ProductInfo::HelpTelephone},
    {"InstallDate", &ProductInfo::InstallDate},
    {"InstalledProductName", &ProductInfo::InstalledProductName},
    {"InstallLocation", &ProductInfo::InstallLocation},
    {"InstallSource", &ProductInfo::InstallSource},
    {"LocalPackage", &ProductInfo::LocalPackage},
    {"Publisher", &ProductInfo::Publisher},
    {"URLInfoAbout", &ProductInfo::URLInfoAbout},
    {"URLUpdateInfo", &ProductInfo::URLUpdateInfo},
    {"VersionMinor", &ProductInfo::VersionMinor},
    {"VersionMajor", &ProductInfo::VersionMajor},
    {"VersionString", &ProductInfo::VersionString},
};

// A property that cannot be read leaves its own field empty and does not stop the others. An
// unknown product, a refused code or a missing Windows Installer gives a record of empty texts,
// with no other sign of failure.
ProductInfo kelModules::GetProductInfo(const char* productCode)
{
    ProductInfo info;
    memset(&info, 0, sizeof info);
    if (kelStrings::TextLength(productCode, KEL_TEXT_SIZE) < 0)
        return info;
    for (size_t i = 0; i < sizeof productProperties / sizeof productProperties[0]; ++i)
    {
        char scratch[KEL_SHORT_SIZE];
        memset(scratch, 0, sizeof scratch);
        // Set anew in each round, because the call overwrites it with the length of the value:
        // after a value of 9 characters the next property would otherwise be offered room for only
        // 9.
        DWORD size = KEL_SHORT_SIZE;
        // A value longer than the field (ERROR_MORE_DATA) leaves the field empty rather than
        // holding a cut text.
        if (kelLibraries::msiGetProductInfo(productCode, productProperties[i].name, scratch,
                                            &size) == ERROR_SUCCESS)
        {
            scratch[KEL_SHORT_SIZE - 1] = '\0';
            kelStrings::CopyText(info.*productProperties[i].field, KEL_SHORT_SIZE, scratch);
        }
    }
    return info;
}

int kelModules::ListRelatedProducts(const char* upgradeCode, char table[][KEL_SHORT_SIZE])
{
    if (table == NULL)
        return 0;
    for (int i = 0; i < KEL_NAME_TABLE_ENTRIES; ++i)
        table[i][0] = '\0';
    if (kelStrings::TextLength(upgradeCode, KEL_TEXT_SIZE) < 0)
        return 0;
    int stored = 0;
    // A product code is 38 characters; Windows Installer wants room for 39.
    char code[KEL_SHORT_SIZE];
    for (DWORD index = 0; stored < KEL_NAME_TABLE_ENTRIES - 1; ++index)
    {
        memset(code, 0, sizeof code);
        if (kelLibraries::msiEnumRelatedProducts(upgradeCode, 0, index, code) != ERROR_SUCCESS)
            break;
        kelStrings::CopyText(table[1 + stored++], KEL_SHORT_SIZE, code);
    }
    return stored;
}

// ---------------------------------------------------------------------------
// Processes and windows

enum
{
    RUNNING_LIST_ENTRIES = 4096, // identifiers the searches list
    KILL_LIST_ENTRIES = 2048,    // identifiers the ending lists
    MODULE_NAME_SIZE = 255,
    MODULE_PATH_SIZE = 4096,
    WINDOW_TEXT_SIZE = 255,
    // Windows that move in the z-order during a walk can make it circle; no desktop
    // holds this many.
    WINDOW_WALK_LIMIT = 65536
};

// Lets the process open programs of other accounts, services included, if its token holds the
// privilege. Nothing is reported when it does not; the searches then pass over the processes they
// cannot open.
void kelModules::EnableDebugPrivilege()
{
    kelSystem::EnablePrivilege("SeDebugPrivilege", true);
}

// Opens a process and names its executable, base name or full path, into image
// (MODULE_PATH_SIZE + 1 characters); the handle goes to the caller. The name comes
// from the first module, or, where the modules cannot be listed (a 64-bit process
// seen from this 32-bit one), from the image name Windows keeps for the process:
// else every 64-bit program would count as not running.
static HANDLE OpenNamedProcess(DWORD id, bool fullPath, char* image)
{
    image[0] = '\0';
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (process != NULL)
    {
        // Room for a single module handle is enough: the list starts with the executable itself,
        // and the call succeeds even when needed reports that there are more.
        HMODULE module = NULL;
        DWORD needed = 0;
        DWORD length = 0;
        if (K32EnumProcessModules(process, &module, sizeof module, &needed))
            length = fullPath ? K32GetModuleFileNameExA(process, module, image, MODULE_PATH_SIZE)
                              : K32GetModuleBaseNameA(process, module, image, MODULE_NAME_SIZE);
        if (length > 0)
        {
            // A name that filled its buffer may come unterminated.
            image[length] = '\0';
            return process;
        }
        // That handle holds the limited query right too; it serves for the image name.
    }
    else
    {
        // Asks for less than the first attempt, so a process that refuses to have its memory read
        // may still be named.
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    }
    if (process == NULL)
        return NULL;
    char path[MODULE_PATH_SIZE];
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process, 0, path, &size))
    {
        CloseHandle(process);
        return NULL;
    }
    // For "C:\Apps\demo.exe" this finds the backslash before the file name, so name is "demo.exe",
    // the same form that K32GetModuleBaseNameA gives.
    const char* separator = strrchr(path, '\\');
    const char* name = separator != NULL ? separator + 1 : path;
    kelStrings::CopyText(image, fullPath ? MODULE_PATH_SIZE : MODULE_NAME_SIZE,
                         fullPath ? path : name);
    return process;
}

// The first listed process whose executable matches wanted, opened, with its
// identifier; null when none does. listed tells whether the list could be taken.
static HANDLE FindNamedProcess(const char* wanted, bool fullPath, DWORD entries, DWORD* id,
                               bool* listed)
{
    // entries must not exceed RUNNING_LIST_ENTRIES, because the room told to Windows is reckoned
    // from entries and not from the array. KILL_LIST_ENTRIES gives 2048 * 4 = 8192 bytes of the
    // 16384 here. A list that fills its room is cut without any sign, and processes beyond it are
    // not seen.
    DWORD ids[RUNNING_LIST_ENTRIES];
    DWORD bytes = 0;
    *id = 0;
    *listed = K32EnumProcesses(ids, entries * sizeof ids[0], &bytes) != FALSE;
    // Null with *listed false says nothing about the program, whereas null after a full search
    // means no match. KillProcess depends on the difference: it answers false to the first and
    // true to the second.
    if (!*listed)
        return NULL;
    // One more than MODULE_PATH_SIZE, because OpenNamedProcess writes a terminator at
    // image[length]: a path that fills all 4096 characters puts it at index 4096.
    char image[MODULE_PATH_SIZE + 1];
    for (DWORD i = 0; i < bytes / sizeof ids[0]; ++i)
    {
        HANDLE process = OpenNamedProcess(ids[i], fullPath, image);
        if (process == NULL)
            continue; // ended meanwhile, or not ours to inspect
        if (kelStrings::EqualNoCase(image, wanted))
        {
            *id = ids[i];
            return process;
        }
        // Only handles of processes that do not match are closed here; the matching one goes out
        // open, and the caller must close it.
        CloseHandle(process);
    }
    return NULL;
}

static bool IsRunning(const char* wanted, bool fullPath)
{
    kelModules::EnableDebugPrivilege();
    DWORD id = 0;
    bool listed = false;
    HANDLE process = FindNamedProcess(wanted, fullPath, RUNNING_LIST_ENTRIES, &id, &listed);
    if (process == NULL)
        return false;
    CloseHandle(process);
    return true;
}

bool kelModules::IsProcessRunning(const char* executableName)
{
    // The test is <= 0, where the product code checks use < 0: an empty name is refused as well.
    if (kelStrings::TextLength(executableName, MODULE_NAME_SIZE) <= 0)
        return false;
    return IsRunning(executableName, false);
}

// The path is compared as text, ignoring case. Nothing is normalised, so another spelling of the
// same file, such as its 8.3 form, does not match.
bool kelModules::IsProcessPathRunning(const char* executablePath)
{
    if (kelStrings::TextLength(executablePath, MODULE_PATH_SIZE) <= 0)
        return false;
    return IsRunning(executablePath, true);
}

// Reads names from a system snapshot and opens no process, so it needs neither the debug privilege
// nor any right to the process found. The first match in snapshot order wins. 0 stands for "not
// found" and for a snapshot that could not be taken.
DWORD kelModules::FindProcessId(const char* executableName)
{
    if (kelStrings::TextLength(executableName, MAX_PATH) <= 0)
        return 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry;
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && found == 0;
         more = Process32Next(snapshot, &entry))
    {
        entry.szExeFile[sizeof entry.szExeFile - 1] = '\0';
        if (kelStrings::EqualNoCase(entry.szExeFile, executableName))
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// Ends one process per call, the first match in the list; further instances of the program keep
// running. True also covers a program that was not running. TerminateProcess only starts the
// ending and does not wait, so the process may still exist for a moment after true is returned.
bool kelModules::KillProcess(const char* executableName)
{
    if (kelStrings::TextLength(executableName, MODULE_NAME_SIZE) <= 0)
        return false;
    EnableDebugPrivilege();
    DWORD id = 0;
    bool listed = false;
    HANDLE process = FindNamedProcess(executableName, false, KILL_LIST_ENTRIES, &id, &listed);
    if (!listed)
        return false;
    if (process == NULL)
        return true; // nothing left to end
    bool ended = false;
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode))
    {
        // The handle from the search carries query rights only, so a second one is opened for
        // ending. The first stays open until afterwards: while it is held, Windows cannot give the
        // identifier to another process, so id still means the process that was matched.
        HANDLE terminator = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (terminator != NULL)
        {
            ended = TerminateProcess(terminator, exitCode) != FALSE;
            CloseHandle(terminator);
        }
    }
    CloseHandle(process);
    return ended;
}

bool kelModules::EndProcess(const char* executableName)
{
    return KillProcess(executableName);
}

// Identifier 0 gives true, which fits FindProcessId: its "not found" can be passed straight in and
// counts as nothing to end. The debug privilege is not enabled here, so a process of another
// account may be refused unless an earlier call enabled it.
bool kelModules::KillProcessById(DWORD processId)
{
    if (processId == 0)
        return true;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (process == NULL)
        return false;
    bool ended = TerminateProcess(process, 0) != FALSE;
    CloseHandle(process);
    return ended;
}

// The first direct child of parent, in z-order, that test accepts; null when none does.
typedef bool (*WindowTest)(HWND window, const void* context);

// With the desktop window as parent, the direct children are the top-level windows, hidden ones
// included. context is handed to test unread, and its type is a matter between the test and
// whoever starts the walk.
static HWND FindChildWindow(HWND parent, WindowTest test, const void* context)
{
    HWND window = GetWindow(parent, GW_CHILD);
    for (int step = 0; window != NULL && step < WINDOW_WALK_LIMIT; ++step)
    {
        if (test(window, context))
            return window;
        // A window destroyed during the walk has no successor, so the walk ends early there; null
        // therefore does not strictly prove that no window matched.
        window = GetWindow(window, GW_HWNDNEXT);
    }
    return NULL;
}

// Gives at most 254 characters and an empty text on failure. For a window of another process,
// GetWindowTextA takes the caption Windows keeps and sends no message, so a program that hangs
// does not block the walk.
static void ReadWindowText(HWND window, char* text)
{
    text[0] = '\0';
    GetWindowTextA(window, text, WINDOW_TEXT_SIZE);
    text[WINDOW_TEXT_SIZE - 1] = '\0';
}

static bool HasText(HWND window, const void* text)
{
    char own[WINDOW_TEXT_SIZE];
    ReadWindowText(window, own);
    return kelStrings::EqualNoCase(own, (const char*)text);
}

static bool ContainsText(HWND window, const void* text)
{
    char own[WINDOW_TEXT_SIZE];
    ReadWindowText(window, own);
    return kelStrings::FindNoCase(own, (const char*)text) != 0;
}

// Carries two texts through the single context pointer of a WindowTest. It holds the caller's
// pointers without copying, which is enough because the walk ends before FindTopWindowWithChild
// returns.
struct TitleAndChild
{
    const char* title;
    const char* childText;
};

// The title is tested first, so the inner walk over children runs only for windows that bear it. A
// window with the right title but without the child does not end the search; the outer walk goes
// on to the next one. Only direct children are looked at, not deeper ones.
static bool HasTitleAndChild(HWND window, const void* context)
{
    const TitleAndChild* wanted = (const TitleAndChild*)context;
    return HasText(window, wanted->title) && FindChildWindow(window, HasText, wanted->childText) != NULL;
}

// Refuses the empty text too, which would otherwise match windows without a caption. The limit is
// the size of the buffer ReadWindowText fills, so a longer text could not be found anyway.
static bool WindowTextAccepted(const char* text)
{
    return kelStrings::TextLength(text, WINDOW_TEXT_SIZE) > 0;
}

// The handle is not owned and needs no closing, but the window may be gone by the time the caller
// uses it.
HWND kelModules::FindTopWindow(const char* title)
{
    if (!WindowTextAccepted(title))
        return NULL;
    EnableDebugPrivilege();
    return FindChildWindow(GetDesktopWindow(), HasText, title);
}

HWND kelModules::FindTopWindowWithChild(const char* title, const char* childText)
{
    if (!WindowTextAccepted(title) || !WindowTextAccepted(childText))
        return NULL;
    EnableDebugPrivilege();
    TitleAndChild wanted = {title, childText};
    return FindChildWindow(GetDesktopWindow(), HasTitleAndChild, &wanted);
}

bool kelModules::HasChildWindowText(const char* text, HWND parent, bool exact)
{
    if (!WindowTextAccepted(text))
        return false;
    EnableDebugPrivilege();
    // Without a parent the search covers the top-level windows themselves, not the controls inside
    // them.
    if (parent == NULL)
        parent = GetDesktopWindow();
    return FindChildWindow(parent, exact ? HasText : ContainsText, text) != NULL;
}

// Everything but the extra debugging information, as "msiexec /l*v" logs.
static const DWORD verboseLogModes =
    INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING |
    INSTALLLOGMODE_USER | INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE |
    INSTALLLOGMODE_OUTOFDISKSPACE | INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA |
    INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_PROPERTYDUMP | INSTALLLOGMODE_VERBOSE;

// The installer log's file while the log is on: see EnableInstallerLog.
static HANDLE heldInstallerLog = INVALID_HANDLE_VALUE;

// Takes the new hold first, then switches the log, then gives up the old hold. A failure leaves
// logging off altogether, including a log that an earlier call had started.
bool kelModules::EnableInstallerLog(const char* logPath)
{
    bool enabled = false;
    // Windows Installer opens the log by its name and writes it itself, with our rights.
    // So the name is made a file of our own first (never a link to another file), and
    // that file stays held while the log is on: the hold shares reading and writing, so
    // Windows Installer can still write, but not deletion, so the name cannot be removed
    // and replaced by a link meanwhile.
    HANDLE held = kelFiles::OpenLogFile(logPath);
    // Without msi.dll, msiEnableLog answers 1601, so the log counts as not enabled and the new
    // hold is released below.
    if (held != INVALID_HANDLE_VALUE)
        enabled = kelLibraries::msiEnableLog(verboseLogModes, logPath,
                                             INSTALLLOGATTRIBUTES_APPEND) == ERROR_SUCCESS;
    if (!enabled)
    {
        // Mode 0 with a null path turns logging off, so Windows Installer does not go on writing
        // to an earlier log whose hold is about to be released.
        kelLibraries::msiEnableLog(0, NULL, 0);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }
    // Closed only now, when Windows Installer has moved to the new log or stopped logging; closing
    // it sooner would leave the earlier log's name unguarded while still in use.
    if (heldInstallerLog != INVALID_HANDLE_VALUE)
        CloseHandle(heldInstallerLog);
    // Kept until the next call, or until the process ends and Windows closes it.
    heldInstallerLog = held;
    return enabled;
}
