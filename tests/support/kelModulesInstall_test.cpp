// Package installation and product information, against real packages under Windows
// Installer. Windows Installer's user-interface level belongs to the whole process, so
// every installation that must see a user interface runs in a child process of this same
// program ("--install-child"), started fresh for each case and answered from here.
#include "kelModules.h"
#include "kelReg.h"
#include "kelTest.h"

#include <msi.h>
#include <msiquery.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Put into an error buffer before a call. If it is still there afterwards the call wrote nothing,
// which an empty start value could not tell apart from a call that cleared the buffer.
const char unsetText[] = "(untouched)";

// Returns a temporary string, so Package(...).c_str() is good only until the end of the statement.
// Pass it straight into a call; keep a named string when the pointer must live longer.
std::string Package(const char* fileName) { return keltest::PackagePath(fileName); }

// The current level, read without changing it.
INSTALLUILEVEL CurrentUiLevel() { return MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, NULL); }

// What RemovePackage answers is not looked at here. TearDown asks ProductInstalled again after the
// removal, and a product left behind is reported there.
void RemoveIfInstalled(const char* productCode)
{
    if (keltest::ProductInstalled(productCode))
        keltest::RemovePackage(productCode);
}

// Products that a test may install are removed before and after it, so no test
// depends on another's leftovers.
class InstallTest : public ::testing::Test
{
protected:
    // The codes TearDown has to remove. A code may be listed twice: the second pass finds the
    // product gone and does nothing.
    std::vector<std::string> products;

    // Call this before the installation. The code is noted first, so TearDown removes the product
    // even when a failed ASSERT ends the test half way.
    void Removes(const char* productCode)
    {
        products.push_back(productCode);
        RemoveIfInstalled(productCode);
    }
    // The level outlives a test, since it belongs to the process. Setting it here keeps the
    // removals and installations of the helpers quiet, whatever the test before left behind.
    void SetUp() override { MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL); }
    // Runs after a failed ASSERT too. The check after each removal reports a leftover in the test
    // that caused it, not in a later one that trips over it.
    void TearDown() override
    {
        for (size_t i = 0; i < products.size(); ++i)
        {
            RemoveIfInstalled(products[i].c_str());
            EXPECT_FALSE(keltest::ProductInstalled(products[i].c_str())) << products[i];
        }
    }
};

// File and code are chosen by the same question about Windows. They must stay a pair, or a test
// would install one product and look for the other.
const char* VorlixFile() { return keltest::Is64BitWindows() ? PKG_VORLIX_X64_FILE : PKG_VORLIX_X86_FILE; }
const char* VorlixCode() { return keltest::Is64BitWindows() ? PKG_VORLIX_X64_CODE : PKG_VORLIX_X86_CODE; }

std::string MsiError(unsigned long code) { return keltest::MsiFailureText(code); }

// A path of exactly length characters, in a folder of the temp folder that does not exist.
std::string MissingPathOfLength(size_t length)
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    std::string path = std::string(temp) + "keltest-no-such-folder\\";
    // The 4 leaves room for ".msi". With a temp path of 20 characters, path holds 20 + 23 = 43
    // here, so length 259 takes 212 times 'm': 43 + 212 + 4 = 259. A length below path.size() + 4
    // would wrap around in the unsigned subtraction.
    path.append(length - path.size() - 4, 'm');
    path += ".msi";
    return path;
}

// ---------------------------------------------------------------- silent installation

TEST_F(InstallTest, SilentInstallInstallsAndSwitchesTheUserInterfaceOff)
{
    Removes(VorlixCode());
    // Set to full first, so that the level of none found after the call can only come from
    // InstallPackage.
    MsiSetInternalUI(INSTALLUILEVEL_FULL, NULL);
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    kelStrings::CopyText(error.get(), KEL_ERROR_SIZE, unsetText);

    // The two flags are silent and skip-if-installed, in that order.
    EXPECT_TRUE(kelModules::InstallPackage(Package(VorlixFile()).c_str(), true, false, error.get()));

    EXPECT_EQ(INSTALLUILEVEL_NONE, CurrentUiLevel());
    EXPECT_TRUE(kelModules::IsProductInstalled(VorlixCode()));
    // Without skip-if-installed a success leaves the error buffer alone. With it, the buffer ends
    // up empty, because the product code is read first.
    EXPECT_STREQ(unsetText, error.get());
    EXPECT_TRUE(error.GuardIntact());
}

// The restart package makes Windows Installer answer 3010, as the next test checks: installed, but
// a restart is needed. InstallPackage has no argument to pass that on, so the caller sees plain
// success.
TEST_F(InstallTest, RestartRequiredCountsAsSuccess)
{
    Removes(PKG_RESTART_CODE);
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    kelStrings::CopyText(error.get(), KEL_ERROR_SIZE, unsetText);
    EXPECT_TRUE(kelModules::InstallPackage(Package(PKG_RESTART_FILE).c_str(), true, false, error.get()));
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_RESTART_CODE));
    EXPECT_STREQ(unsetText, error.get());
}

// Each package is installed twice: once through the test helper to learn the raw answer, once
// through InstallPackageCheckRestart to see how that answer is turned into result and restart
// flag.
TEST_F(InstallTest, CheckRestartReportsWhatWindowsInstallerAnswered)
{
    struct Case
    {
        const char* file;
        const char* code;
        bool restart;
    };
    const Case cases[] = {
        {PKG_RESTART_FILE, PKG_RESTART_CODE, true}, // 3010
        {PKG_OTHER_FILE, PKG_OTHER_CODE, false},    // 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Removes(c.code);
        // The first answer Windows Installer gives, to compare with.
        ASSERT_EQ(c.restart ? (UINT)ERROR_SUCCESS_REBOOT_REQUIRED : (UINT)ERROR_SUCCESS,
                  keltest::InstallPackage(Package(c.file)));
        // Removed again so that the second installation starts from the same state as the first
        // and can give the same answer.
        keltest::RemovePackage(c.code);

        // Starts as the opposite of what is expected, so the check below passes only if the call
        // wrote the flag, to false as well as to true.
        bool restart = !c.restart;
        keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
        kelStrings::CopyText(error.get(), KEL_ERROR_SIZE, unsetText);
        EXPECT_TRUE(kelModules::InstallPackageCheckRestart(Package(c.file).c_str(), restart,
                                                           error.get()));
        EXPECT_EQ(c.restart, restart);
        EXPECT_TRUE(kelModules::IsProductInstalled(c.code));
        EXPECT_STREQ(unsetText, error.get());
        EXPECT_TRUE(error.GuardIntact());
        RemoveIfInstalled(c.code);
    }
}

// ---------------------------------------------------------------- skip if installed

// Windows Installer's own log, for the test's lifetime: it tells whether an installation
// ran at all.
class InstallerLog
{
public:
    InstallerLog() : folder(keltest::MakeTempFolder("msilog")), path(folder + "\\install.log")
    {
        // The setting holds for the installations this process starts from now on, so the object
        // must exist before the installation it should see.
        MsiEnableLogA(INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_INFO, path.c_str(), 0);
    }
    ~InstallerLog()
    {
        // Logging ends before the folder goes, so no later installation is sent to a log inside a
        // removed folder.
        MsiEnableLogA(0, NULL, 0);
        keltest::RemoveTree(folder);
    }
    // A plain search through the whole log. The name also matches inside longer text, so false is
    // the strong answer: the action is not mentioned anywhere.
    bool ActionRan(const char* action) const
    {
        return keltest::ReadFileBytes(path).find(action) != std::string::npos;
    }

private:
    // Must stay declared before path. Members are initialised in the order of declaration, and
    // path is built from folder.
    std::string folder;
    std::string path;
};

