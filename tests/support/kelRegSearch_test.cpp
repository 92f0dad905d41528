#include "kelTest.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::TempKey;

namespace
{
typedef char NameTable[kelReg::NameTableEntries][KEL_SHORT_SIZE];
// 500 entries of 255 bytes make 127500 bytes. An enumerator is a compile-time constant, so it can
// serve as the template argument of GuardedBuffer below.
enum { TABLE_BYTES = kelReg::NameTableEntries * KEL_SHORT_SIZE };

// A name table of exactly 500 x 255 characters followed by guard bytes.
struct GuardedTable
{
    // One flat block holds all rows, so a write past the last row lands in the guard bytes. A name
    // that overruns its own row lands in the next row instead, which GuardIntact does not see.
    GuardedBuffer<TABLE_BYTES> buffer;
    // The non-zero fill makes each entry start non-empty. A test can then tell an entry the callee
    // emptied from one it never touched.
    explicit GuardedTable(char fill = 'x') : buffer(fill) {}
    // Views the flat bytes as rows of KEL_SHORT_SIZE characters, the shape the kelReg functions
    // take. The pointer stays owned by buffer and is valid as long as this object lives.
    char (*get())[KEL_SHORT_SIZE] { return reinterpret_cast<char(*)[KEL_SHORT_SIZE]>(buffer.get()); }
    bool GuardIntact() const { return buffer.GuardIntact(); }
    // Looks at the first character of each row alone: a terminator there makes the row an empty
    // string, whatever bytes follow it.
    bool AllEmpty()
    {
        for (int i = 0; i < kelReg::NameTableEntries; ++i)
            if (get()[i][0] != '\0')
                return false;
        return true;
    }
};

// Below HKEY_CURRENT_USER both views share this key, whereas HKEY_LOCAL_MACHINE\SOFTWARE is
// separate for 32-bit and 64-bit programs. That is why the tests that need differing views use the
// machine keys.
const std::string userKey = "Software\\KelTest\\RegSearch";
const std::string machineKey = "SOFTWARE\\KelTest\\RegSearch";
// Kept apart from machineKey so that it can exist in the 64-bit view while the default view has no
// such key.
const std::string machineKey64Only = "SOFTWARE\\KelTest\\RegSearch64Only";

// An empty name asks for the key's default value. A key that cannot be opened gives false just
// like a missing value, so a false result alone does not prove that the key is still there. A view
// of 0 means the default view of the process.
bool HasValue(HKEY root, const std::string& path, const char* name, REGSAM view = 0)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    bool present = RegQueryValueExA(key, name, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

// Returns -1 when the key cannot be opened, so an expected 0 also proves that the key itself
// survived. A default value that has been set counts as one value.
int CountValues(HKEY root, const std::string& path, REGSAM view = 0)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return -1;
    DWORD values = 0;
    RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(key);
    return (int)values;
}

// Succeeds for a key that exists already, and creates missing parent keys on the way.
bool MakeSubKey(HKEY root, const std::string& path, REGSAM view = 0)
{
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_WRITE | view, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Creates count sub-keys (or values) below an open key, named by Name(i).
std::string Name(const char* prefix, int i, size_t length)
{
    char head[32];
    // At least three digits keep the names distinct, and from 1000 on the number simply takes a
    // fourth: Name("V", 7, 8) gives "V007nnnn" and Name("W", 2999, 8) gives "W2999nnn".
    snprintf(head, sizeof head, "%s%03d", prefix, i);
    std::string name = head;
    // The padding letter matters to callers: the tests that search for "n" match any padded name
    // through it. A name already at the wanted length is returned uncut.
    if (name.size() < length)
        name += std::string(length - name.size(), 'n');
    return name;
}

// A test key under HKEY_CURRENT_USER, removed with everything below it afterwards
// (TempKey's own clean-up walks only the first 64 sub-keys).
class RegSearch : public ::testing::Test
{
protected:
    // open starts as NULL so that TearDown can tell whether SetUp got as far as opening the key.
    RegSearch() : key(HKEY_CURRENT_USER, userKey.c_str(), 0), open(NULL) {}
    void SetUp() override
    {
        ASSERT_TRUE(key.Created());
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExA(HKEY_CURRENT_USER, path(), 0, KEY_ALL_ACCESS, &open));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no handle to close.
        if (open != NULL)
            RegCloseKey(open);
        // TearDown runs before the fixture's members are destroyed, so the tree is gone before
        // TempKey does its own clean-up. Without this, a test with 501 sub-keys would leave some
        // behind for the next one.
        RegDeleteTreeA(HKEY_CURRENT_USER, path());
    }
    const char* path() const { return userKey.c_str(); }
    // Writes through the handle from SetUp. The data size of 2 covers "v" and its terminator. A
    // failing assertion leaves this helper alone, so the calling test continues with the failure
    // recorded.
    void AddValues(const char* prefix, int count, size_t length = 8)
    {
        for (int i = 0; i < count; ++i)
        {
            std::string name = Name(prefix, i, length);
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(open, name.c_str(), 0, REG_SZ, (const BYTE*)"v", 2));
        }
    }
    void AddSubKeys(const char* prefix, int count, size_t length = 8)
    {
        for (int i = 0; i < count; ++i)
        {
            HKEY sub;
            std::string name = Name(prefix, i, length);
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(open, name.c_str(), 0, NULL, 0, KEY_WRITE,
                                                     NULL, &sub, NULL));
            // Closed in each round, so that a test making 501 sub-keys does not hold 501 handles.
            RegCloseKey(sub);
        }
    }
    TempKey key;
    HKEY open;
};
} // namespace

