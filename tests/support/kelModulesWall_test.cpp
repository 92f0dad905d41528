// The Windows Installer operations against buffers that end at a no-access page:
// product codes and package paths at their largest accepted length with the
// terminator on the last readable byte, texts that fill their bound without one, and
// every output (error texts, product codes, versions) of exactly its stated size.
#include "kelTest.h"

#include "kelModules.h"
#include "kelStrings.h"

#include <msi.h>
#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;
using keltest::WallText;

namespace
{
// A package path of 259 characters that names no file.
std::string MissingPackage()
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    std::string start = temp;
    // Computes the filler so that the whole path has 259 characters, the 4 being the extension. A
    // temporary folder of 20 characters takes 235 letters: 20 + 235 + 4 = 259.
    return start + std::string(KEL_PATH_SIZE - 1 - start.size() - 4, 'm') + ".msi";
}

// Well formed, so a call gets past checks of the code's shape. The rows using it depend on no
// product having this code.
const char notInstalled[] = "{6B1F2D40-0A51-4C2E-9D3B-7A1E0C5F62FF}";

const TableRow productRows[] = {
    {"MsiErrorText: every code into 2048",
     [] {
         WallBuffer text(KEL_ERROR_SIZE);
         int known = 0;
         for (unsigned long code = 0; code <= 4000; ++code)
         {
             // The filler is restored before each code, so text left by the previous one can't be
             // counted again. An unchanged first byte means that the code has no text.
             text.FillText('x');
             kelModules::MsiErrorText(code, text.get());
             if (text.get()[0] != 'x')
                 ++known;
         }
         // Pins how many codes from 0 to 4000 have a text. Adding or dropping a text in that range
         // requires changing this number.
         EXPECT_EQ(58, known);
     }},
    {"IsProductInstalled and GetProductInfo: a code at the wall, and 4096 without a terminator",
     [] {
         WallText code(notInstalled);
         EXPECT_FALSE(kelModules::IsProductInstalled(code.get()));
         EXPECT_STREQ("", kelModules::GetProductInfo(code.get()).VersionString);
         // The first buffer later takes 4095 characters and a terminator, the second has 4096
         // characters and none. Both give false, so the check here is that neither is read beyond
         // its end.
         WallBuffer longest(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, '{');
         EXPECT_FALSE(kelModules::IsProductInstalled(longest.FillText('{')));
         EXPECT_FALSE(kelModules::IsProductInstalled(unterminated.get()));
         EXPECT_STREQ("", kelModules::GetProductInfo(unterminated.get()).VersionString);
     }},
    {"RemoveProduct: a code at the wall that is not installed leaves the 2048 error text; "
     "4096 without a terminator are refused",
     [] {
         WallText code(notInstalled);
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_TEXT_SIZE, '{');
         // A product that isn't installed counts as removed, so the answer is true and no error is
         // written. The refused code leaves the text alone too, which lets one check of the buffer
         // cover both calls.
         EXPECT_TRUE(kelModules::RemoveProduct(code.get(), true, errorText.get()));
         EXPECT_FALSE(kelModules::RemoveProduct(unterminated.get(), true, errorText.get()));
         EXPECT_TRUE(errorText.AllBytesAre('x'));
     }},
};

// A product installed by a row, removed again whatever the row did.
struct RemovedAfterwards
{
    // Holds the pointer without copying the text, so the code must outlive the object; the row
    // passes a constant.
    const char* code;
    ~RemovedAfterwards()
    {
        // Asks first, because the row may already have removed the product itself.
        if (keltest::ProductInstalled(code))
            keltest::RemovePackage(code);
    }
};

