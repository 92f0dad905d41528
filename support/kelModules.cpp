#include "kelModules.h"

#include "kelStrings.h"

#include <windows.h>
#include <msi.h>

struct MsiMessage
{
    unsigned long code;
    const char* text;
};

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

bool kelModules::IsProductInstalled(const char* productCode)
{
    if (kelStrings::TextLength(productCode, KEL_TEXT_SIZE) < 0)
        return false;
    return MsiQueryProductStateA(productCode) == INSTALLSTATE_DEFAULT;
}

bool kelModules::RemoveProduct(const char* productCode, bool silent, char* errorText)
{
    char message[KEL_ERROR_SIZE] = "";
    // The level stays for the rest of the process: every later Windows Installer
    // call of a silent run must stay silent too.
    if (silent)
        MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    if (!IsProductInstalled(productCode))
        return true;
    UINT result = MsiConfigureProductExA(productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                                         "REBOOT=ReallySuppress");
    if (result == ERROR_SUCCESS)
        return true;
    if (errorText == NULL)
        return false;
    if (result == ERROR_INVALID_PARAMETER)
    {
        kelStrings::CopyText(errorText, KEL_ERROR_SIZE,
                             "MSI Error: An invalid parameter is passed to the function.");
        return false;
    }
    MsiErrorText(result, message);
    kelStrings::FormatText(errorText, KEL_ERROR_SIZE, "MSI Error: %s", message);
    return false;
}