TEST_F(RegSearch, DeleteAllValuesDeletesEveryValueAndLeavesTheKeys)
{
    // The empty name sets the default value, which counts as one of the three values deleted
    // below.
    ASSERT_TRUE(key.SetString("", "default"));
    ASSERT_TRUE(key.SetString("One", "1"));
    DWORD two = 2;
    ASSERT_TRUE(key.SetBytes("Two", &two, sizeof two, REG_DWORD));
    ASSERT_TRUE(MakeSubKey(HKEY_CURRENT_USER, userKey + "\\Child"));
    ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, (userKey + "\\Child").c_str(), "Kept", "k"));

    // HKEY_CURRENT_USER\Software is one key in both views: pass 2 finds it empty.
    EXPECT_EQ(3, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
    // Zero rather than -1 shows that the key was emptied and not removed.
    EXPECT_EQ(0, CountValues(HKEY_CURRENT_USER, userKey));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, userKey + "\\Child", "Kept"));
    // An empty key, a missing key and a null path each give 0, so a caller cannot tell them apart
    // by the result.
    EXPECT_EQ(0, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
    EXPECT_EQ(0, kelReg::DeleteAllValues(HKEY_CURRENT_USER, (userKey + "\\Missing").c_str()));
    EXPECT_EQ(0, kelReg::DeleteAllValues(HKEY_CURRENT_USER, NULL));
}