const TableRow packageRows[] = {
    {"InstallPackageCheckRestart and RemoveProduct: a restart answer, its text into 2048",
     [] {
         // Keeps Windows Installer from showing dialogs, which would hold up an unattended run.
         MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
         // Declared before the installation, so its destructor also cleans up when the assertion
         // below leaves the row early.
         RemovedAfterwards removed = {PKG_RESTART_CODE};
         WallText path(keltest::PackagePath(PKG_RESTART_FILE)), code(PKG_RESTART_CODE);
         // The flag gets a buffer of its own size at the wall, so a write wider than a bool would
         // fault.
         WallBuffer errorText(KEL_ERROR_SIZE), restart(sizeof(bool));
         bool& restartNeeded = *(bool*)restart.get();
         ASSERT_TRUE(kelModules::InstallPackageCheckRestart(path.get(), restartNeeded,
                                                            errorText.get()));
         EXPECT_TRUE(restartNeeded);
         // A removal that ends in a restart request gives false with a text, whereas the
         // installation above gave true and set the flag. The comparison covers the 32 characters
         // up to the word required.
         EXPECT_FALSE(kelModules::RemoveProduct(code.get(), true, errorText.get()));
         EXPECT_EQ(0, strncmp(errorText.get(), "MSI Error: A restart is required", 32));
     }},
    {"InstallPackage: a missing package of 259, its texts into 2048; 260 without a terminator",
     [] {
         WallText path(MissingPackage());
         // A separate buffer, kept, goes to the refused call, since errorText already holds a
         // message by then. Its untouched filler shows that an unterminated path is turned down
         // without writing a text.
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'p'),
             kept(KEL_ERROR_SIZE);
         EXPECT_FALSE(kelModules::InstallPackage(path.get(), true, true, errorText.get()));
         EXPECT_EQ(0, strncmp(errorText.get(), "MSI Error: ", 11));
         EXPECT_FALSE(kelModules::InstallPackage(unterminated.get(), true, true, kept.get()));
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
    {"InstallPackageCheckRestart: a missing package of 259; 260 without a terminator",
     [] {
         WallText path(MissingPackage());
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'p'),
             kept(KEL_ERROR_SIZE), restart(sizeof(bool));
         bool& restartNeeded = *(bool*)restart.get();
         EXPECT_FALSE(kelModules::InstallPackageCheckRestart(path.get(), restartNeeded,
                                                             errorText.get()));
         EXPECT_EQ(0, strncmp(errorText.get(), "MSI Error: ", 11));
         // Both calls give false; the difference is that a missing package is explained in the
         // error text and an unterminated path is not.
         EXPECT_FALSE(kelModules::InstallPackageCheckRestart(unterminated.get(), restartNeeded,
                                                             kept.get()));
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
    {"GetPackageProductCode and GetPackageVersion: a path at the wall, outputs of 4096 and 2048",
     [] {
         WallText path(keltest::PackagePath(PKG_OTHER_FILE));
         WallBuffer code(KEL_TEXT_SIZE), version(KEL_TEXT_SIZE), errorText(KEL_ERROR_SIZE);
         // Mind the argument order: the error text comes before the product code here, but after
         // the version in GetPackageVersion. Both are char buffers, so the compiler wouldn't catch
         // a swap.
         kelModules::GetPackageProductCode(path.get(), errorText.get(), code.get());
         EXPECT_STREQ(PKG_OTHER_CODE, code.get());
         kelModules::GetPackageVersion(path.get(), version.get(), errorText.get());
         EXPECT_LT(0, kelStrings::TextLength(version.get(), KEL_TEXT_SIZE));
         WallText missing(MissingPackage());
         kelModules::GetPackageProductCode(missing.get(), errorText.get(), code.get());
         // A missing file gets this fixed sentence, without the MSI Error prefix that the install
         // operations use.
         EXPECT_STREQ("MSI file not found, or invalid.", errorText.get());
     }},
    {"GetPackageVersion: a version of 4095 fills the 4096 output",
     [] {
         WallText path(keltest::PackagePath(PKG_VERSION_4095_FILE));
         WallBuffer version(KEL_TEXT_SIZE), errorText(KEL_ERROR_SIZE);
         kelModules::GetPackageVersion(path.get(), version.get(), errorText.get());
         // The longest version that fits: 4095 characters with the terminator in the last of 4096
         // bytes. A shorter result would mean that it was cut.
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(version.get()));
     }},
    {"package reads: a path of 260 without a terminator leaves both outputs",
     [] {
         // The buffer named code also serves as the version output of the second call. Since
         // neither call may write, one check at the end is enough for both.
         WallBuffer unterminated(KEL_PATH_SIZE, 'p'), code(KEL_TEXT_SIZE), errorText(KEL_ERROR_SIZE);
         kelModules::GetPackageProductCode(unterminated.get(), errorText.get(), code.get());
         kelModules::GetPackageVersion(unterminated.get(), code.get(), errorText.get());
         EXPECT_TRUE(code.AllBytesAre('x'));
         EXPECT_TRUE(errorText.AllBytesAre('x'));
     }},
};
} // namespace

TEST(kelModulesWall, ProductOperationsKeepToTheirBuffers) { keltest::RunTable(productRows); }

TEST(kelModulesWall, PackageOperationsKeepToTheirBuffers) { keltest::RunTable(packageRows); }