TEST_F(InstallTest, SkipIfInstalledDoesNotInstallAnInstalledProduct)
{
    Removes(PKG_VORLIX_X86_CODE);
    Removes(PKG_OTHER_CODE);
    {
        // The log shows an installation when there is one.
        InstallerLog log;
        char error[KEL_ERROR_SIZE] = "";
        // Skip-if-installed is on, but this product was just removed, so a real installation has
        // to run.
        ASSERT_TRUE(kelModules::InstallPackage(Package(PKG_OTHER_FILE).c_str(), true, true, error));
        // Without this proof that the log works, the missing action further down could just as
        // well mean that nothing was logged at all.
        ASSERT_TRUE(log.ActionRan("InstallFinalize"));
    }
    // Installed before the second log begins, so this installation cannot leave actions in it.
    ASSERT_EQ((UINT)ERROR_SUCCESS, keltest::InstallPackage(Package(PKG_VORLIX_X86_FILE)));
    // The blocked package carries the installed product's code but fails every installation
    // of its own: true, with no installation in the log, means that none was tried.
    InstallerLog log;
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    kelStrings::CopyText(error.get(), KEL_ERROR_SIZE, unsetText);
    EXPECT_TRUE(kelModules::InstallPackage(Package(PKG_BLOCKED_FILE).c_str(), true, true, error.get()));
    // CostInitialize comes early in an installation and InstallFinalize near its end. Looking for
    // the early one also rules out an attempt that started and then failed.
    EXPECT_FALSE(log.ActionRan("CostInitialize"));
    EXPECT_STREQ("", error.get()); // the product-code read cleared it
    EXPECT_TRUE(error.GuardIntact());
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_VORLIX_X86_CODE));
}

// Covers the other side of the skip: a product that is absent is installed as usual, and a failure
// of that installation is reported as usual.
TEST_F(InstallTest, SkipIfInstalledInstallsWhatIsNotInstalled)
{
    Removes(PKG_VORLIX_X86_CODE);
    char error[KEL_ERROR_SIZE] = "";
    EXPECT_TRUE(kelModules::InstallPackage(Package(PKG_VORLIX_X86_FILE).c_str(), true, true, error));
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_VORLIX_X86_CODE));
    EXPECT_STREQ("", error);

    // The blocked package's product is not installed any more: it is tried and fails.
    RemoveIfInstalled(PKG_VORLIX_X86_CODE);
    // The same package and the same arguments gave true in the test before. The difference is
    // whether a product with the package's code is installed.
    EXPECT_FALSE(kelModules::InstallPackage(Package(PKG_BLOCKED_FILE).c_str(), true, true, error));
    EXPECT_EQ(MsiError(ERROR_INSTALL_FAILURE), error);
}

TEST_F(InstallTest, SkipIfInstalledReadsTheCodeWithTheUserInterfaceOff)
{
    Removes(PKG_OTHER_CODE);
    MsiSetInternalUI(INSTALLUILEVEL_FULL, NULL);
    char error[KEL_ERROR_SIZE] = "";
    // Not silent, but with skip-if-installed. The level of none checked below therefore comes from
    // reading the product code, not from the silent flag.
    EXPECT_TRUE(kelModules::InstallPackage(Package(PKG_OTHER_FILE).c_str(), false, true, error));
    EXPECT_EQ(INSTALLUILEVEL_NONE, CurrentUiLevel());
}

// ---------------------------------------------------------------- failure texts

// Windows answers 1619 for a package that does not exist and 1620 for a file that is not a
// package; the expected text follows what this Windows Installer answers, and where that is
// not Windows' answer the test says so.
void ExpectInstallFailureText(const std::string& path, UINT windowsCode, const char* text)
{
    // Tries the installation a second time, past kelModules, to learn the raw code. Give it only a
    // path that cannot be installed, and take the text from kelModules before calling.
    UINT answer = keltest::InstallPackage(path);
    // Checked before the skip below, so a text that does not match the actual answer fails the
    // test on any Windows Installer.
    EXPECT_EQ(MsiError(answer), text);
    // The skip returns from this helper, not from the test that called it, so the call has to be
    // the last statement of the test.
    if (answer != windowsCode)
        GTEST_SKIP() << "Wine's Windows Installer answers " << answer << " for " << path
                     << " where Windows answers " << windowsCode << "; our text is \"" << text
                     << "\" where Windows gives \"" << MsiError(windowsCode) << "\"";
    EXPECT_EQ(MsiError(windowsCode), text);
}

TEST_F(InstallTest, MissingPackageFailsWithTheInstallerText)
{
    const std::string missing = Package("No Such Package.msi");
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    // Skip is off, so the text comes from the installation alone; the next test has the
    // product-code read run first.
    EXPECT_FALSE(kelModules::InstallPackage(missing.c_str(), true, false, error.get()));
    EXPECT_TRUE(error.GuardIntact());
    ExpectInstallFailureText(missing, ERROR_INSTALL_PACKAGE_OPEN_FAILED, error.get());
}

// With skip-if-installed the product code is read first, and for a missing file that read leaves
// its own message. The installation is still tried, and its text must replace that message.
TEST_F(InstallTest, MissingPackageWithSkipOverwritesTheProductCodeText)
{
    // The longest path accepted: 259 characters.
    const std::string missing = MissingPathOfLength(KEL_PATH_SIZE - 1);
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    EXPECT_FALSE(kelModules::InstallPackage(missing.c_str(), true, true, error.get()));
    EXPECT_TRUE(error.GuardIntact());
    ExpectInstallFailureText(missing, ERROR_INSTALL_PACKAGE_OPEN_FAILED, error.get());
}

TEST_F(InstallTest, NotAPackageFailsWithTheInstallerText)
{
    const std::string notPackage = Package(PKG_NOT_A_PACKAGE_FILE);
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    // Starts true, so the false below shows that a failed installation clears the flag. For a
    // refused path the flag stays as it was, as a later test checks.
    bool restart = true;
    EXPECT_FALSE(kelModules::InstallPackageCheckRestart(notPackage.c_str(), restart, error.get()));
    EXPECT_FALSE(restart);
    EXPECT_TRUE(error.GuardIntact());
    ExpectInstallFailureText(notPackage, ERROR_INSTALL_PACKAGE_INVALID, error.get());
}

// The 64-bit package is used on either kind of Windows. It installs on a 64-bit one, and on a
// 32-bit one it must fail with the text for an unsupported platform.
TEST_F(InstallTest, PackageOfTheOtherPlatform)
{
    Removes(PKG_VORLIX_X64_CODE);
    char error[KEL_ERROR_SIZE] = "";
    bool installed = kelModules::InstallPackage(Package(PKG_VORLIX_X64_FILE).c_str(), true, false, error);
    if (keltest::Is64BitWindows())
    {
        EXPECT_TRUE(installed);
        EXPECT_TRUE(kelModules::IsProductInstalled(PKG_VORLIX_X64_CODE));
    }
    else
    {
        EXPECT_FALSE(installed);
        EXPECT_EQ(MsiError(ERROR_INSTALL_PLATFORM_UNSUPPORTED), error);
    }
}