TEST_F(RegSearch, DeleteAllValuesDeletes255NamesAPassAndCountsTheRest)
{
    AddValues("V", 300);
    if (keltest::Is64BitWindows())
    {
        // Pass 1 counts 300 and deletes 255; pass 2 sees the same key and the other 45.
        EXPECT_EQ(345, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
        EXPECT_EQ(0, CountValues(HKEY_CURRENT_USER, userKey));
    }
    else
    {
        // The result is the number of names counted, not the number deleted. With one view there
        // is one pass: it reports 300, removes 255 and leaves 45, which the next call reports and
        // removes.
        EXPECT_EQ(300, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
        EXPECT_EQ(45, CountValues(HKEY_CURRENT_USER, userKey));
        EXPECT_EQ(45, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
        EXPECT_EQ(0, CountValues(HKEY_CURRENT_USER, userKey));
    }
}

TEST_F(RegSearch, DeleteAllValuesTakesTheLongest254CharacterNames)
{
    // 254 characters and the terminator fill a 255-byte entry exactly. The names differ in their
    // first four characters, "A000" to "A002".
    AddValues("A", 3, 254);
    EXPECT_EQ(3, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
    EXPECT_EQ(0, CountValues(HKEY_CURRENT_USER, userKey));
}

TEST_F(RegSearch, DeleteAllValuesEndsAPassAtANameOf255CharactersOrMore)
{
    // The long name sorts and is made first: it goes into the list cut to 254
    // characters, so its deletion finds nothing, and the walk ends there.
    AddValues("L", 1, 300);
    ASSERT_TRUE(key.SetString("Zed", "z"));
    // Each pass counts the one cut name and stops before "Zed", so the result equals the number of
    // passes while both values stay.
    int passes = keltest::Is64BitWindows() ? 2 : 1;
    EXPECT_EQ(passes, kelReg::DeleteAllValues(HKEY_CURRENT_USER, path()));
    EXPECT_EQ(2, CountValues(HKEY_CURRENT_USER, userKey));
}

TEST(RegSearchViews, DeleteAllValuesInThe64BitViewDeletesThroughTheDefaultView)
{
    if (!keltest::Is64BitWindows())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    // Only in the 64-bit view: pass 2 finds the values and deletes them there.
    TempKey only64(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), KEY_WOW64_64KEY);
    ASSERT_TRUE(only64.SetString("", "d"));
    ASSERT_TRUE(only64.SetString("One", "1"));
    // Pass 1 finds no such key in the default view and adds nothing; pass 2 adds 2. As the default
    // view lacks the key, the deletions do reach the 64-bit values here.
    EXPECT_EQ(2, kelReg::DeleteAllValues(HKEY_LOCAL_MACHINE, machineKey64Only.c_str()));
    EXPECT_EQ(0, CountValues(HKEY_LOCAL_MACHINE, machineKey64Only, KEY_WOW64_64KEY));

    // In both views: the 64-bit names are counted, but their deletion goes to the
    // default view, where they are gone already; the 64-bit values remain.
    TempKey both32(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0);
    TempKey both64(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY);
    ASSERT_TRUE(both32.SetString("A32", "a"));
    ASSERT_TRUE(both32.SetString("B32", "b"));
    ASSERT_TRUE(both64.SetString("A64", "a"));
    ASSERT_TRUE(both64.SetString("B64", "b"));
    ASSERT_TRUE(both64.SetString("C64", "c"));
    // 2 names from the default view and 3 from the 64-bit view add up to 5, although just the
    // first 2 are removed. The two counts that follow show which side lost its values.
    EXPECT_EQ(5, kelReg::DeleteAllValues(HKEY_LOCAL_MACHINE, machineKey.c_str()));
    EXPECT_EQ(0, CountValues(HKEY_LOCAL_MACHINE, machineKey, KEY_WOW64_32KEY));
    EXPECT_EQ(3, CountValues(HKEY_LOCAL_MACHINE, machineKey, KEY_WOW64_64KEY));
}

TEST_F(RegSearch, DeleteMatchingValuesByContainedOrEqualName)
{
    // The search text below starts with a backslash, so the bare "Tool.exe" must survive it, while
    // "C:\\tool.exe.bak" matches because text may follow the match.
    const char* names[] = {"C:\\App\\Tool.exe", "D:\\x\\TOOL.EXE", "C:\\tool.exe.bak", "Other",
                           "", "Tool.exe"};
    for (const char* name : names)
        ASSERT_TRUE(key.SetString(name, "v"));
    EXPECT_EQ(3, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "\\tool.exe", false));
    struct Case
    {
        const char* name;
        bool remains;
    } cases[] = {
        {"C:\\App\\Tool.exe", false}, {"D:\\x\\TOOL.EXE", false}, {"C:\\tool.exe.bak", false},
        {"Other", true},              {"", true},                 {"Tool.exe", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Checks each name by itself, since the count of 3 would also fit if the wrong three had
        // been deleted.
        EXPECT_EQ(c.remains, HasValue(HKEY_CURRENT_USER, userKey, c.name));
    }
    // Exact with the empty text: the default value alone.
    EXPECT_EQ(1, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "", true));
    EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, userKey, ""));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, userKey, "Other"));
    // Exact compares whole names; contains never matches the empty text.
    EXPECT_EQ(0, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "tool", true));
    // Exact matching still ignores case: "TOOL.EXE" removes "Tool.exe", which the search for
    // "tool" one step earlier left alone. The calls build on each other, so their order matters.
    EXPECT_EQ(1, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "TOOL.EXE", true));
    EXPECT_EQ(0, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "", false));
    EXPECT_EQ(0, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), NULL, false));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, userKey, "Other"));
}

TEST_F(RegSearch, DeleteMatchingValuesPassesOverLongNamesAndTakes255APass)
{
    AddValues("M", 1, 300); // matches, but too long to take
    ASSERT_TRUE(key.SetString("Match me", "v"));
    // Unlike DeleteAllValues, this walk goes on past a name that is too long, so "Match me" is
    // reached and deleted and the long name is the one value left.
    EXPECT_EQ(1, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "m", false));
    EXPECT_EQ(1, CountValues(HKEY_CURRENT_USER, userKey));

    // None of these names reaches the long "M" name's fate: that one has no "t" in it, so it stays
    // in all the counts below.
    AddValues("T", 300);
    if (keltest::Is64BitWindows())
    {
        // Pass 1 takes 255 matches and pass 2 the other 45. The matches are counted as they are
        // taken, so the sum is 300 and not the 345 that DeleteAllValues gives.
        EXPECT_EQ(300, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "t", false));
        EXPECT_EQ(1, CountValues(HKEY_CURRENT_USER, userKey));
    }
    else
    {
        // Further matches are neither counted nor deleted.
        EXPECT_EQ(255, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path(), "t", false));
        // 45 matches left over plus the long name from the first half make 46.
        EXPECT_EQ(46, CountValues(HKEY_CURRENT_USER, userKey));
    }
}

TEST_F(RegSearch, ValueExistsWithItsContainsFlag)
{
    // The key has no default value yet, so the empty text fails in both modes in the table below.
    ASSERT_TRUE(key.SetString("Path", "C:\\"));
    struct Case
    {
        const char* text;
        bool contains;
        bool exists;
    } cases[] = {
        {"path", false, true}, {"PATH", false, true}, {"pat", false, false},
        {"at", true, true},    {"", true, false},     {"", false, false},
        {"Paths", true, false}, {NULL, true, false},
    };
    for (const Case& c : cases)
    {
        // A std::string cannot be built from a null pointer, so the null case gets a label of its
        // own.
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + (c.contains ? " contains" : " equal"));
        EXPECT_EQ(c.exists, kelReg::ValueExists(HKEY_CURRENT_USER, path(), c.text, c.contains));
    }
    // Once the default value exists, the exact search for the empty text finds it. This is the
    // same call that gave false in the table.
    ASSERT_TRUE(key.SetString("", "default"));
    EXPECT_TRUE(kelReg::ValueExists(HKEY_CURRENT_USER, path(), "", false));
    EXPECT_FALSE(kelReg::ValueExists(HKEY_CURRENT_USER, (userKey + "\\Missing").c_str(), "Path", false));
}

