#include "kelTest.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <string.h>

#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::TempKey;
using keltest::UninstallEntry;

namespace
{
const char testKey[] = "Software\\KelTest\\ReadStringValue";
// Needs a name of its own: the fallback depends on the whole key being absent from the default
// view, where other tests create testKey.
const char testKey64Only[] = "Software\\KelTest\\ReadStringValue64Only";
} // namespace

TEST(ReadStringValue, ReadsTextAndExpandsEnvironmentReferences)
{
    TempKey key(HKEY_LOCAL_MACHINE, testKey, 0);
    ASSERT_TRUE(key.Created());
    char systemRoot[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableA("SystemRoot", systemRoot, sizeof systemRoot), 0u);
    key.SetString("Plain", "Vorlix 6");
    key.SetString("Expand", "%SystemRoot%\\x", REG_EXPAND_SZ);
    key.SetString("ExpandInPlainText", "%SystemRoot%\\y", REG_SZ);
    // A reference to a variable that is not set stays in the text as written, percent signs
    // included, and the read still counts as a success.
    key.SetString("Unknown", "%KelTestNoSuchVariable%\\z", REG_EXPAND_SZ);
    // Stored as the bytes 07 00 00 00. Read as text, the first zero ends it, which gives the
    // single character "\x07" expected below.
    DWORD number = 7;
    key.SetBytes("Number", &number, sizeof number, REG_DWORD);

    struct Case
    {
        const char* value;
        bool read;
        std::string expected;
    } cases[] = {
        {"Plain", true, "Vorlix 6"},
        {"Expand", true, std::string(systemRoot) + "\\x"},
        // The type is not looked at: plain text is expanded as well.
        {"ExpandInPlainText", true, std::string(systemRoot) + "\\y"},
        {"Unknown", true, "%KelTestNoSuchVariable%\\z"},
        {"Number", true, "\x07"},
        {"Missing", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The old content makes the "Missing" case meaningful: the reader has to empty the buffer,
        // not just return false.
        char result[KEL_TEXT_SIZE] = "left over";
        EXPECT_EQ(c.read, kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, testKey, c.value, result));
        EXPECT_EQ(c.expected, result);
    }
}

TEST(ReadStringValue, LargestValueFitsExactlyAndLargerDataIsRefused)
{
    TempKey key(HKEY_CURRENT_USER, testKey, 0);
    ASSERT_TRUE(key.Created());
    std::string largest(KEL_TEXT_SIZE - 1, 'v');
    key.SetString("Largest", largest.c_str()); // 4096 bytes with its terminator
    // With its terminator this is 4097 bytes, one more than the buffer holds, so the limit is
    // tested from both sides.
    std::string tooLarge(KEL_TEXT_SIZE, 'w');
    key.SetString("TooLarge", tooLarge.c_str());
    // Data of 4096 bytes stored without a terminator.
    key.SetBytes("Unterminated", tooLarge.data(), KEL_TEXT_SIZE, REG_SZ);
    // Fits as stored, but not once expanded.
    SetEnvironmentVariableA("KELTEST_LONG", std::string(100, 'L').c_str());
    // The reference takes 14 characters, so 14 + 4076 + 1 = 4091 bytes are stored and fit.
    // Expanded it would be 100 + 4076 = 4176 characters, too many for 4096.
    std::string grows = "%KELTEST_LONG%" + std::string(KEL_TEXT_SIZE - 20, 'g');
    key.SetString("Grows", grows.c_str(), REG_EXPAND_SZ);

    GuardedBuffer<KEL_TEXT_SIZE> result;
    EXPECT_TRUE(kelReg::ReadStringValue(HKEY_CURRENT_USER, testKey, "Largest", result.get()));
    EXPECT_TRUE(largest == result.get());
    EXPECT_TRUE(result.GuardIntact());

    GuardedBuffer<KEL_TEXT_SIZE> refused;
    EXPECT_FALSE(kelReg::ReadStringValue(HKEY_CURRENT_USER, testKey, "TooLarge", refused.get()));
    EXPECT_STREQ("", refused.get());
    EXPECT_TRUE(refused.GuardIntact());

    // Whether the registry hands such data out or not, the result stays terminated
    // inside the buffer.
    GuardedBuffer<KEL_TEXT_SIZE> unterminated;
    bool read = kelReg::ReadStringValue(HKEY_CURRENT_USER, testKey, "Unterminated", unterminated.get());
    size_t length = strnlen(unterminated.get(), KEL_TEXT_SIZE);
    EXPECT_LT(length, (size_t)KEL_TEXT_SIZE);
    // Two outcomes are accepted: a read cut to 4095 characters, or a refusal with an empty text. A
    // mixture of the two fails.
    EXPECT_EQ(read ? KEL_TEXT_SIZE - 1u : 0u, length);
    EXPECT_TRUE(unterminated.GuardIntact());

    // An expansion that would not fit leaves the stored text.
    GuardedBuffer<KEL_TEXT_SIZE> grown;
    EXPECT_TRUE(kelReg::ReadStringValue(HKEY_CURRENT_USER, testKey, "Grows", grown.get()));
    EXPECT_TRUE(grows == grown.get()) << std::string(grown.get()).substr(0, 40);
    EXPECT_TRUE(grown.GuardIntact());
    // The variable belongs to the whole process and would otherwise still be set for later tests.
    SetEnvironmentVariableA("KELTEST_LONG", NULL);
}