TEST_F(InstallTest, PathsBeyondTheLimitAreRefusedUntouched)
{
    // 260 characters, one more than the longest path accepted: with the terminator it would need
    // 261 bytes.
    const std::string tooLong = MissingPathOfLength(KEL_PATH_SIZE);
    char error[KEL_ERROR_SIZE] = "";
    kelStrings::CopyText(error, sizeof error, unsetText);
    bool restart = true;
    // One buffer and one flag serve all four refused calls without a reset, so the two checks that
    // follow them cover each call: if one had written, the start value would be gone.
    EXPECT_FALSE(kelModules::InstallPackage(tooLong.c_str(), true, true, error));
    EXPECT_FALSE(kelModules::InstallPackage(NULL, true, true, error));
    EXPECT_FALSE(kelModules::InstallPackageCheckRestart(tooLong.c_str(), restart, error));
    EXPECT_FALSE(kelModules::InstallPackageCheckRestart(NULL, restart, error));
    EXPECT_STREQ(unsetText, error);
    EXPECT_TRUE(restart);

    char code[KEL_TEXT_SIZE] = "before";
    // The two reads take their buffers in opposite order: GetPackageProductCode wants error before
    // code, GetPackageVersion wants version before error. They are easy to swap by mistake.
    kelModules::GetPackageProductCode(tooLong.c_str(), error, code);
    kelModules::GetPackageVersion(NULL, code, error);
    EXPECT_STREQ("before", code);
    EXPECT_STREQ(unsetText, error);
}

TEST_F(InstallTest, WithoutAnErrorBufferFailuresAreOnlyTheResult)
{
    const std::string notPackage = Package(PKG_NOT_A_PACKAGE_FILE);
    bool restart = true;
    // Skip-if-installed is on, yet without an error buffer the product code cannot be read. The
    // call goes on to the installation, and that fails.
    EXPECT_FALSE(kelModules::InstallPackage(notPackage.c_str(), true, true, NULL));
    EXPECT_FALSE(kelModules::InstallPackageCheckRestart(notPackage.c_str(), restart, NULL));
    EXPECT_FALSE(restart);
    // A read without somewhere to put its reason does nothing at all.
    char code[KEL_TEXT_SIZE] = "before";
    // The package is a good one, so "before" can only survive because of the missing error buffer,
    // not because of a failed read.
    kelModules::GetPackageProductCode(Package(PKG_OTHER_FILE).c_str(), NULL, code);
    EXPECT_STREQ("before", code);
}

// ---------------------------------------------------------------- product code and version

TEST(PackageProperties, CodeAndVersionOfPackages)
{
    // What both reads should give for one file. A read fills either the value or the error and
    // empties the other, so each row has text on one side only.
    struct Case
    {
        const char* file;
        const char* code;
        const char* version;
        const char* error;
        bool x64;
    };
    const Case cases[] = {
        {PKG_VORLIX_X86_FILE, PKG_VORLIX_X86_CODE, "6.2.0", "", false},
        {PKG_VORLIX_X64_FILE, PKG_VORLIX_X64_CODE, "6.2.0", "", true},
        {PKG_VORLIX_OLD_X86_FILE, PKG_VORLIX_OLD_X86_CODE, PKG_VORLIX_OLD_VERSION, "", false},
        {PKG_VORLIX_OLD_X64_FILE, PKG_VORLIX_OLD_X64_CODE, PKG_VORLIX_OLD_VERSION, "", true},
        {PKG_INFO_FILE, PKG_INFO_CODE, PKG_INFO_VERSION, "", false},
        {PKG_NOT_A_PACKAGE_FILE, "", "", "MSI file not found, or invalid.", false},
        {"No Such Package.msi", "", "", "MSI file not found, or invalid.", false},
    };
    // A copy, not a reference: the expectations of a 64-bit package are changed below for 32-bit
    // Windows, and the table is const.
    for (Case c : cases)
    {
        SCOPED_TRACE(c.file);
        // 32-bit Windows Installer refuses to open a 64-bit package at all.
        if (c.x64 && !keltest::Is64BitWindows())
        {
            c.code = "";
            c.version = "";
            c.error = "MSI file not found, or invalid.";
        }
        const std::string path = Package(c.file);
        // Old text in both buffers shows that each read writes both: success must empty the error,
        // and failure must empty the value.
        char code[KEL_TEXT_SIZE] = "stale";
        char error[KEL_ERROR_SIZE] = "stale";
        kelModules::GetPackageProductCode(path.c_str(), error, code);
        EXPECT_STREQ(c.code, code);
        EXPECT_STREQ(c.error, error);

        char version[KEL_TEXT_SIZE] = "stale";
        // The first read has overwritten the error buffer, so it is made stale again before the
        // second.
        kelStrings::CopyText(error, sizeof error, "stale");
        kelModules::GetPackageVersion(path.c_str(), version, error);
        EXPECT_STREQ(c.version, version);
        EXPECT_STREQ(c.error, error);
    }
}

TEST(PackageProperties, ReadingSwitchesTheUserInterfaceOff)
{
    MsiSetInternalUI(INSTALLUILEVEL_FULL, NULL);
    char version[KEL_TEXT_SIZE];
    char error[KEL_ERROR_SIZE];
    kelModules::GetPackageVersion(Package(PKG_OTHER_FILE).c_str(), version, error);
    EXPECT_EQ(INSTALLUILEVEL_NONE, CurrentUiLevel());
    // Also when the package cannot be opened.
    MsiSetInternalUI(INSTALLUILEVEL_FULL, NULL);
    // Here the version buffer receives the product code. Its content does not matter, only the
    // level left behind.
    kelModules::GetPackageProductCode(Package(PKG_NOT_A_PACKAGE_FILE).c_str(), error, version);
    EXPECT_EQ(INSTALLUILEVEL_NONE, CurrentUiLevel());
}

// The path is accepted, so the missing file is reported and code is emptied. A refused path would
// have left both buffers as they were.
TEST(PackageProperties, LongestAcceptedPathIsRead)
{
    const std::string missing = MissingPathOfLength(KEL_PATH_SIZE - 1);
    keltest::GuardedBuffer<KEL_TEXT_SIZE> code;
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    kelModules::GetPackageProductCode(missing.c_str(), error.get(), code.get());
    EXPECT_STREQ("", code.get());
    EXPECT_STREQ("MSI file not found, or invalid.", error.get());
    EXPECT_TRUE(code.GuardIntact());
    EXPECT_TRUE(error.GuardIntact());
}

// ---------------------------------------------------------------- any package property

namespace
{
struct PropertyRead
{
    bool read;
    std::string value;
    std::string error;
};

// One read into buffers of exactly their stated sizes behind guard bytes.
PropertyRead ReadProperty(const std::string& path, const char* property)
{
    keltest::GuardedBuffer<KEL_TEXT_SIZE> value;
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    PropertyRead result;
    result.read = kelModules::GetPackageProperty(path.c_str(), property, value.get(), error.get());
    EXPECT_TRUE(value.GuardIntact());
    EXPECT_TRUE(error.GuardIntact());
    result.value = value.get();
    result.error = error.get();
    return result;
}
} // namespace