TEST_F(RegSearch, FindSubKeyAndFindSubKeysByContainedOrEqualName)
{
    AddSubKeys("Other", 1);
    ASSERT_TRUE(MakeSubKey(HKEY_CURRENT_USER, userKey + "\\Microsoft"));
    ASSERT_TRUE(MakeSubKey(HKEY_CURRENT_USER, userKey + "\\Micron"));

    // The text is a marker: if it is still there after a failed find, the function did not write
    // to its output.
    char result[KEL_TEXT_SIZE] = "left over";
    EXPECT_TRUE(kelReg::FindSubKey(HKEY_CURRENT_USER, path(), "micro", false, result));
    std::string first = result;
    // Either match is accepted, so the test does not depend on the order in which Windows lists
    // sub-keys.
    EXPECT_TRUE(first == "Microsoft" || first == "Micron") << first;
    EXPECT_TRUE(kelReg::FindSubKey(HKEY_CURRENT_USER, path(), "MICROSOFT", true, result));
    EXPECT_STREQ("Microsoft", result);
    kelStrings::CopyText(result, sizeof result, "left over");
    EXPECT_FALSE(kelReg::FindSubKey(HKEY_CURRENT_USER, path(), "micro", true, result));
    EXPECT_FALSE(kelReg::FindSubKey(HKEY_CURRENT_USER, path(), "", false, result));
    EXPECT_STREQ("left over", result);

    GuardedTable table;
    EXPECT_EQ(2, kelReg::FindSubKeys(HKEY_CURRENT_USER, path(), "micro", false, table.get()));
    // Finds store from entry 0, whereas the listings start at entry 1. Comparing as sets leaves
    // the order open.
    std::set<std::string> found = {table.get()[0], table.get()[1]};
    EXPECT_EQ((std::set<std::string>{"Microsoft", "Micron"}), found);
    // The finds do not empty the table.
    EXPECT_EQ('x', table.get()[2][0]);
    std::string before = table.get()[0];
    // With no match the earlier names stay in the table, and just the 0 tells the caller that they
    // are stale.
    EXPECT_EQ(0, kelReg::FindSubKeys(HKEY_CURRENT_USER, path(), "micro", true, table.get()));
    EXPECT_EQ(before, table.get()[0]);
    EXPECT_TRUE(table.GuardIntact());
}

TEST_F(RegSearch, FindsOnAKeyWithoutSubKeysLeaveTheirOutputs)
{
    // The value's name contains "n", so a find that looked at values instead of sub-keys would
    // wrongly succeed.
    ASSERT_TRUE(key.SetString("NotAKey", "v"));
    char result[KEL_TEXT_SIZE] = "left over";
    EXPECT_FALSE(kelReg::FindSubKey(HKEY_CURRENT_USER, path(), "n", false, result));
    EXPECT_STREQ("left over", result);
    EXPECT_FALSE(kelReg::FindSubKey(HKEY_CURRENT_USER, (userKey + "\\Missing").c_str(), "n", false,
                                    result));
    EXPECT_STREQ("left over", result);
    GuardedTable table;
    EXPECT_EQ(0, kelReg::FindSubKeys(HKEY_CURRENT_USER, path(), "n", false, table.get()));
    EXPECT_EQ(0, kelReg::FindSubKeys64(HKEY_CURRENT_USER, path(), "n", false, table.get()));
    EXPECT_EQ('x', table.get()[0][0]);
}

TEST_F(RegSearch, FindSubKeyPassesOverANameTooLongForItsBuffer)
{
    // 255 characters: the longest key name Windows takes, one more than the
    // enumeration buffer holds with its terminator.
    AddSubKeys("A", 1, 255);
    // Both names contain "n" from their padding. The "A" name comes first in the walk, so the find
    // has to step past it to reach this one.
    AddSubKeys("B", 1, 254);
    GuardedBuffer<KEL_TEXT_SIZE> result;
    EXPECT_TRUE(kelReg::FindSubKey(HKEY_CURRENT_USER, path(), "n", false, result.get()));
    EXPECT_EQ(Name("B", 0, 254), result.get());
    EXPECT_TRUE(result.GuardIntact());
}