TEST(ReadStringValue, FallsBackToThe64BitViewOnlyWhenTheKeyIsMissing)
{
    if (!keltest::Is64BitWindows())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    // The key exists in the 64-bit view alone, so the plain reader can reach it only through its
    // fallback.
    TempKey only64(HKEY_LOCAL_MACHINE, testKey64Only, KEY_WOW64_64KEY);
    ASSERT_TRUE(only64.SetString("Where", "64-bit view"));
    // Present in both views, the value only in the 64-bit one.
    TempKey both32(HKEY_LOCAL_MACHINE, testKey, 0);
    TempKey both64(HKEY_LOCAL_MACHINE, testKey, KEY_WOW64_64KEY);
    ASSERT_TRUE(both64.SetString("Only64", "64-bit value"));
    ASSERT_TRUE(both32.SetString("Only32", "32-bit value"));

    char result[KEL_TEXT_SIZE];
    EXPECT_TRUE(kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, testKey64Only, "Where", result));
    EXPECT_STREQ("64-bit view", result);
    // The key is there in the default view and just lacks the value, so no fallback takes place.
    // The buffer still holds the text of the read before, which has to be cleared.
    EXPECT_FALSE(kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, testKey, "Only64", result));
    EXPECT_STREQ("", result);

    EXPECT_TRUE(kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, testKey, "Only64", result));
    EXPECT_STREQ("64-bit value", result);
    // The 64-bit reader never looks at the default view.
    EXPECT_FALSE(kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, testKey, "Only32", result));
    EXPECT_STREQ("", result);
}

TEST(ReadStringValue, SameAnswerInBothReadersOn32BitWindows)
{
    if (keltest::Is64BitWindows())
        GTEST_SKIP() << "only 32-bit Windows has a single view";
    TempKey key(HKEY_LOCAL_MACHINE, testKey, 0);
    ASSERT_TRUE(key.SetString("Value", "one view"));
    char result[KEL_TEXT_SIZE];
    // The key was made without naming a view. With a single view, the 64-bit reader has to find it
    // all the same.
    EXPECT_TRUE(kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, testKey, "Value", result));
    EXPECT_STREQ("one view", result);
}

TEST(ReadStringValue, RefusesNullKeyPath)
{
    char result[KEL_TEXT_SIZE] = "left over";
    EXPECT_FALSE(kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, NULL, "Value", result));
    EXPECT_STREQ("", result);
}