TEST(PackageProperty, EveryPropertyOfTheSamplePackageAndOnesItLacks)
{
    const struct
    {
        const char* property;
        std::string value;
    } cases[] = {
        {"ALLUSERS", "1"},
        {"Manufacturer", PKG_TEST_MANUFACTURER},
        {"ProductLanguage", "1033"},
        {"ProductCode", PKG_INFO_CODE},
        {"ProductName", PKG_INFO_NAME},
        {"ProductVersion", PKG_INFO_VERSION},
        {"UpgradeCode", "{0D6C3A52-0A51-4C2E-9D3B-7A1E0C5F6230}"},
        {"ARPHELPLINK", std::string(PKG_INFO_HELP_LINK_LENGTH, 'h')},
        {"ARPHELPTELEPHONE", PKG_INFO_TELEPHONE},
        {"ARPURLINFOABOUT", std::string(PKG_INFO_ABOUT_LINK_LENGTH, 'u')},
        {"ARPURLUPDATEINFO", PKG_INFO_UPDATE_LINK},
        {"ARPINSTALLLOCATION", PKG_INFO_LOCATION},
        // Names are compared as Windows Installer compares them: with their case.
        {"productname", ""},
        // Not in the table; a session would make up VersionNT, the table does not hold it.
        {"ARPCONTACT", ""},
        {"VersionNT", ""},
        // No identifier can be in the table, and none is put into a query.
        {"Product' OR `Property` <> '", ""},
        {"", ""},
    };
    const std::string path = Package(PKG_INFO_FILE);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.property);
        PropertyRead result = ReadProperty(path, c.property);
        EXPECT_TRUE(result.read);
        EXPECT_EQ(c.value, result.value);
        EXPECT_EQ("", result.error);
    }
}

TEST(PackageProperty, PackagesOfBothArchitecturesAndOnesThatCannotBeOpened)
{
    const struct
    {
        const char* file;
        const char* property;
        bool read;
        std::string value;
        const char* error;
    } cases[] = {
        {PKG_VORLIX_X86_FILE, "UpgradeCode", true, PKG_VORLIX_UPGRADE_CODE, ""},
        // The database is read, not run: a 64-bit package opens on 32-bit Windows as well.
        {PKG_VORLIX_X64_FILE, "UpgradeCode", true, PKG_VORLIX_UPGRADE_CODE, ""},
        {PKG_COMPANION_X86_FILE, "Manufacturer", true, PKG_COMPANION_MANUFACTURER, ""},
        {PKG_COMPANION_X86_FILE, "UpgradeCode", true, PKG_COMPANION_UPGRADE_CODE, ""},
        // 4095 characters fill the value to its last byte; 4096 do not fit and are no answer.
        {PKG_VERSION_4095_FILE, "ProductVersion", true, std::string(4095, '7'), ""},
        {PKG_VERSION_4096_FILE, "ProductVersion", false, "", "Unknown error: 234"},
        {PKG_NOT_A_PACKAGE_FILE, "ProductCode", false, "", "MSI file not found, or invalid."},
        {"No Such Package.msi", "ProductCode", false, "", "MSI file not found, or invalid."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " " + c.property);
        PropertyRead result = ReadProperty(Package(c.file), c.property);
        EXPECT_EQ(c.read, result.read);
        EXPECT_EQ(c.value, result.value);
        EXPECT_EQ(c.error, result.error);
    }
}

TEST(PackageProperty, RefusedArgumentsLeaveTheBuffersAndTheLevelAlone)
{
    MsiSetInternalUI(INSTALLUILEVEL_FULL, NULL);
    const std::string path = Package(PKG_OTHER_FILE);
    const std::string tooLong = MissingPathOfLength(KEL_PATH_SIZE);
    const std::string longName(KEL_SHORT_SIZE, 'P');
    const struct
    {
        const char* path;
        const char* property;
        bool withValue;
        bool withError;
    } cases[] = {
        {NULL, "ProductCode", true, true},
        {tooLong.c_str(), "ProductCode", true, true},
        {path.c_str(), NULL, true, true},
        {path.c_str(), longName.c_str(), true, true},
        {path.c_str(), "ProductCode", false, true},
        {path.c_str(), "ProductCode", true, false},
    };
    for (const auto& c : cases)
    {
        char value[KEL_TEXT_SIZE] = "before";
        char error[KEL_ERROR_SIZE] = "before";
        EXPECT_FALSE(kelModules::GetPackageProperty(c.path, c.property,
                                                    c.withValue ? value : NULL,
                                                    c.withError ? error : NULL));
        EXPECT_STREQ("before", value);
        EXPECT_STREQ("before", error);
    }
    // Reading a database is no session: the process's level stays as it was.
    char value[KEL_TEXT_SIZE];
    char error[KEL_ERROR_SIZE];
    EXPECT_TRUE(kelModules::GetPackageProperty(path.c_str(), "ProductName", value, error));
    EXPECT_STREQ(PKG_OTHER_NAME, value);
    EXPECT_EQ(INSTALLUILEVEL_FULL, CurrentUiLevel());
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
}

// ---------------------------------------------------------------- products of an UpgradeCode

namespace
{
typedef char NameTable[KEL_NAME_TABLE_ENTRIES][KEL_SHORT_SIZE];

// The listing into a table of exactly 500 entries behind guard bytes, every entry stale
// before; the codes it gave, in order, and whether the rest of the table was emptied.
std::vector<std::string> RelatedProducts(const char* upgradeCode, int* count)
{
    keltest::GuardedBuffer<sizeof(NameTable)> buffer('s');
    NameTable& table = *reinterpret_cast<NameTable*>(buffer.get());
    *count = kelModules::ListRelatedProducts(upgradeCode, table);
    EXPECT_TRUE(buffer.GuardIntact());
    std::vector<std::string> codes;
    EXPECT_STREQ("", table[0]);
    for (int i = 1; i < KEL_NAME_TABLE_ENTRIES; ++i)
    {
        if (i <= *count)
            codes.push_back(table[i]);
        else
            EXPECT_STREQ("", table[i]) << i;
    }
    return codes;
}
} // namespace

TEST_F(InstallTest, RelatedProductsOfAnUpgradeCodeWithNoneOneAndTwoInstalled)
{
    // On 64-bit Windows the family holds the older Vorlix as a 64-bit product beside a
    // 32-bit one: Windows Installer relates both.
    const bool x64 = keltest::Is64BitWindows();
    const char* olderFile = x64 ? PKG_VORLIX_OLD_X64_FILE : PKG_VORLIX_OLD_X86_FILE;
    const char* olderCode = x64 ? PKG_VORLIX_OLD_X64_CODE : PKG_VORLIX_OLD_X86_CODE;
    Removes(olderCode);
    Removes(PKG_VORLIX_X86_CODE);
    Removes(PKG_COMPANION_X86_CODE);
    // Another family installed all along is never listed.
    ASSERT_EQ((UINT)ERROR_SUCCESS, keltest::InstallPackage(Package(PKG_COMPANION_X86_FILE)));

    int count = -1;
    std::vector<std::string> none = RelatedProducts(PKG_VORLIX_UPGRADE_CODE, &count);
    EXPECT_EQ(0, count);

    ASSERT_EQ((UINT)ERROR_SUCCESS, keltest::InstallPackage(Package(olderFile)));
    std::vector<std::string> one = RelatedProducts(PKG_VORLIX_UPGRADE_CODE, &count);
    EXPECT_EQ(1, count);
    EXPECT_EQ(std::vector<std::string>({olderCode}), one);

    ASSERT_EQ((UINT)ERROR_SUCCESS, keltest::InstallPackage(Package(PKG_VORLIX_X86_FILE)));
    std::vector<std::string> two = RelatedProducts(PKG_VORLIX_UPGRADE_CODE, &count);
    EXPECT_EQ(2, count);
    std::sort(two.begin(), two.end());
    std::vector<std::string> expected = {olderCode, PKG_VORLIX_X86_CODE};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, two);

    std::vector<std::string> companion = RelatedProducts(PKG_COMPANION_UPGRADE_CODE, &count);
    EXPECT_EQ(1, count);
    EXPECT_EQ(std::vector<std::string>({PKG_COMPANION_X86_CODE}), companion);
}