TEST_F(RegSearch, FindSubKeysFillsAllFiveHundredEntriesAndNoMore)
{
    // One sub-key more than the table has entries, each with the longest name that fits an entry,
    // so a loop running one step too far would hit the guard bytes.
    AddSubKeys("K", 501, 254);
    GuardedTable table;
    EXPECT_EQ(500, kelReg::FindSubKeys(HKEY_CURRENT_USER, path(), "K", false, table.get()));
    std::set<std::string> names;
    for (int i = 0; i < kelReg::NameTableEntries; ++i)
    {
        ASSERT_EQ(254u, strlen(table.get()[i])) << i;
        names.insert(table.get()[i]);
    }
    // 500 different names prove that no sub-key was stored twice.
    EXPECT_EQ(500u, names.size());
    EXPECT_TRUE(table.GuardIntact());

    // The listing leaves entry 0 empty and stores 499.
    GuardedTable listed;
    // Entries 1 to 499 take names, so 2 of the 501 sub-keys are left out.
    EXPECT_EQ(499, kelReg::ListSubKeys(HKEY_CURRENT_USER, path(), listed.get()));
    EXPECT_STREQ("", listed.get()[0]);
    for (int i = 1; i < kelReg::NameTableEntries; ++i)
        ASSERT_EQ(254u, strlen(listed.get()[i])) << i;
    EXPECT_TRUE(listed.GuardIntact());
}

TEST_F(RegSearch, ListValueNamesStores499LongestNamesFromEntry1)
{
    // One value more than the 499 usable entries, so the walk must stop at the table's end and not
    // at the last value.
    AddValues("N", 500, 254);
    GuardedTable table;
    EXPECT_EQ(499, kelReg::ListValueNames(HKEY_CURRENT_USER, path(), table.get()));
    EXPECT_STREQ("", table.get()[0]);
    std::set<std::string> names;
    for (int i = 1; i < kelReg::NameTableEntries; ++i)
    {
        ASSERT_EQ(254u, strlen(table.get()[i])) << i;
        names.insert(table.get()[i]);
    }
    EXPECT_EQ(499u, names.size());
    EXPECT_TRUE(table.GuardIntact());
}

TEST_F(RegSearch, ListingsLeaveEntry0EmptyAndEmptyTheWholeTableFirst)
{
    ASSERT_TRUE(MakeSubKey(HKEY_CURRENT_USER, userKey + "\\First"));
    ASSERT_TRUE(MakeSubKey(HKEY_CURRENT_USER, userKey + "\\Second"));
    ASSERT_TRUE(key.SetString("", "default"));
    ASSERT_TRUE(key.SetString("Named", "n"));

    GuardedTable keys;
    EXPECT_EQ(2, kelReg::ListSubKeys(HKEY_CURRENT_USER, path(), keys.get()));
    EXPECT_STREQ("", keys.get()[0]);
    EXPECT_EQ((std::set<std::string>{"First", "Second"}),
              (std::set<std::string>{keys.get()[1], keys.get()[2]}));
    // These entries held the fill before the call, so finding them empty shows that the listing
    // cleared them.
    for (int i = 3; i < kelReg::NameTableEntries; ++i)
        ASSERT_STREQ("", keys.get()[i]) << i;

    GuardedTable values;
    EXPECT_EQ(2, kelReg::ListValueNames(HKEY_CURRENT_USER, path(), values.get()));
    EXPECT_STREQ("", values.get()[0]);
    // The default value is listed under its empty name, so an empty entry may be a real result.
    // Callers need the count to find the end.
    EXPECT_EQ((std::set<std::string>{"", "Named"}),
              (std::set<std::string>{values.get()[1], values.get()[2]}));
    EXPECT_STREQ("", values.get()[3]);

    struct Case
    {
        const char* label;
        HKEY root;
        const char* keyPath;
    } refused[] = {
        {"empty key path", HKEY_CURRENT_USER, ""},
        {"null key path", HKEY_CURRENT_USER, NULL},
        {"null root", NULL, path()},
        {"missing key", HKEY_CURRENT_USER, "Software\\KelTest\\RegSearch\\Missing"},
    };
    // The terminator written at index KEL_TEXT_SIZE makes the path exactly KEL_TEXT_SIZE
    // characters long, one more than a buffer of that size holds with its terminator.
    std::string over(KEL_TEXT_SIZE + 1, 'p');
    over[KEL_TEXT_SIZE] = '\0';
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.label);
        // A new table for each case brings back the 'x' fill. AllEmpty then proves that the table
        // is cleared even when the key is refused, where the finds would leave it alone.
        GuardedTable table;
        EXPECT_EQ(0, kelReg::ListSubKeys(c.root, c.keyPath, table.get()));
        EXPECT_TRUE(table.AllEmpty());
        GuardedTable valueTable;
        EXPECT_EQ(0, kelReg::ListValueNames(c.root, c.keyPath, valueTable.get()));
        EXPECT_TRUE(valueTable.AllEmpty());
    }
    GuardedTable table;
    EXPECT_EQ(0, kelReg::ListSubKeys(HKEY_CURRENT_USER, over.c_str(), table.get()));
    EXPECT_TRUE(table.AllEmpty());
}