namespace
{
// Entries of both views for the lookups, removed afterwards.
class UninstallEntries : public ::testing::Test
{
protected:
    // The display name of alpha is contained in that of alphaLater, so a search for "KelTest
    // Alpha" fits both and shows which one is taken. The entry noName has no display name and must
    // not stop or satisfy a search.
    UninstallEntries()
        : alpha("{0A000000-0000-4000-8000-00000000A001}", 0, "KelTest Alpha Suite",
                "MsiExec.exe /X{0A000000-0000-4000-8000-00000000A001}"),
          alphaLater("{0A000000-0000-4000-8000-00000000A002}", 0, "KelTest Alpha Suite Extra",
                     "MsiExec.exe /X{0A000000-0000-4000-8000-00000000A002}"),
          beta64("KelTestBeta", KEY_WOW64_64KEY, "KelTest Beta Tool", "C:\\beta\\uninstall.exe"),
          noName("KelTestNoName", 0, NULL, "C:\\noname\\uninstall.exe")
    {
    }
    UninstallEntry alpha, alphaLater, beta64, noName;
};

// Tells whether the plain ANSI call can open the entry in the default view. The test of the
// longest name uses it to skip where the system refuses such a path.
bool OpensWithAnsiCall(const std::string& entryName)
{
    HKEY key;
    std::string path = std::string(KEL_UNINSTALL_KEY "\\") + entryName;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Puts the lookup's result into a string for comparison. An empty string means no match, which the
// lookup has to bring about itself because the buffer starts with other text.
std::string Find(const char* name, bool exact, bool view64)
{
    char result[KEL_TEXT_SIZE] = "left over";
    kelReg::FindProductCode(name, result, exact, view64);
    return result;
}
} // namespace

TEST_F(UninstallEntries, FindProductCodeMatchesByContainedOrExactName)
{
    // On 32-bit Windows both views are the same keys, so an entry made in one is also found
    // through the other and the expected names change accordingly.
    bool wow = keltest::Is64BitWindows();
    struct Case
    {
        const char* name;
        bool exact, view64;
        std::string expected;
    } cases[] = {
        {"KelTest Alpha", false, false, "{0A000000-0000-4000-8000-00000000A001}"},
        {"kelTEST alpha suite", false, false, "{0A000000-0000-4000-8000-00000000A001}"},
        {"Suite Extra", false, false, "{0A000000-0000-4000-8000-00000000A002}"},
        {"KelTest Alpha", true, false, ""},
        {"KELTEST ALPHA SUITE EXTRA", true, false, "{0A000000-0000-4000-8000-00000000A002}"},
        {"", false, false, ""},
        {"KelTest Nothing Like It", false, false, ""},
        // The views: entries of the other view are not seen on 64-bit Windows.
        {"KelTest Beta", false, false, wow ? "" : "KelTestBeta"},
        {"KelTest Beta", false, true, "KelTestBeta"},
        {"KelTest Alpha", false, true, wow ? "" : "{0A000000-0000-4000-8000-00000000A001}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.exact ? " exact" : "") + (c.view64 ? " 64" : ""));
        EXPECT_EQ(c.expected, Find(c.name, c.exact, c.view64));
    }
}

// What a test with context sees and decides: the walk hands it the caller's pointer as
// given, and the first entry it takes ends the walk.
struct WalkRecord
{
    std::vector<std::string> seen;
    std::string takeName;
    void* contextSeen = NULL;
};

bool RecordEntry(const char* entryPath, const char* displayName, const char* name, bool exact,
                 bool, void* context)
{
    WalkRecord* record = static_cast<WalkRecord*>(context);
    record->contextSeen = context;
    if (!kelReg::DisplayNameMatches(displayName, name, exact))
        return false;
    record->seen.push_back(entryPath);
    return record->takeName == displayName;
}

TEST_F(UninstallEntries, FindUninstallEntryHandsEachTestTheCallersContext)
{
    const std::string prefix = KEL_UNINSTALL_KEY "\\";
    struct Case
    {
        const char* take;
        std::string expected;
        size_t seenAtLeast;
    } cases[] = {
        // Nothing taken: every matching entry is seen, the result stays empty.
        {"", "", 2},
        {"KelTest Alpha Suite Extra", "{0A000000-0000-4000-8000-00000000A002}", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.take);
        WalkRecord record;
        record.takeName = c.take;
        char result[KEL_TEXT_SIZE] = "left over";
        kelReg::FindUninstallEntry("KelTest Alpha", result, false, false, RecordEntry, &record);
        EXPECT_EQ(c.expected, result);
        EXPECT_EQ(&record, record.contextSeen);
        ASSERT_GE(record.seen.size(), c.seenAtLeast);
        for (const std::string& path : record.seen)
            EXPECT_EQ(0u, path.find(prefix)) << path;
        if (!c.expected.empty())
        {
            EXPECT_EQ(prefix + c.expected, record.seen.back());
        }
    }
    // A null test, with or without context, takes nothing; a null result is left alone.
    char result[KEL_TEXT_SIZE] = "left over";
    kelReg::FindUninstallEntry("KelTest Alpha", result, false, false, NULL, &result);
    EXPECT_STREQ("", result);
    kelReg::EntryTest none = NULL;
    kelStrings::CopyText(result, sizeof result, "left over");
    kelReg::FindUninstallEntry("KelTest Alpha", result, false, false, none);
    EXPECT_STREQ("", result);
    WalkRecord record;
    kelReg::FindUninstallEntry("KelTest Alpha", NULL, false, false, RecordEntry, &record);
    EXPECT_EQ(NULL, record.contextSeen);
}

TEST(FindProductCode, ExactMatchIgnoresOnlyTheCaseOfAsciiLetters)
{
    // "\xC9" and "\xE9" are one letter in two cases in code page 1252.
    UninstallEntry accented("KelTestAccent", 0, "KelTest \xC9toile", "x");
    // Here the accented letter is the same byte on both sides and the rest differs in ASCII case
    // alone, so it matches. In the next search that byte differs, and the entry is not found.
    EXPECT_EQ("KelTestAccent", Find("keltest \xC9TOILE", true, false));
    EXPECT_EQ("", Find("KelTest \xE9toile", true, false));
}

TEST(FindProductCode, TheLongestKeyNameFillsTheEnumerationBufferExactly)
{
    // 254 characters and the terminator fill the enumeration's 255-character buffer.
    std::string longest = "KelTestB" + std::string(254 - 8, 'y');
    UninstallEntry found(longest.c_str(), 0, "KelTest Long Names", "x");
    ASSERT_TRUE(found.Created());
    if (!OpensWithAnsiCall(longest))
        GTEST_SKIP() << "Wine's ANSI registry calls refuse a key path over 260 characters "
                        "(RegOpenKeyExA answers 234 past 208 characters below the Uninstall key)";
    GuardedBuffer<KEL_TEXT_SIZE> result;
    kelReg::FindProductCode("KelTest Long Names", result.get(), true, false);
    EXPECT_EQ(longest, result.get());
    EXPECT_TRUE(result.GuardIntact());
}

TEST(FindProductCode, SkipsAnEntryWhoseNameDoesNotFitAndGoesOn)
{
    // The name has 8 + 247 = 255 characters and would need 256 bytes with its terminator, one more
    // than the enumeration buffer has.
    std::string tooLong = "KelTestA" + std::string(255 - 8, 'x');
    UninstallEntry skipped(tooLong.c_str(), 0, "KelTest Long Names", "x");
    ASSERT_TRUE(skipped.Created());
    // Has the same display name but a key name that sorts after "KelTestA". A lookup that gave up
    // at the oversized entry would not get this far.
    UninstallEntry found("KelTestC", 0, "KelTest Long Names", "x");
    EXPECT_EQ("KelTestC", Find("KelTest Long Names", true, false));
}