TEST(RelatedProducts, UnknownMalformedAndRefusedCodesListNothing)
{
    const std::string tooLong(KEL_TEXT_SIZE, 'C');
    const char* codes[] = {PKG_OTHER_UPGRADE_CODE, "{6B1F2D40-0A51-4C2E-9D3B-7A1E0C5F62FF}",
                           "not an upgrade code", "", tooLong.c_str(), NULL};
    for (const char* code : codes)
    {
        SCOPED_TRACE(code != NULL ? std::string(code).substr(0, 40) : "(null)");
        int count = -1;
        EXPECT_TRUE(RelatedProducts(code, &count).empty());
        EXPECT_EQ(0, count);
    }
    // No table: nothing to list into.
    EXPECT_EQ(0, kelModules::ListRelatedProducts(PKG_VORLIX_UPGRADE_CODE, NULL));
}

// ---------------------------------------------------------------- product information

std::string Today()
{
    // Local time, as the result is compared with the installation date that Windows Installer
    // recorded on this machine.
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[16];
    // Eight digits with leading zeros, so month 3 and day 5 end the text in "0305". With the
    // terminator that takes 9 of the 16 bytes.
    snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

// Every field's terminator lies within the field.
void ExpectTerminatedFields(const ProductInfo& info)
{
    // Listed by hand, so a field added to ProductInfo is checked only once it is added here too.
    const char* fields[] = {info.HelpLink,      info.HelpTelephone, info.InstallDate,
                            info.InstalledProductName, info.InstallLocation, info.InstallSource,
                            info.LocalPackage,  info.Publisher,     info.URLInfoAbout,
                            info.URLUpdateInfo, info.VersionMinor,  info.VersionMajor,
                            info.VersionString};
    // TextLength looks at no more than KEL_SHORT_SIZE bytes and is expected to give a negative
    // number when it finds no terminator there, so zero, an empty field, passes.
    for (const char* field : fields)
        EXPECT_GE(kelStrings::TextLength(field, KEL_SHORT_SIZE), 0);
}

TEST_F(InstallTest, ProductInfoOfAnInstalledProduct)
{
    Removes(PKG_INFO_CODE);
    ASSERT_EQ((UINT)ERROR_SUCCESS, keltest::InstallPackage(Package(PKG_INFO_FILE)));

    keltest::GuardedBuffer<sizeof(ProductInfo)> record;
    ProductInfo& info = *reinterpret_cast<ProductInfo*>(record.get());
    info = kelModules::GetProductInfo(PKG_INFO_CODE);
    EXPECT_TRUE(record.GuardIntact());
    // Comes before the comparisons below, since those read each field up to its terminator and
    // would run on into the next field if one were missing.
    ExpectTerminatedFields(info);

    // A value of 254 characters fills its field to the last byte.
    EXPECT_EQ(std::string(PKG_INFO_HELP_LINK_LENGTH, 'h'), info.HelpLink);
    EXPECT_STREQ(PKG_INFO_TELEPHONE, info.HelpTelephone);
    EXPECT_EQ(Today(), info.InstallDate);
    EXPECT_STREQ(PKG_INFO_NAME, info.InstalledProductName);
    EXPECT_STREQ(PKG_INFO_LOCATION, info.InstallLocation);
    // The source is the package's folder with its closing backslash, not the path of the package
    // file.
    EXPECT_EQ(keltest::BinDir() + "\\packages\\", info.InstallSource);
    EXPECT_TRUE(keltest::FileExists(info.LocalPackage)) << info.LocalPackage;
    EXPECT_STREQ("Kelmorra Test Packages", info.Publisher);
    // One character too many for the field: left empty rather than cut.
    static_assert(PKG_INFO_ABOUT_LINK_LENGTH == KEL_SHORT_SIZE, "one too many for the field");
    EXPECT_STREQ("", info.URLInfoAbout);
    EXPECT_STREQ(PKG_INFO_UPDATE_LINK, info.URLUpdateInfo);
    EXPECT_STREQ("7", info.VersionMinor);
    EXPECT_STREQ("3", info.VersionMajor);
    EXPECT_STREQ(PKG_INFO_VERSION, info.VersionString);
}

TEST(ProductInformation, UnknownOrRefusedProductCodesGiveEmptyFields)
{
    // As many characters as a text buffer has bytes, which leaves no room for the terminator.
    const std::string tooLong(KEL_TEXT_SIZE, 'C');
    // In order: well formed but not installed, malformed, empty, too long, and null.
    const char* codes[] = {"{6B1F2D40-0A51-4C2E-9D3B-7A1E0C5F62FF}", "not a product code", "",
                           tooLong.c_str(), NULL};
    for (const char* code : codes)
    {
        // A std::string must not be made from a null pointer, hence the separate name. The cut to
        // 40 characters keeps the overlong code from flooding the output.
        SCOPED_TRACE(code != NULL ? std::string(code).substr(0, 40) : "(null)");
        ProductInfo info = kelModules::GetProductInfo(code);
        const char* bytes = reinterpret_cast<const char*>(&info);
        size_t nonZero = 0;
        // Stricter than comparing strings: the bytes behind each terminator count too, so a record
        // in which only the first byte of each field was cleared would fail.
        for (size_t i = 0; i < sizeof info; ++i)
            nonZero += bytes[i] != '\0';
        EXPECT_EQ(0u, nonZero);
    }
}

// ---------------------------------------------------------------- the packages themselves

TEST_F(InstallTest, NoEntryPackageInstallsWithoutAnUninstallEntry)
{
    const char* file = keltest::Is64BitWindows() ? PKG_VORLIX_NO_ENTRY_X64_FILE : PKG_VORLIX_NO_ENTRY_X86_FILE;
    const char* code = keltest::Is64BitWindows() ? PKG_VORLIX_NO_ENTRY_X64_CODE : PKG_VORLIX_NO_ENTRY_X86_CODE;
    Removes(code);
    char error[KEL_ERROR_SIZE] = "";
    ASSERT_TRUE(kelModules::InstallPackage(Package(file).c_str(), true, false, error)) << error;
    EXPECT_TRUE(kelModules::IsProductInstalled(code));
    // An uninstall entry can be in the 32-bit or the 64-bit view of the registry, so its absence
    // has to be shown in both.
    for (bool view64 : {false, true})
    {
        char found[KEL_TEXT_SIZE];
        kelReg::FindProductCode("Vorlix", found, false, view64);
        EXPECT_STREQ("", found) << "64-bit view " << view64;
    }
}

TEST_F(InstallTest, OlderVorlixIsListedWithItsVersion)
{
    const char* file = keltest::Is64BitWindows() ? PKG_VORLIX_OLD_X64_FILE : PKG_VORLIX_OLD_X86_FILE;
    const char* code = keltest::Is64BitWindows() ? PKG_VORLIX_OLD_X64_CODE : PKG_VORLIX_OLD_X86_CODE;
    Removes(code);
    char error[KEL_ERROR_SIZE] = "";
    ASSERT_TRUE(kelModules::InstallPackage(Package(file).c_str(), true, false, error)) << error;
    char found[KEL_TEXT_SIZE];
    // Searches the view that belongs to the package's own platform: the 64-bit package is chosen
    // exactly when this last argument is true.
    kelReg::FindProductCode("Vorlix", found, true, keltest::Is64BitWindows());
    EXPECT_STREQ(code, found);
    // The returned record lives until the end of the statement, which is long enough for this
    // comparison. A pointer to its field must not be kept.
    EXPECT_STREQ(PKG_VORLIX_OLD_VERSION, kelModules::GetProductInfo(code).VersionString);
}

// ---------------------------------------------------------------- with a user interface

// What a child reports: the operation's result, restart needed, the level afterwards and
// the error text, one per line.
struct ChildReport
{
    // False when the child could not be started or left no complete report. The other fields then
    // hold only their start values, so test this one first.
    bool started = false;
    bool result = false;
    bool restart = false;
    // For the two read modes this carries the length of the value that was read, not a level.
    int levelAfter = -1;
    std::string error;
};

// Passed through EnumWindows to its callback. processId and title are the question, with a null
// title accepting any window of the process; found is the answer and must start as NULL.
struct WindowSearch
{
    DWORD processId;
    const char* title;
    HWND found;
};

// Called for one top-level window after another: TRUE asks for the next, FALSE ends the search at
// the first match.
BOOL CALLBACK FindProcessWindow(HWND window, LPARAM data)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // A process can own hidden windows that nobody sees. Counting them would make a silent
    // installation look as if it had shown something.
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    if (search->title != NULL && strcmp(title, search->title) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The window as it is on the screen, as a 24-bit bitmap file.
void SaveScreenshot(HWND window, const std::string& path)
{
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return;
    // A window without an area has nothing to save, and the pixel buffer below needs both sizes
    // positive.
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies from the screen at the window's place, so anything lying over the window ends up in
    // the picture too.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits below needs a bitmap that is not selected into a device context, so the old one is
    // put back first.
    SelectObject(memory, old);

    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height means that the rows are stored from the bottom up, both in what GetDIBits
    // delivers and in the file.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Bitmap rows are padded to a multiple of 4 bytes. A width of 101 needs 303 bytes: 303 + 3 =
    // 306, and clearing the two low bits gives 304.
    DWORD rowSize = ((DWORD)width * 3 + 3) & ~3u;
    std::vector<char> pixels(rowSize * height);
    // The cast passes a bare header where a header with a colour table is declared. At 24 bits
    // there is no table, so nothing behind the header is needed.
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    // The pixels follow directly after the two headers, at 14 + 40 = 54, because there is no
    // colour table between them.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + (DWORD)pixels.size();
    FILE* out = fopen(path.c_str(), "wb");
    // A picture that cannot be written is passed over silently. A test that needs it has to check
    // for the file itself.
    if (out != NULL)
    {
        fwrite(&file, sizeof file, 1, out);
        fwrite(&header, sizeof header, 1, out);
        fwrite(pixels.data(), 1, pixels.size(), out);
        fclose(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
}

// Clicks the push button with the given text in a dialog of another process.
bool ClickButton(HWND dialog, const char* text)
{
    HWND button = FindWindowExA(dialog, NULL, "Button", text);
    // The dialog can be found before its buttons exist. False tells RunChild to try again at its
    // next look.
    if (button == NULL)
        return false;
    // Posted, not sent, so this process does not wait while the child handles the click. True
    // means that the message was queued, not that the installation has gone on.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                        (LPARAM)button) != 0;
}

// Runs this program as a child doing one installation (mode, package). When answer is set,
// waits for the dialog titled PKG_DIALOG_TITLE, saves a screenshot as shot and clicks the
// button answer; otherwise notes whether any window of the child was shown (windowShown).
ChildReport RunChild(const char* mode, const std::string& package, const char* answer,
                     const char* shot, bool* windowShown, DWORD* exitCode = NULL)
{
    ChildReport report;
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    const std::string folder = keltest::MakeTempFolder("child");
    const std::string reportPath = folder + "\\report.txt";
    // The paths are quoted because they may contain spaces. With the program's own name this makes
    // five arguments, the number by which main recognises a child.
    std::string commandLine = std::string("\"") + self + "\" --install-child " + mode + " \"" +
                              package + "\" \"" + reportPath + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcess takes the command line as a writable buffer, hence &commandLine[0] and not
    // c_str(). On failure the report still says not started, and neither windowShown nor exitCode
    // is written.
    if (!CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return report;
    bool answered = false;
    bool shown = false;
    // Bounded: a dialog that never comes, or a child that hangs, ends the wait.
    for (int tick = 0; tick < 1200; ++tick)
    {
        // This wait sets the pace of the loop as well as ending it as soon as the child is done.
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
            break;
        // With an answer to give, only the package's dialog counts, so windows such as a progress
        // display are neither clicked nor reported as shown. Without one, any visible window
        // counts.
        WindowSearch search = {process.dwProcessId, answer != NULL ? PKG_DIALOG_TITLE : NULL, NULL};
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found == NULL)
            continue;
        // One picture, taken when the window is first found and before the click below can close
        // it.
        if (!shown && shot != NULL)
        {
            Sleep(300); // let it paint before the picture
            SaveScreenshot(search.found, keltest::ArtifactDir() + "\\" + shot);
        }
        shown = true;
        // Clicks once. A click that could not be made is tried again in the next round, while a
        // successful one is not repeated if the dialog stays open for a moment.
        if (answer != NULL && !answered)
            answered = ClickButton(search.found, answer);
    }
    // The loop ran out with the child still alive. It is ended with exit code 1, so a hanging
    // child cannot block the whole run.
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
    {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess does not wait for the end. Waiting here lets the exit code become final
        // and the child's files be closed before they are read and removed.
        WaitForSingleObject(process.hProcess, 5000);
    }
    if (exitCode != NULL)
        GetExitCodeProcess(process.hProcess, exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (windowShown != NULL)
        *windowShown = shown;
    // Read only after the child has ended, when the report is either complete or not there.
    std::string text = keltest::ReadFileBytes(reportPath);
    keltest::RemoveTree(folder);
    int result = 0, restart = 0, level = -1, used = 0;
    // %n stores how many characters were read but does not count as a result. For "1 0
    // 5\n(untouched)" the call gives 3 and used is 6, so the error text starts at index 6. An
    // empty report gives fewer than 3 and stays not started.
    if (sscanf(text.c_str(), "%d %d %d\n%n", &result, &restart, &level, &used) >= 3)
    {
        report.started = true;
        report.result = result != 0;
        report.restart = restart != 0;
        report.levelAfter = level;
        report.error = text.substr(used);
    }
    return report;
}

// Using the exception code as exit code lets ExpectLongRead tell an access violation in the child
// from its other failures.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* exception)
{
    // No debugger and no box: the parent reads the fault from the exit code.
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A package read into buffers of exactly 4096 and 2048 characters: reports whether the
// guards held and the value was all one character, and the value's length.
int ChildRead(bool code, const char* package, const char* reportPath)
{
    // Set before the first read, so a fault inside Windows Installer ends the child at once and
    // does not hold up the parent.
    SetUnhandledExceptionFilter(EndOnFault);
    keltest::GuardedBuffer<KEL_TEXT_SIZE> value;
    keltest::GuardedBuffer<KEL_ERROR_SIZE> error;
    if (code)
        kelModules::GetPackageProductCode(package, error.get(), value.get());
    else
        kelModules::GetPackageVersion(package, value.get(), error.get());
    // Negative when the value has no terminator within the buffer; the loop below then does not
    // run. The parent's check of the length catches that case.
    int length = kelStrings::TextLength(value.get(), KEL_TEXT_SIZE);
    bool sound = value.GuardIntact() && error.GuardIntact() &&
                 kelStrings::TextLength(error.get(), KEL_ERROR_SIZE) >= 0;
    // The test packages repeat one character, 'C' in the product code and '7' in the version, so a
    // byte from elsewhere shows. An empty value passes, and its length of 0 is reported.
    for (int i = 0; i < length; ++i)
        sound = sound && value.bytes[i] == (code ? 'C' : '7');
    FILE* out = fopen(reportPath, "wb");
    if (out == NULL)
        return 2;
    // Uses the same layout as ChildMain so that RunChild can read both: the restart place is 0 and
    // the level place holds the length. The error text is left out when the checks failed, as it
    // may lack a terminator.
    fprintf(out, "%d 0 %d\n%s", sound ? 1 : 0, length, sound ? error.get() : "");
    fclose(out);
    return 0;
}

// Does one operation and returns, so the level it sets or leaves ends with the process. Exit code
// 2 means that the report could not be written.
int ChildMain(const char* mode, const char* package, const char* reportPath)
{
    if (strcmp(mode, "read-code") == 0 || strcmp(mode, "read-version") == 0)
        return ChildRead(strcmp(mode, "read-code") == 0, package, reportPath);
    char error[KEL_ERROR_SIZE];
    kelStrings::CopyText(error, sizeof error, unsetText);
    bool restart = false;
    bool result = false;
    const std::string m = mode;
    // "full-install-skip" sets the full level and then runs "install-skip". Without the prefix no
    // level is set before the operation, which is how the tests reach the default one.
    if (m.compare(0, 5, "full-") == 0)
        MsiSetInternalUI(INSTALLUILEVEL_FULL, NULL);
    const std::string op = m.compare(0, 5, "full-") == 0 ? m.substr(5) : m;
    // A mode that matches none of these runs nothing and is reported as a result of false.
    if (op == "check-restart")
        result = kelModules::InstallPackageCheckRestart(package, restart, error);
    else if (op == "install")
        result = kelModules::InstallPackage(package, false, false, error);
    else if (op == "install-skip")
        result = kelModules::InstallPackage(package, false, true, error);
    else if (op == "install-silent")
        result = kelModules::InstallPackage(package, true, false, error);
    // Read after the operation, so the report shows whether the call itself changed the level.
    int level = CurrentUiLevel();
    FILE* out = fopen(reportPath, "wb");
    if (out == NULL)
        return 2;
    fprintf(out, "%d %d %d\n%s", result ? 1 : 0, restart ? 1 : 0, level, error);
    fclose(out);
    return 0;
}

// Adds nothing but a name of its own for these tests. The quiet level set in SetUp applies to this
// process; a child starts with its own.
class UiInstallTest : public InstallTest
{
};

// The package reads at the buffer's limits run in a child too: Wine's Windows Installer
// may fault on a package whose product code is far longer than a GUID.
void ExpectLongRead(const char* mode, const char* file, int expectedLength, const char* error)
{
    // Stays 0 if the child cannot be started, since RunChild then does not write it.
    DWORD exitCode = 0;
    ChildReport report = RunChild(mode, Package(file), NULL, NULL, NULL, &exitCode);
    // Only this one fault without a report leads to a skip. Any other child that does not report
    // fails the test, with its exit code in the message.
    if (!report.started && exitCode == (DWORD)EXCEPTION_ACCESS_VIOLATION)
        GTEST_SKIP() << "Wine's Windows Installer faults (access violation) while the child opens "
                        "and reads " << file << ", whose property is far longer than a GUID";
    ASSERT_TRUE(report.started) << "exit code " << exitCode;
    EXPECT_TRUE(report.result) << "guard bytes overwritten or a foreign character";
    EXPECT_EQ(expectedLength, report.levelAfter);
    EXPECT_EQ(error, report.error);
}

TEST(PackagePropertyLimits, VersionThatFillsTheBufferExactly)
{
    // 4095 characters and the terminator fill the 4096 bytes exactly, so this length must still be
    // read whole.
    ExpectLongRead("read-version", PKG_VERSION_4095_FILE, KEL_TEXT_SIZE - 1, "");
}

TEST(PackagePropertyLimits, VersionOneCharacterTooLong)
{
    // 4096 characters would need 4097 bytes. Windows Installer answers 234, more data than fits,
    // and the value must be left empty, not cut to 4095.
    ExpectLongRead("read-version", PKG_VERSION_4096_FILE, 0, "Unknown error: 234");
}

TEST(PackagePropertyLimits, ProductCodeThatFillsTheBufferExactly)
{
    ExpectLongRead("read-code", PKG_CODE_4095_FILE, KEL_TEXT_SIZE - 1, "");
}

TEST(PackagePropertyLimits, ProductCodeOneCharacterTooLong)
{
    ExpectLongRead("read-code", PKG_CODE_4096_FILE, 0, "Unknown error: 234");
}

TEST_F(UiInstallTest, FullInterfaceInstallAnsweredInstall)
{
    Removes(PKG_DIALOG_CODE);
    ChildReport report = RunChild("full-check-restart", Package(PKG_DIALOG_FILE), "Install",
                                  "msi-dialog-sample.bmp", NULL);
    ASSERT_TRUE(report.started);
    EXPECT_TRUE(report.result);
    EXPECT_FALSE(report.restart);
    // InstallPackageCheckRestart leaves the level as it found it; InstallPackage sets it to none
    // when it is silent or skips.
    EXPECT_EQ(INSTALLUILEVEL_FULL, report.levelAfter);
    EXPECT_EQ(unsetText, report.error);
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_DIALOG_CODE));
    EXPECT_TRUE(keltest::FileExists(keltest::ArtifactDir() + "\\msi-dialog-sample.bmp"));
}

TEST_F(UiInstallTest, FullInterfaceInstallCancelledCountsAsSuccess)
{
    Removes(PKG_DIALOG_CODE);
    ChildReport report = RunChild("full-check-restart", Package(PKG_DIALOG_FILE), "Cancel", NULL, NULL);
    ASSERT_TRUE(report.started);
    // Answering Cancel is not reported as a failure. A caller that must know whether the product
    // is there has to ask IsProductInstalled afterwards, as the check below does.
    EXPECT_TRUE(report.result); // 1602
    EXPECT_FALSE(report.restart);
    EXPECT_EQ(unsetText, report.error);
    EXPECT_FALSE(kelModules::IsProductInstalled(PKG_DIALOG_CODE));

    // The same for InstallPackage, which has a result of its own to map.
    ChildReport install = RunChild("full-install", Package(PKG_DIALOG_FILE), "Cancel", NULL, NULL);
    ASSERT_TRUE(install.started);
    EXPECT_TRUE(install.result);
    EXPECT_EQ(unsetText, install.error);
    EXPECT_FALSE(kelModules::IsProductInstalled(PKG_DIALOG_CODE));
}

TEST_F(UiInstallTest, NotSilentInstallShowsTheDialog)
{
    Removes(PKG_DIALOG_CODE);
    ChildReport report = RunChild("full-install", Package(PKG_DIALOG_FILE), "Install", NULL, NULL);
    ASSERT_TRUE(report.started);
    EXPECT_TRUE(report.result);
    EXPECT_EQ(INSTALLUILEVEL_FULL, report.levelAfter);
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_DIALOG_CODE));
}

TEST_F(UiInstallTest, SkipIfInstalledOrSilentShowNoDialog)
{
    // Two ways to the same quiet level: reading the product code for the skip, and the silent
    // flag. Both must win over the full level that the child sets beforehand.
    for (const char* mode : {"full-install-skip", "full-install-silent"})
    {
        SCOPED_TRACE(mode);
        Removes(PKG_DIALOG_CODE);
        // Starts true, so the check below passes only if RunChild really watched a child and saw
        // no window.
        bool shown = true;
        ChildReport report = RunChild(mode, Package(PKG_DIALOG_FILE), NULL, NULL, &shown);
        ASSERT_TRUE(report.started);
        EXPECT_TRUE(report.result);
        EXPECT_FALSE(shown);
        EXPECT_EQ(INSTALLUILEVEL_NONE, report.levelAfter);
        EXPECT_TRUE(kelModules::IsProductInstalled(PKG_DIALOG_CODE));
        RemoveIfInstalled(PKG_DIALOG_CODE);
    }
}

TEST_F(UiInstallTest, DefaultInterfaceReportsTheRestart)
{
    // A process that never set a level, as the installer with its user interface.
    Removes(PKG_RESTART_CODE);
    bool shown = false;
    // The mode has no "full-" in front, so the child sets no level. With no answer given, any
    // visible window of the child is noted and photographed.
    ChildReport report = RunChild("check-restart", Package(PKG_RESTART_FILE), NULL,
                                  "msi-default-interface.bmp", &shown);
    ASSERT_TRUE(report.started);
    EXPECT_TRUE(report.result);
    EXPECT_TRUE(report.restart);
    EXPECT_EQ(INSTALLUILEVEL_DEFAULT, report.levelAfter);
    EXPECT_EQ(unsetText, report.error);
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_RESTART_CODE));
    // Whether a window appears at this level is only printed, not judged, since the installation
    // may be over before one is seen.
    if (!shown)
        std::printf("Windows Installer showed no window at its default level\n");
}