TEST(RegSearchViews, TheFindsAndListingsInBothViews)
{
    // The default view is the process's own: the 32-bit one for a 32-bit program, the
    // 64-bit one for a 64-bit program; 32-bit Windows has one registry.
    bool process64 = keltest::Is64BitProcess();
    bool wow = keltest::IsWindows64();
    const char* own = process64 ? "In64" : "In32";
    TempKey both32(HKEY_LOCAL_MACHINE, machineKey.c_str(), process64 ? KEY_WOW64_32KEY : 0);
    TempKey both64(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY);
    ASSERT_TRUE(MakeSubKey(HKEY_LOCAL_MACHINE, machineKey + "\\In32", KEY_WOW64_32KEY));
    ASSERT_TRUE(MakeSubKey(HKEY_LOCAL_MACHINE, machineKey + "\\In64", KEY_WOW64_64KEY));
    ASSERT_TRUE(both64.SetString("Value64", "v"));
    TempKey only64(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), KEY_WOW64_64KEY);
    ASSERT_TRUE(MakeSubKey(HKEY_LOCAL_MACHINE, machineKey64Only + "\\Only64Sub", KEY_WOW64_64KEY));
    ASSERT_TRUE(only64.SetString("Only64Value", "v"));

    const char* both = machineKey.c_str();
    const char* in64 = machineKey64Only.c_str();
    GuardedTable table;
    // The key in both views is read in the default view.
    EXPECT_EQ(wow ? 1 : 2, kelReg::FindSubKeys(HKEY_LOCAL_MACHINE, both, "in", false, table.get()));
    EXPECT_STREQ(wow ? own : "In32", table.get()[0]);
    if (wow)
    {
        EXPECT_EQ(1, kelReg::FindSubKeys64(HKEY_LOCAL_MACHINE, both, "in", false, table.get()));
        EXPECT_STREQ("In64", table.get()[0]);
        EXPECT_EQ(process64, kelReg::ValueExists(HKEY_LOCAL_MACHINE, both, "Value64", false));
    }
    else
    {
        EXPECT_EQ(2, kelReg::FindSubKeys64(HKEY_LOCAL_MACHINE, both, "in", false, table.get()));
    }
    EXPECT_EQ(wow ? 1 : 2, kelReg::ListSubKeys(HKEY_LOCAL_MACHINE, both, table.get()));

    // The key only in the 64-bit view is found there by every operation.
    char result[KEL_TEXT_SIZE] = "";
    EXPECT_TRUE(kelReg::FindSubKey(HKEY_LOCAL_MACHINE, in64, "only64", false, result));
    EXPECT_STREQ("Only64Sub", result);
    EXPECT_EQ(1, kelReg::FindSubKeys(HKEY_LOCAL_MACHINE, in64, "Only64Sub", true, table.get()));
    EXPECT_EQ(1, kelReg::FindSubKeys64(HKEY_LOCAL_MACHINE, in64, "Only64Sub", true, table.get()));
    EXPECT_TRUE(kelReg::ValueExists(HKEY_LOCAL_MACHINE, in64, "only64value", false));
    EXPECT_EQ(1, kelReg::ListSubKeys(HKEY_LOCAL_MACHINE, in64, table.get()));
    EXPECT_STREQ("Only64Sub", table.get()[1]);
    EXPECT_EQ(1, kelReg::ListValueNames(HKEY_LOCAL_MACHINE, in64, table.get()));
    EXPECT_STREQ("Only64Value", table.get()[1]);
    EXPECT_TRUE(table.GuardIntact());
}

