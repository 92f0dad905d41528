#include "kelTest.h"

#include "kelModules.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <msi.h>
#include <string.h>

using keltest::GuardedBuffer;

// The table is a second copy of the texts, compared letter for letter, so a change of wording in
// the library has to be made here too. The codes are 13, 87, 120, 1259, 1601 to 1654 without 1617,
// and 3010.
TEST(MsiErrorText, GivesTheFixedMessageOfEveryKnownCode)
{
    struct Case
    {
        unsigned long code;
        const char* text;
    } cases[] = {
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
    // Catches a row lost or added by accident: 4 single codes, 16 from 1601 to 1616, 37 from 1618
    // to 1654, and 3010 make 58.
    ASSERT_EQ(58u, sizeof cases / sizeof cases[0]);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // A fresh buffer for each code, so that the text of the previous row cannot pass for this
        // one's.
        GuardedBuffer<KEL_ERROR_SIZE> text;
        kelModules::MsiErrorText(c.code, text.get());
        EXPECT_STREQ(c.text, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
}

TEST(MsiErrorText, LeavesTheBufferAsItWasForAnUnknownCode)
{
    // The neighbours of the known codes: 1617 is the gap inside the long run, 1600 and 1655 lie
    // just outside its ends, and 3011 follows 3010. A range check in place of an exact match would
    // give itself away here. 0 and 2 are ordinary Windows codes without a row.
    for (unsigned long code : {0ul, 1617ul, 1600ul, 1655ul, 3011ul, 2ul})
    {
        SCOPED_TRACE(code);
        GuardedBuffer<KEL_ERROR_SIZE> text('q');
        kelModules::MsiErrorText(code, text.get());
        // Compares the whole buffer by length, since it holds no terminator while it is untouched.
        // Even a single zero written to its first byte, which would make an empty text, fails
        // here.
        EXPECT_EQ(std::string(KEL_ERROR_SIZE, 'q'), std::string(text.get(), KEL_ERROR_SIZE));
        EXPECT_TRUE(text.GuardIntact());
    }
}

// A well-formed code that no product uses, a text that is no code, an empty one and a null pointer
// must all give a plain false, so callers need not check the form of a code before they ask.
TEST(IsProductInstalled, FalseForUnknownAndMalformedCodes)
{
    EXPECT_FALSE(kelModules::IsProductInstalled("{0A000000-0000-4000-8000-0000000000FF}"));
    EXPECT_FALSE(kelModules::IsProductInstalled("not a product code"));
    EXPECT_FALSE(kelModules::IsProductInstalled(""));
    EXPECT_FALSE(kelModules::IsProductInstalled(NULL));
}

namespace
{
// Tells whether the product has a readable DisplayName below the machine's uninstall key. The name
// itself is dropped and only the success of the read counts, so a key that is left without that
// value is taken as no entry. The path is built by joining literals, which needs KEL_UNINSTALL_KEY
// to stay a string literal.
bool UninstallEntryExists(const char* productCode)
{
    char path[KEL_TEXT_SIZE];
    kelStrings::FormatText(path, sizeof path, KEL_UNINSTALL_KEY "\\%s", productCode);
    char name[KEL_TEXT_SIZE];
    return kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, path, "DisplayName", name);
}
} // namespace

TEST(RemoveProduct, RemovesAnInstalledProductAndItsUninstallEntry)
{
    keltest::InstalledPackage package(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, package.result);
    ASSERT_TRUE(kelModules::IsInstallerAvailable());
    // These conditions are needed for the test to prove anything: RemoveProduct also answers true
    // when there is nothing to remove, and both checks after it would hold for a product that was
    // never there.
    ASSERT_TRUE(kelModules::IsProductInstalled(PKG_OTHER_CODE));
    ASSERT_TRUE(UninstallEntryExists(PKG_OTHER_CODE));

    GuardedBuffer<KEL_ERROR_SIZE> errorText('e');
    EXPECT_TRUE(kelModules::RemoveProduct(PKG_OTHER_CODE, true, errorText.get()));
    EXPECT_FALSE(kelModules::IsProductInstalled(PKG_OTHER_CODE));
    EXPECT_FALSE(UninstallEntryExists(PKG_OTHER_CODE));
    // Success writes no text, not even an empty one, so a caller cannot read the buffer to learn
    // the outcome and has to use the return value.
    EXPECT_EQ(std::string(KEL_ERROR_SIZE, 'e'), std::string(errorText.get(), KEL_ERROR_SIZE));
    EXPECT_TRUE(errorText.GuardIntact());
}

// A product that is already absent is the wanted end state, so an unused code, a malformed one and
// the empty text all count as success. Only a null or unterminated code is a failure, as the next
// test shows.
TEST(RemoveProduct, NothingToRemoveIsSuccessAndLeavesTheErrorText)
{
    for (const char* code : {"{0A000000-0000-4000-8000-0000000000FF}", "no code at all", ""})
    {
        SCOPED_TRACE(code);
        char errorText[KEL_ERROR_SIZE] = "kept";
        EXPECT_TRUE(kelModules::RemoveProduct(code, true, errorText));
        EXPECT_STREQ("kept", errorText);
    }
}

// A null code and one without its terminator within 4096 characters are refused at
// once: false, the error text untouched, and not even the user-interface level is set.
TEST(RemoveProduct, ARefusedCodeIsFalseAtOnce)
{
    // Exactly KEL_TEXT_SIZE characters and no terminator among them, the shortest text that is too
    // long to be accepted.
    keltest::WallBuffer unterminated(KEL_TEXT_SIZE, '{');
    ASSERT_NE(nullptr, unterminated.get());
    const char* codes[] = {NULL, unterminated.get()};
    for (const char* code : codes)
    {
        // The trace names the case in words, because streaming the code itself would read a text
        // that has no end.
        SCOPED_TRACE(code == NULL ? "null" : "unterminated");
        GuardedBuffer<KEL_ERROR_SIZE> errorText('e');
        // MsiSetInternalUI returns the level that was in force before the call. This first call
        // therefore puts a known level in place and keeps the process's own one for later.
        INSTALLUILEVEL before = MsiSetInternalUI(INSTALLUILEVEL_BASIC, NULL);
        EXPECT_FALSE(kelModules::RemoveProduct(code, true, errorText.get()));
        // The second call does two jobs: it restores the earlier level, and its return value is
        // the level that RemoveProduct left. If that is still INSTALLUILEVEL_BASIC, the refusal
        // came before any other level was set.
        EXPECT_EQ(INSTALLUILEVEL_BASIC, MsiSetInternalUI(before, NULL));
        EXPECT_EQ(std::string(KEL_ERROR_SIZE, 'e'), std::string(errorText.get(), KEL_ERROR_SIZE));
        EXPECT_TRUE(errorText.GuardIntact());
    }
}

TEST(RemoveProduct, ARestartRequestIsReportedAsAFailureText)
{
    keltest::InstalledPackage package(PKG_RESTART_FILE, PKG_RESTART_CODE);
    // 3010 is the installer's success with a restart required, so the product is installed
    // although the result is not 0.
    ASSERT_EQ(3010u, package.result);
    ASSERT_TRUE(kelModules::IsProductInstalled(PKG_RESTART_CODE));

    GuardedBuffer<KEL_ERROR_SIZE> errorText;
    // Callers must not read this false as proof that the product is still there: 3010 takes the
    // failure path, and the buffer gets "MSI Error: " followed by the same sentence that
    // MsiErrorText has for 3010.
    EXPECT_FALSE(kelModules::RemoveProduct(PKG_RESTART_CODE, true, errorText.get()));
    EXPECT_STREQ("MSI Error: A restart is required to complete the install. This message is "
                 "indicative of a success. This does not include installs where the ForceReboot "
                 "action is run.",
                 errorText.get());
    EXPECT_TRUE(errorText.GuardIntact());
}

// The answer itself, for the callers that tell a restart from a failure: 3010 with the
// same text, 0 for nothing to remove, 87 at once for a refused code.
TEST(RemoveProductResult, GivesWindowsInstallersAnswer)
{
    keltest::InstalledPackage package(PKG_RESTART_FILE, PKG_RESTART_CODE);
    ASSERT_EQ(3010u, package.result);
    GuardedBuffer<KEL_ERROR_SIZE> errorText;
    EXPECT_EQ(3010u, kelModules::RemoveProductResult(PKG_RESTART_CODE, true, errorText.get()));
    EXPECT_FALSE(kelModules::IsProductInstalled(PKG_RESTART_CODE));
    EXPECT_EQ(0, strncmp("MSI Error: A restart is required", errorText.get(), 32));
    EXPECT_TRUE(errorText.GuardIntact());

    char kept[KEL_ERROR_SIZE] = "kept";
    EXPECT_EQ(0u, kelModules::RemoveProductResult(PKG_RESTART_CODE, true, kept));
    EXPECT_EQ(87u, kelModules::RemoveProductResult(NULL, true, kept));
    EXPECT_STREQ("kept", kept);
}

// A package that is not there: Windows answers 1619, whose message the table has; Wine
// answers 2, which it lacks, so the text gives the number instead of ending after "MSI
// Error: ".
TEST(InstallPackageResult, GivesTheAnswerAndItsNumberWhereNoMessageIsKnown)
{
    std::string missing = keltest::PackagePath("No Such Package.msi");
    GuardedBuffer<KEL_ERROR_SIZE> errorText;
    unsigned long answer = kelModules::InstallPackageResult(missing.c_str(), true, errorText.get());
    EXPECT_TRUE(answer == ERROR_INSTALL_PACKAGE_OPEN_FAILED || answer == ERROR_FILE_NOT_FOUND)
        << answer;
    EXPECT_EQ(keltest::MsiFailureText(answer), errorText.get());
    EXPECT_TRUE(errorText.GuardIntact());
    char kept[KEL_ERROR_SIZE] = "kept";
    EXPECT_EQ(87u, kelModules::InstallPackageResult(NULL, true, kept));
    EXPECT_STREQ("kept", kept);
}

// A program's table of outcomes: the row's code without or with /MsiExitCodes, Windows
// Installer's answer where the row says so, and never a success for a failure's row.
TEST(ExitCodeFor, TakesTheRowOfTheOutcome)
{
    const ExitCodeRow rows[] = {{10, 0, 0}, {11, 0, 3010}, {12, 1, KEL_INSTALLER_CODE}};
    struct Case
    {
        int outcome;
        unsigned long answer;
        bool msiExitCodes;
        int code;
    } cases[] = {
        {10, 0, false, 0},      {10, 0, true, 0},         {11, 3010, false, 0},
        {11, 3010, true, 3010}, {12, 1625, false, 1},     {12, 1625, true, 1625},
        {12, 0, true, 1603},    {12, 3010, true, 1603},   {12, 1641, true, 1603},
        {13, 0, true, 1603},    {13, 0, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.outcome) + " " + std::to_string(c.answer) +
                     (c.msiExitCodes ? " /MsiExitCodes" : ""));
        EXPECT_EQ(c.code, kelModules::ExitCodeFor(rows, 3, c.outcome, c.answer, c.msiExitCodes));
    }
    EXPECT_EQ(1603, kelModules::ExitCodeFor(NULL, 3, 10, 0, true));
}