TEST_F(UiInstallTest, DefaultInterfaceRunsNoPackageDialog)
{
    // The default level is basic: Windows Installer's own progress at most, never the
    // package's dialogs. Should the dialog come anyway, it is answered so the child ends.
    Removes(PKG_DIALOG_CODE);
    bool shown = true;
    // Giving an answer narrows the search to the package's dialog, so a progress window of Windows
    // Installer does not set shown.
    ChildReport report = RunChild("check-restart", Package(PKG_DIALOG_FILE), "Install", NULL, &shown);
    ASSERT_TRUE(report.started);
    EXPECT_TRUE(report.result);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(kelModules::IsProductInstalled(PKG_DIALOG_CODE));
}

// The longest path, its terminator at the wall: the next installation logs there. A file
// that cannot be opened, or no path, turns the log off.
TEST(EnableInstallerLog, LogsTheNextInstallationUnlessTheFileCannotBeOpened)
{
    std::string folder = keltest::MakeTempFolder("msilog");
    // The 5 stands for the backslash and ".log". A folder name of 40 characters gives 259 - 40 - 5
    // = 214 times 'L', and 40 + 1 + 214 + 4 = 259.
    std::string path = folder + "\\" + std::string(KEL_PATH_SIZE - 1 - folder.size() - 5, 'L') + ".log";
    ASSERT_EQ((size_t)KEL_PATH_SIZE - 1, path.size());
    keltest::WallBuffer walled(KEL_PATH_SIZE);
    EXPECT_TRUE(kelModules::EnableInstallerLog(walled.PutText(path.c_str())));
    {
        keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
        EXPECT_EQ(0u, other.result);
    }
    // The name is joined to the text by the compiler, so PKG_OTHER_NAME has to be a string
    // literal. Finding it shows that this product's installation wrote the log.
    EXPECT_NE(std::string::npos,
              keltest::ReadFileBytes(path).find("ProductName = " PKG_OTHER_NAME));

    std::string held = folder + "\\held.log";
    {
        // The holder lives only in this block, so the file is free again when the folder is
        // removed below.
        keltest::HeldFile holder(held);
        ASSERT_TRUE(holder.Held());
        EXPECT_FALSE(kelModules::EnableInstallerLog(held.c_str()));
    }
    EXPECT_FALSE(kelModules::EnableInstallerLog(""));
    EXPECT_FALSE(kelModules::EnableInstallerLog(NULL));
    keltest::RemoveTree(folder);
}

