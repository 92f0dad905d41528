/*
 * Exercises how kelVersion reads version strings from a file's resource, normalizes them and
 * compares them, and checks the Windows 10 test of kelSystem against Kernel32.dll. Files come from
 * prepared programs in the helpers folder, from a copy at a very long path and from the system
 * folder; the other cases are tables of texts. Output goes to buffers that reveal a write past
 * their end, with lengths chosen just at and just over each limit. Each test makes its own
 * buffers, so the tests can run in any order.
 */
#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"
#include "kelVersion.h"

#include <stdio.h>
#include <string.h>

#include <string>

using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// The fixtures lie in the helpers folder beside the test program.
std::string Versioned(const char* form)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string folder = self;
    // Cuts the program's name off and adds the fixture's: C:\t\kelVersion_test.exe with "both"
    // gives C:\t\helpers\kelVersioned_both.exe.
    return folder.substr(0, folder.rfind('\\')) + "\\helpers\\kelVersioned_" + form + ".exe";
}

struct VersionCase
{
    const char* form;
    // The expected return value. Rows with false also expect two empty strings, so a file without
    // usable versions must leave both outputs cleared. One string is enough for true, as "noTable"
    // shows.
    bool found;
    const char* fileVersion;
    const char* productVersion;
};

// Every form of resource the reader meets, read into buffers of exactly 255 bytes.
TEST(kelVersionGetVersionStrings, ReadsEveryFormOfResource)
{
    ASSERT_EQ(0x0409, GetUserDefaultLangID()) << "the fixtures without a translation table "
                                                 "are written for an English user";
    const VersionCase cases[] = {
        {"both", true, "3.1.4.1", "3.1.4.0"},
        // The product version comes from the second translation, the file version from the first.
        {"secondProduct", true, "2.0.0.1", "2.5.0.0"},
        // Without a table only the user's language in Unicode, and only the file version.
        {"noTable", true, "4.0.0.7", ""},
        {"otherLanguage", false, "", ""},
        {"commas", true, "6.2.9200.0", "1.0.0.1"},
        {"noStrings", false, "", ""},
        {"none", false, "", ""},
        {"missing", false, "", ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        const VersionCase& c = cases[i];
        SCOPED_TRACE(c.form);
        std::string path = Versioned(c.form);
        // Only "missing" may be absent. Without this check a fixture that was not built would look
        // like one with no version resource, and those rows would pass for the wrong reason.
        ASSERT_EQ(strcmp(c.form, "missing") != 0, keltest::FileExists(path));
        GuardedBuffer<255> fileVersion;
        GuardedBuffer<255> productVersion;
        EXPECT_EQ(c.found,
                  kelVersion::GetVersionStrings(path.c_str(), fileVersion.get(),
                                                productVersion.get()));
        EXPECT_STREQ(c.fileVersion, fileVersion.get());
        EXPECT_STREQ(c.productVersion, productVersion.get());
        EXPECT_TRUE(fileVersion.GuardIntact());
        EXPECT_TRUE(productVersion.GuardIntact());
    }
}

// A version of 254 characters fills the buffer to its last byte; one of 300 is cut there.
TEST(kelVersionGetVersionStrings, LongestVersionsEndAtTheBuffersEnd)
{
    std::string path = Versioned("long");
    std::string fileExpected = std::string(254, '.');
    // Puts '1' at the even places of 254 dots, which gives "1.1.1." and so on, with a dot at index
    // 253.
    for (int i = 0; i < 254; i += 2)
        fileExpected[i] = '1';
    WallBuffer fileVersion(255);
    WallBuffer productVersion(255);
    ASSERT_TRUE(
        kelVersion::GetVersionStrings(path.c_str(), fileVersion.get(), productVersion.get()));
    EXPECT_EQ(fileExpected, std::string(fileVersion.get()));
    // The product version is the one that gets cut: 254 characters stay and the terminator takes
    // byte 255.
    EXPECT_EQ(std::string(254, '7'), std::string(productVersion.get()));

    // The same read again into guarded buffers, where a stray write shows up as a failed
    // expectation instead of an access fault.
    GuardedBuffer<255> guardedFile;
    GuardedBuffer<255> guardedProduct;
    ASSERT_TRUE(
        kelVersion::GetVersionStrings(path.c_str(), guardedFile.get(), guardedProduct.get()));
    EXPECT_EQ(254u, strlen(guardedFile.get()));
    EXPECT_EQ(254u, strlen(guardedProduct.get()));
    EXPECT_TRUE(guardedFile.GuardIntact());
    EXPECT_TRUE(guardedProduct.GuardIntact());
}

// A path of 259 characters at the wall is read; one of 260 is refused, outputs untouched.
TEST(kelVersionGetVersionStrings, PathOfTheLongestLength)
{
    std::string folder = keltest::MakeTempFolder("version");
    std::string deep = folder;
    // Each round adds 11 characters, so a folder that starts below 230 ends between 230 and 240.
    // The levels are made one by one because CreateDirectoryA creates only the last part of a
    // path.
    while (deep.size() < 230)
    {
        deep += "\\dddddddddd";
        CreateDirectoryA(deep.c_str(), NULL);
    }
    // The 5 stands for the backslash and ".exe". With deep at 230 characters, 24 are filled in:
    // 230 + 1 + 24 + 4 = 259.
    std::string file = deep + "\\" + std::string(259 - deep.size() - 5, 'v') + ".exe";
    ASSERT_EQ(259u, file.size());
    ASSERT_TRUE(CopyFileA(Versioned("both").c_str(), file.c_str(), FALSE));
    WallBuffer path(260);
    GuardedBuffer<255> fileVersion;
    GuardedBuffer<255> productVersion;
    EXPECT_TRUE(kelVersion::GetVersionStrings(path.PutText(file.c_str()), fileVersion.get(),
                                              productVersion.get()));
    EXPECT_STREQ("3.1.4.1", fileVersion.get());
    EXPECT_STREQ("3.1.4.0", productVersion.get());

    WallBuffer tooLong(261);
    GuardedBuffer<255> untouchedFile('q');
    GuardedBuffer<255> untouchedProduct('q');
    // The text is 260 characters long, one less than its buffer. Unlike a readable path without
    // versions, a refused path must not even clear the outputs, so the 'q' fill has to survive.
    EXPECT_FALSE(kelVersion::GetVersionStrings(tooLong.FillText('v'), untouchedFile.get(),
                                               untouchedProduct.get()));
    EXPECT_EQ('q', untouchedFile.get()[0]);
    EXPECT_EQ('q', untouchedProduct.get()[0]);
    EXPECT_FALSE(kelVersion::GetVersionStrings(NULL, untouchedFile.get(), untouchedProduct.get()));
    keltest::RemoveTree(folder);
}

// The prefix's own Kernel32.dll: the strings agree with the resource's fixed numbers.
TEST(kelVersionGetVersionStrings, Kernel32OfThePrefix)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    std::string path = std::string(system) + "\\kernel32.dll";
    char fileVersion[255];
    char productVersion[255];
    ASSERT_TRUE(kelVersion::GetVersionStrings(path.c_str(), fileVersion, productVersion));
    // The strings must come back already normalized, or they could not equal the dotted numbers
    // built below.
    EXPECT_EQ(NULL, strchr(fileVersion, ' '));
    EXPECT_EQ(NULL, strchr(productVersion, ' '));
    EXPECT_EQ(NULL, strchr(productVersion, ','));

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_NE(0u, size);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &block[0]));
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    // The backslash asks for the root block with the fixed numbers. The pointer returned leads
    // into block, so block must stay alive and unchanged while fixed is used.
    ASSERT_TRUE(VerQueryValueA(&block[0], "\\", (void**)&fixed, &length));
    char numbers[64];
    // Each DWORD packs two numbers, the first in its high half: 0x000A0000 gives "10.0".
    snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwProductVersionMS >> 16,
             fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
             fixed->dwProductVersionLS & 0xFFFF);
    EXPECT_STREQ(numbers, productVersion);
    snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
             fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
             fixed->dwFileVersionLS & 0xFFFF);
    EXPECT_STREQ(numbers, fileVersion);

    // Wine's Kernel32.dll carries a Windows 10 version while the prefix reports Windows 7
    // SP1 (6.1.7601): the Windows 10 test answers by the file.
    OSVERSIONINFOA reported = {};
    // GetVersionExA looks at the size to tell which structure it was given, so it must be set
    // before the call.
    reported.dwOSVersionInfoSize = sizeof reported;
    GetVersionExA(&reported);
    RecordProperty("kernel32_product_version", productVersion);
    char reportedText[64];
    snprintf(reportedText, sizeof reportedText, "%lu.%lu.%lu", reported.dwMajorVersion,
             reported.dwMinorVersion, reported.dwBuildNumber);
    RecordProperty("reported_version", reportedText);
    // The shift binds tighter than the comparison, so this asks whether the file's major number is
    // at least 10. 6.1 gives false and 10.0 gives true, whatever version the system reports.
    EXPECT_EQ(fixed->dwProductVersionMS >> 16 >= 10, kelSystem::IsWindows10OrLater());
}

