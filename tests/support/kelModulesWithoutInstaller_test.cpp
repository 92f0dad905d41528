// Where Windows Installer cannot be had: this program's library takes Windows Installer's
// functions from a library that the system folder does not hold, by the same path that
// takes msi.dll, so every one of them answers its failure value. The harness itself
// still reaches Windows Installer, so that a product can be installed meanwhile.
#include "kelTest.h"

#include "kelModules.h"
#include "kelStrings.h"

#include <string.h>

#include <string>

using keltest::GuardedBuffer;

namespace
{
const char outOfReach[] =
    "MSI Error: The Windows Installer service could not be accessed. Contact your support "
    "personnel to verify that the Windows Installer service is properly registered.";
const char unknownCode[] = "{0A000000-0000-4000-8000-0000000000FF}";
} // namespace

// No product's state can be had, so no removal can be reported as done: an installed
// product and one that Windows Installer does not know alike give false with the reason,
// silent or not, and the installed product stays.
TEST(WithoutWindowsInstaller, RemoveProductFailsAndSaysWhy)
{
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    EXPECT_FALSE(kelModules::IsInstallerAvailable());
    EXPECT_FALSE(kelModules::IsProductInstalled(PKG_OTHER_CODE));
    const struct
    {
        const char* what;
        const char* code;
        bool silent;
    } cases[] = {
        {"an installed product, silent", PKG_OTHER_CODE, true},
        {"an installed product, not silent", PKG_OTHER_CODE, false},
        {"a code Windows Installer does not know", unknownCode, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GuardedBuffer<KEL_ERROR_SIZE> errorText;
        EXPECT_FALSE(kelModules::RemoveProduct(c.code, c.silent, errorText.get()));
        EXPECT_STREQ(outOfReach, errorText.get());
        EXPECT_TRUE(errorText.GuardIntact());
    }
    EXPECT_FALSE(kelModules::RemoveProduct(PKG_OTHER_CODE, true, NULL));
    EXPECT_TRUE(keltest::ProductInstalled(PKG_OTHER_CODE));
}

// The other Windows Installer operations fail as with the service out of reach, and
// report nothing of the installed product.
TEST(WithoutWindowsInstaller, TheOtherOperationsFailAsWithTheServiceOutOfReach)
{
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    std::string package = keltest::PackagePath(PKG_OTHER_FILE);
    GuardedBuffer<KEL_ERROR_SIZE> install;
    EXPECT_FALSE(kelModules::InstallPackage(package.c_str(), true, false, install.get()));
    EXPECT_STREQ(outOfReach, install.get());
    EXPECT_TRUE(install.GuardIntact());
    bool restartNeeded = true;
    GuardedBuffer<KEL_ERROR_SIZE> checked;
    EXPECT_FALSE(kelModules::InstallPackageCheckRestart(package.c_str(), restartNeeded,
                                                        checked.get()));
    EXPECT_FALSE(restartNeeded);
    EXPECT_STREQ(outOfReach, checked.get());
    EXPECT_STREQ("", kelModules::GetProductInfo(PKG_OTHER_CODE).VersionString);
    // Without Windows Installer no package opens and no product is related to its family.
    char value[KEL_TEXT_SIZE] = "stale";
    char error[KEL_ERROR_SIZE] = "stale";
    EXPECT_FALSE(kelModules::GetPackageProperty(package.c_str(), "ProductName", value, error));
    EXPECT_STREQ("", value);
    EXPECT_STREQ("MSI file not found, or invalid.", error);
    char table[KEL_NAME_TABLE_ENTRIES][KEL_SHORT_SIZE];
    memset(table, 's', sizeof table);
    EXPECT_EQ(0, kelModules::ListRelatedProducts(PKG_OTHER_UPGRADE_CODE, table));
    EXPECT_STREQ("", table[1]);
    EXPECT_TRUE(keltest::ProductInstalled(PKG_OTHER_CODE));
}