TEST(RegSearchUsers, ListUserSidsAndListLoadedUserHives)
{
    // What HKEY_USERS holds, read with the raw calls.
    std::vector<std::string> all;
    HKEY users;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_USERS, "", 0, KEY_ENUMERATE_SUB_KEYS, &users));
    // Holds the longest key name of 255 characters and its terminator.
    char name[256];
    for (DWORD i = 0; RegEnumKeyA(users, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        all.push_back(name);
    RegCloseKey(users);
    std::set<std::string> sids, hives;
    // The two sets may overlap. A name such as "S-1-5-18" goes into both, one ending in "_Classes"
    // after a SID into sids alone, and ".DEFAULT" into hives alone.
    for (const std::string& n : all)
    {
        if (kelStrings::FindNoCase(n.c_str(), "s-") != 0)
            sids.insert(n);
        if (kelStrings::FindNoCase(n.c_str(), "_Classes") == 0)
            hives.insert(n);
    }
    char user[256] = "";
    DWORD userSize = sizeof user;
    GetUserNameA(user, &userSize);
    std::string seen;
    for (const std::string& n : all)
        seen += n + " ";
    // Stores the names in the test report, so that a failure on another machine can be understood
    // from what was loaded there.
    RecordProperty("HKEY_USERS", seen);
    ASSERT_FALSE(sids.empty()) << seen;
    ASSERT_TRUE(hives.count(".DEFAULT") == 1 || hives.count(".Default") == 1) << seen;

    GuardedTable sidTable;
    int sidCount = kelReg::ListUserSids(sidTable.get());
    EXPECT_EQ((int)sids.size(), sidCount);
    std::set<std::string> gotSids;
    // The SIDs fill entries 0 to sidCount - 1, while the hives further down fill entries 1 to
    // hiveCount.
    for (int i = 0; i < sidCount; ++i)
        gotSids.insert(sidTable.get()[i]);
    EXPECT_EQ(sids, gotSids);
    EXPECT_EQ('x', sidTable.get()[sidCount][0]); // not emptied
    EXPECT_TRUE(sidTable.GuardIntact());

    GuardedTable hiveTable;
    int hiveCount = kelReg::ListLoadedUserHives(hiveTable.get());
    EXPECT_EQ((int)hives.size(), hiveCount);
    EXPECT_STREQ("", hiveTable.get()[0]);
    std::set<std::string> gotHives;
    for (int i = 1; i <= hiveCount; ++i)
        gotHives.insert(hiveTable.get()[i]);
    EXPECT_EQ(hives, gotHives);
    // The entry after the last hive is empty here but still held 'x' after ListUserSids: one
    // function clears the table, the other does not.
    EXPECT_STREQ("", hiveTable.get()[hiveCount + 1]);
    EXPECT_TRUE(hiveTable.GuardIntact());
}

namespace
{
// Carries the input to the walking thread and its results back. It lives on the test's stack, so
// the thread must have ended before the test returns, and the test reads the results after waiting
// for it.
struct WalkOnDeletedKey
{
    const char* path;
    HANDLE started;
    bool exists;
    int values;
};

DWORD WINAPI WalkValues(void* argument)
{
    WalkOnDeletedKey* walk = (WalkOnDeletedKey*)argument;
    // Signalled before the first walk, so the waiting test knows that the thread runs but not yet
    // that the walk has begun; its short sleep covers that gap.
    SetEvent(walk->started);
    // A name that matches nothing forces the walk through all the values instead of letting it
    // stop early at a hit.
    walk->exists = kelReg::ValueExists(HKEY_CURRENT_USER, walk->path, "no such name", true);
    walk->values = kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, walk->path, "no such name", true);
    return 0;
}
} // namespace

TEST_F(RegSearch, WalksEndWhenTheKeyIsDeletedUnderThem)
{
    // A handle to a key deleted meanwhile answers every index with an error other
    // than "no more items"; a walk that passed such an index over would never end.
    std::string doomed = userKey + "\\Doomed";
    // Stays open across the deletion, so that the test can itself see what a handle to a deleted
    // key answers.
    HKEY held;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, doomed.c_str(), 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &held, NULL));
    // A large number of values makes the walk last long enough for the deletion to fall inside it.
    for (int i = 0; i < 3000; ++i)
    {
        std::string name = Name("W", i, 8);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(held, name.c_str(), 0, REG_SZ, (const BYTE*)"v", 2));
    }
    // The event is manual-reset and starts unsignalled. The results start as true and -1, the
    // opposite of what is expected, so a thread that never got to its calls cannot pass the test.
    WalkOnDeletedKey walk = {doomed.c_str(), CreateEventA(NULL, TRUE, FALSE, NULL), true, -1};
    HANDLE thread = CreateThread(NULL, 0, WalkValues, &walk, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    WaitForSingleObject(walk.started, 5000);
    Sleep(2); // into the walk of 3000 names (the walk takes tens of milliseconds)
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, doomed.c_str()));
    char name[16];
    DWORD size = sizeof name;
    // Asks the held handle for index 0 straight after the deletion. ERROR_KEY_DELETED confirms
    // that the key was really in the state this test is about.
    LONG after = RegEnumValueA(held, 0, name, &size, NULL, NULL, NULL, NULL);
    // The time limit turns an endless walk into a failed test instead of a test run that hangs.
    DWORD waited = WaitForSingleObject(thread, 10000);
    EXPECT_EQ(WAIT_OBJECT_0, waited) << "a walk did not end on a deleted key";
    // A thread still walking would later write into walk, which is gone once the test returns, so
    // it is stopped first.
    if (waited != WAIT_OBJECT_0)
        TerminateThread(thread, 1);
    CloseHandle(thread);
    CloseHandle(walk.started);
    RegCloseKey(held);
    EXPECT_EQ(ERROR_KEY_DELETED, after);
    EXPECT_FALSE(walk.exists);
    EXPECT_EQ(0, walk.values);
}