// The rules the rows pin down: a comma becomes a dot and blanks are dropped, so " 10 . 0 " gives
// "10.0". Letters stay, and nothing checks that the result is a sensible version.
TEST(kelVersionNormalizeVersion, Table)
{
    const struct
    {
        const char* input;
        const char* expected;
    } cases[] = {
        {"1, 0, 0, 1", "1.0.0.1"},
        {"1,0,0,1", "1.0.0.1"},
        {" 10 . 0 ", "10.0"},
        {"1.2.3.4", "1.2.3.4"},
        {"   ", "   "}, // would become empty: left as it was
        {"", ""},
        {",", "."},
        {"6.2 beta", "6.2beta"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].input);
        GuardedBuffer<255> text;
        // NormalizeVersion rewrites its argument in place, so the constant text is first copied
        // into a writable buffer.
        kelStrings::CopyText(text.get(), 255, cases[i].input);
        kelVersion::NormalizeVersion(text.get());
        EXPECT_STREQ(cases[i].expected, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
}

// 254 characters with the terminator on the buffer's last byte; 255 are refused.
TEST(kelVersionNormalizeVersion, LongestText)
{
    WallBuffer commas(255);
    char* text = commas.FillText(',');
    kelVersion::NormalizeVersion(text);
    EXPECT_EQ(std::string(254, '.'), std::string(text));

    WallBuffer spaced(255);
    text = spaced.FillText(' ');
    // Index 253 is the last character before the terminator. The digit must travel past 253 blanks
    // to the front, which makes the longest possible move.
    text[253] = '9';
    kelVersion::NormalizeVersion(text);
    EXPECT_STREQ("9", text);

    WallBuffer tooLong(256);
    // 255 characters are one too many, so the commas must still be there afterwards.
    text = tooLong.FillText(',');
    kelVersion::NormalizeVersion(text);
    EXPECT_EQ(std::string(255, ','), std::string(text));
    // Nothing is expected here except that the call returns.
    kelVersion::NormalizeVersion(NULL);
}

TEST(kelVersionIsLowerVersion, Table)
{
    const struct
    {
        const char* a;
        const char* b;
        // True only when a is strictly lower than b; equal versions give false in either order.
        bool lower;
    } cases[] = {
        {"1.2", "1.3", true},
        {"1.3", "1.2", false},
        {"1.2.3.4", "1.2.3.4", false},
        {"7", "7.0.0.1", true},
        {"7.0.0.1", "7", false},
        {"7", "7.0.0.0", false},
        // The first difference decides, not each number on its own.
        {"2.0.0.0", "1.5.0.0", false},
        {"1.5.0.0", "2.0.0.0", true},
        {"1.9.9.9", "2.0.0.0", true},
        {"1.2.10", "1.2.9", false},
        {"1.2.9", "1.2.10", true},
        {"10.0.17134.1", "6.3.9600.17415", false},
        {"6.3.9600.17415", "10.0.17134.1", true},
        // After the fourth number the rest is ignored.
        {"1.2.3.4.9", "1.2.3.4.1", false},
        {"1.2.3.4.1", "1.2.3.5", true},
        // Numbers are their leading digits; none is 0.
        {"1.2a", "1.3", true},
        {" 7. 2", "7.1", false}, // blanks before a number are passed over
        {"-2", "1", true},       // no digits: 0
        {"beta", "0.0.0.1", true},
        {"", "0", false},
        {"", "1", true},
        {"4294967295", "4294967296", false}, // both the largest number
        {"4294967294", "4294967295", true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        // Names the failing pair, since the expectation alone would show just two truth values.
        SCOPED_TRACE(std::string(cases[i].a) + " < " + cases[i].b);
        EXPECT_EQ(cases[i].lower, kelVersion::IsLowerVersion(cases[i].a, cases[i].b));
    }
}

// Texts of 254 characters at the wall are compared; 255 characters give false.
TEST(kelVersionIsLowerVersion, LongestTexts)
{
    // 8 + 246 = 254 characters. The fourth numbers, 4 and 5, decide; the nines and zeros after
    // them would say the opposite if they were counted.
    std::string lowText = "1.2.3.4." + std::string(246, '9');
    std::string highText = "1.2.3.5." + std::string(246, '0');
    WallBuffer low(255);
    WallBuffer high(255);
    EXPECT_TRUE(kelVersion::IsLowerVersion(low.PutText(lowText.c_str()),
                                           high.PutText(highText.c_str())));
    WallBuffer digitsA(255);
    WallBuffer digitsB(255);
    // Both texts are single numbers of 254 digits, far above 4294967295. Both count as the largest
    // number, so they are equal and neither is lower.
    EXPECT_FALSE(kelVersion::IsLowerVersion(digitsA.FillText('1'), digitsB.FillText('2')));

    WallBuffer tooLong(256);
    // If the long text were accepted, 1 would be lower than it and the answer would be true. The
    // false therefore shows that the length is refused.
    EXPECT_FALSE(kelVersion::IsLowerVersion("1", tooLong.FillText('2')));
    EXPECT_FALSE(kelVersion::IsLowerVersion(tooLong.get(), "2"));
    // A missing text on either side gives false too, so false alone does not tell a caller that
    // the versions were compared.
    EXPECT_FALSE(kelVersion::IsLowerVersion(NULL, "2"));
    EXPECT_FALSE(kelVersion::IsLowerVersion("1", NULL));
}
} // namespace