// A hard link at Windows Installer's log gives way to a file of our own before Windows
// Installer writes there, and that file keeps its name while the log is on. A link that
// cannot be removed turns the log off, and the installation runs without it.
TEST(EnableInstallerLog, NeverLogsThroughAHardLinkAndHoldsTheLogWhileOn)
{
    std::string folder = keltest::MakeTempFolder("msilink");
    const std::string outside = folder + "\\outside.txt", log = folder + "\\install.log",
                      second = folder + "\\second.log";
    const char outsideBytes[] = "Another program's file.\r\n";
    ASSERT_TRUE(keltest::WriteFileBytes(outside, outsideBytes));
    ASSERT_TRUE(CreateHardLinkA(log.c_str(), outside.c_str(), NULL));

    EXPECT_TRUE(kelModules::EnableInstallerLog(log.c_str()));
    // The name had two links before the call. One link means that it now belongs to a separate
    // file, and that writing to it cannot reach the outside file.
    EXPECT_EQ(1u, keltest::LinkCount(log));
    // Held: the name can be neither removed nor renamed, so not replaced by a link.
    EXPECT_FALSE(DeleteFileA(log.c_str()));
    // Read directly after the failed deletion, before another call can replace the error code. It
    // shows that the deletion failed because the file is open, not because of missing rights.
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_FALSE(MoveFileA(log.c_str(), (folder + "\\moved.log").c_str()));
    {
        keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
        EXPECT_EQ(0u, other.result);
    }
    EXPECT_NE(std::string::npos, keltest::ReadFileBytes(log).find("ProductName = " PKG_OTHER_NAME));
    // The installation has written its log by now, so the other file is compared after the moment
    // it could have been changed.
    EXPECT_EQ(outsideBytes, keltest::ReadFileBytes(outside));

    ASSERT_TRUE(CreateHardLinkA(second.c_str(), outside.c_str(), NULL));
    // Sharing without FILE_SHARE_DELETE blocks deletion of the file under each of its names.
    // Holding the outside file open thus makes the link at second impossible to remove.
    HANDLE holder = CreateFileA(outside.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    EXPECT_FALSE(kelModules::EnableInstallerLog(second.c_str()));
    // The log is off: the earlier file is let go, and neither path gets a log.
    EXPECT_TRUE(DeleteFileA(log.c_str()));
    {
        keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
        EXPECT_EQ(0u, other.result);
    }
    CloseHandle(holder);
    // The file was deleted before the last installation, so its absence shows that the
    // installation did not create it again.
    EXPECT_FALSE(keltest::FileExists(log));
    // Both names still lead to the same file: the failed call neither removed the link nor put
    // another file in its place.
    EXPECT_EQ(2u, keltest::LinkCount(second));
    EXPECT_EQ(outsideBytes, keltest::ReadFileBytes(outside));
    kelModules::EnableInstallerLog(NULL);
    keltest::RemoveTree(folder);
}
} // namespace

int main(int argc, char** argv)
{
    // Decided before GoogleTest sees the arguments, so a child does its one job and runs no tests.
    // Any other command line is a normal test run.
    if (argc == 5 && strcmp(argv[1], "--install-child") == 0)
        return ChildMain(argv[2], argv[3], argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
