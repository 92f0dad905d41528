// The installer's own operations, called directly.
#include "installerTest.h"

#include "InstallerRun.h"
#include "kelStrings.h"
#include "VorlixProduct.h"

namespace
{
class VorlixDetection : public ::testing::Test
{
protected:
    installertest::CleanComputer clean;
};

TEST_F(VorlixDetection, AnyEntryNamingVorlixInEitherViewCounts)
{
    struct Case
    {
        const char* name;
        REGSAM view;
        const char* displayName;
        bool installed;
        bool only64; // the 64-bit view exists only on 64-bit Windows
    };
    const Case cases[] = {
        {"name and version", 0, "Vorlix 6.2.0", true, false},
        {"small letters", 0, "vorlix secure erase", true, false},
        {"inside a longer name", 0, "Kelmorra Vorlix Add-on", true, false},
        {"64-bit view only", KEY_WOW64_64KEY, "Vorlix (x64)", true, true},
        {"a similar name", 0, "Vorlex 6", false, false},
        {"similar name, 64-bit view", KEY_WOW64_64KEY, "Vorli x", false, true},
        {"no DisplayName", 0, NULL, false, false},
    };
    EXPECT_FALSE(IsVorlixInstalled());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].only64 && !keltest::Is64BitWindows())
            continue;
        keltest::UninstallEntry entry("KelmorraInstallerTest", cases[i].view, cases[i].displayName,
                                      "MsiExec.exe /X{00000000-0000-0000-0000-000000000000}");
        ASSERT_TRUE(entry.Created());
        EXPECT_EQ(cases[i].installed, IsVorlixInstalled());
    }
    EXPECT_FALSE(IsVorlixInstalled());
}

TEST_F(VorlixDetection, EntryOfTheRealPackageInEitherView)
{
    // On 64-bit Windows the x64 package's entry lies in the 64-bit view, the x86 one's
    // in the 32-bit view: each of the two look-ups must find its own.
    const char* const files[] = {PKG_VORLIX_X86_FILE, PKG_VORLIX_X64_FILE};
    const char* const codes[] = {PKG_VORLIX_X86_CODE, PKG_VORLIX_X64_CODE};
    for (int i = 0; i < (keltest::Is64BitWindows() ? 2 : 1); ++i)
    {
        SCOPED_TRACE(files[i]);
        ASSERT_EQ(0u, keltest::InstallPackage(keltest::PackagePath(files[i])));
        EXPECT_TRUE(IsVorlixInstalled());
        ASSERT_EQ(0u, keltest::RemovePackage(codes[i]));
        EXPECT_FALSE(IsVorlixInstalled());
    }
}

TEST(InstallerPaths, LongestPathThatFitsFillsTheBufferExactly)
{
    std::string folder = "C:\\" + std::string(240, 'f') + "\\";
    std::string name(259 - folder.size(), 'n');
    keltest::GuardedBuffer<KEL_PATH_SIZE> path;
    EXPECT_TRUE(MakePathInFolder(folder.c_str(), name.c_str(), path.get()));
    EXPECT_EQ(folder + name, std::string(path.get()));
    EXPECT_TRUE(path.GuardIntact());
    // The same with the path and both texts ending at a no-access page.
    keltest::WallBuffer walledFolder(folder.size() + 1), walledName(name.size() + 1);
    keltest::WallBuffer walledPath(KEL_PATH_SIZE);
    EXPECT_TRUE(MakePathInFolder(walledFolder.PutText(folder.c_str()),
                                 walledName.PutText(name.c_str()), walledPath.get()));
    EXPECT_EQ(folder + name, std::string(walledPath.get()));
}

TEST(InstallerPaths, PathOneCharacterTooLongIsRefusedAndEmptied)
{
    struct Case
    {
        const char* name;
        size_t folderLength;
        size_t nameLength;
    };
    // Too long in the file name, and a folder that alone fills the buffer.
    const Case cases[] = {{"name overflows", 244, 16}, {"folder overflows", 260, 11}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        std::string folder = std::string(cases[i].folderLength - 1, 'f') + "\\";
        std::string name(cases[i].nameLength, 'n');
        keltest::GuardedBuffer<KEL_PATH_SIZE> path;
        EXPECT_FALSE(MakePathInFolder(folder.c_str(), name.c_str(), path.get()));
        EXPECT_EQ('\0', path.get()[0]);
        EXPECT_TRUE(path.GuardIntact());
    }
}
} // namespace