namespace
{
// Switches on a privilege that the process token already holds; it cannot grant a new one. False
// means that the token could not be opened, the name is unknown or the privilege is not held.
bool EnablePrivilege(const char* name)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges reports success even when it assigned nothing, and just the last error
    // tells the difference. It has to be read right after the call, before CloseHandle can change
    // it.
    bool enabled = LookupPrivilegeValueA(NULL, name, &privileges.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL) &&
                   GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

// A user's hive and its "_Classes" companion loaded under HKEY_USERS for a test,
// as Windows loads them for a user who logs on, and unloaded afterwards.
class LoadedHives
{
public:
    // Saves a temporary empty key to two files and loads each below HKEY_USERS. It reports trouble
    // through loaded and the two status fields, so the test can skip where the rights are missing.
    LoadedHives() : loaded(0)
    {
        // The results are not checked here, because a missing privilege shows up in saveStatus or
        // loadStatus.
        EnablePrivilege("SeBackupPrivilege");
        EnablePrivilege("SeRestorePrivilege");
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        const char* sourceKey = "Software\\KelTest\\RegSearchHive";
        HKEY source;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, sourceKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &source,
                            NULL) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < 2; ++i)
        {
            files[i] = std::string(temp) + (i == 0 ? "keltest-user.hiv" : "keltest-classes.hiv");
            // RegSaveKeyA fails if the file exists, so one left by an interrupted run has to go
            // first.
            DeleteFileA(files[i].c_str());
            saveStatus = RegSaveKeyA(source, files[i].c_str(), NULL);
            if (saveStatus != ERROR_SUCCESS)
                break;
            loadStatus = RegLoadKeyA(HKEY_USERS, names[i], files[i].c_str());
            if (loadStatus != ERROR_SUCCESS)
                break;
            // Counted after a successful load, so the destructor unloads exactly the hives that
            // are there.
            ++loaded;
        }
        RegCloseKey(source);
        // The hives now live in their own files, so the key they were saved from is no longer
        // needed.
        RegDeleteKeyA(HKEY_CURRENT_USER, sourceKey);
    }
    // Unloads before deleting, since Windows keeps the file of a loaded hive open and it could not
    // be deleted.
    ~LoadedHives()
    {
        for (int i = 0; i < loaded; ++i)
            RegUnLoadKeyA(HKEY_USERS, names[i]);
        // A name is still empty if the constructor gave up before reaching that file.
        for (int i = 0; i < 2; ++i)
            if (!files[i].empty())
                DeleteFileA(files[i].c_str());
    }
    int loaded;
    // -1 means that the call was never reached, which the skip message then shows in place of a
    // Windows error code.
    LONG saveStatus = -1, loadStatus = -1;
    const char* names[2] = {"S-1-5-21-1111-2222-3333-4444", "S-1-5-21-1111-2222-3333-4444_Classes"};

private:
    std::string files[2];
};

// Searches the entries from from up to but not including to, with case respected. Tables from
// ListUserSids need 0 to count, those from ListLoadedUserHives 1 to count + 1.
bool TableHolds(char table[][KEL_SHORT_SIZE], int from, int to, const char* name)
{
    for (int i = from; i < to; ++i)
        if (strcmp(table[i], name) == 0)
            return true;
    return false;
}
} // namespace

TEST(RegSearchUsers, ALoggedOnUsersClassesCompanionIsNoHive)
{
    LoadedHives hives;
    if (hives.loaded < 2)
        GTEST_SKIP() << "could not load test hives under HKEY_USERS (RegSaveKeyA " << hives.saveStatus
                     << ", RegLoadKeyA " << hives.loadStatus << ")";
    GuardedTable sids;
    int sidCount = kelReg::ListUserSids(sids.get());
    EXPECT_TRUE(TableHolds(sids.get(), 0, sidCount, hives.names[0]));
    // The companion's name contains the SID, so ListUserSids returns it too. A caller that wants
    // one entry per user has to filter it out or use ListLoadedUserHives.
    EXPECT_TRUE(TableHolds(sids.get(), 0, sidCount, hives.names[1]));
    // Windows versions may spell this name either way and TableHolds respects case, so both
    // spellings are tried.
    EXPECT_FALSE(TableHolds(sids.get(), 0, sidCount, ".DEFAULT") ||
                 TableHolds(sids.get(), 0, sidCount, ".Default"));

    GuardedTable loaded;
    int loadedCount = kelReg::ListLoadedUserHives(loaded.get());
    EXPECT_STREQ("", loaded.get()[0]);
    EXPECT_TRUE(TableHolds(loaded.get(), 1, loadedCount + 1, hives.names[0]));
    EXPECT_FALSE(TableHolds(loaded.get(), 1, loadedCount + 1, hives.names[1]));
    EXPECT_TRUE(TableHolds(loaded.get(), 1, loadedCount + 1, ".DEFAULT") ||
                TableHolds(loaded.get(), 1, loadedCount + 1, ".Default"));
    EXPECT_TRUE(loaded.GuardIntact());
}
