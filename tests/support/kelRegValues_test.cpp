#include "kelTest.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <aclapi.h>
#include <string.h>

#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::TempKey;

namespace
{
// A value as Windows stores it, read with the raw call in one view.
struct RawValue
{
    // Stays false both for a missing value and for a key that does not open, so a test that must
    // tell these apart also needs RawKeyExists.
    bool present = false;
    DWORD type = REG_NONE;
    // Holds the data with its stored length, terminators included.
    std::string bytes;
};

// The view is 0 for the default one, or KEY_WOW64_32KEY or KEY_WOW64_64KEY to pick one whatever
// the process is. A NULL or empty name reads the default value.
RawValue ReadRaw(HKEY root, const std::string& path, const char* name, REGSAM view = 0)
{
    RawValue value;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return value;
    // Data longer than this makes the query fail and the value look absent. The largest value read
    // back here has 4096 bytes.
    char data[8192];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, NULL, &value.type, (BYTE*)data, &size) == ERROR_SUCCESS)
    {
        value.present = true;
        // Assigning by size keeps embedded and trailing zeros, which a plain C string assignment
        // would drop.
        value.bytes.assign(data, size);
    }
    RegCloseKey(key);
    return value;
}

// A key counts as existing if it opens for KEY_QUERY_VALUE, so one that denies this access looks
// missing.
bool RawKeyExists(HKEY root, const std::string& path, REGSAM view = 0)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

const std::string userKey = "Software\\KelTest\\RegValues";
// Lies in the part of the registry that WOW64 redirects, so the same path can name two separate
// keys. Creating keys here normally takes administrator rights.
const std::string machineKey = "SOFTWARE\\KelTest\\RegValues";
// Tests create this one with KEY_WOW64_64KEY only. It has to be absent from the 32-bit view, or
// the fallback to the 64-bit view would not come into play.
const std::string machineKey64Only = "SOFTWARE\\KelTest\\RegValues64Only";

// Takes the length explicitly because the expected data contains zeros: Bytes("E", 2) is the
// letter and its terminator, while std::string("E") would hold one byte.
std::string Bytes(const char* data, size_t size) { return std::string(data, size); }

// A fresh key under HKEY_CURRENT_USER for each test, removed afterwards.
class RegValues : public ::testing::Test
{
protected:
    RegValues() : key(HKEY_CURRENT_USER, userKey.c_str(), 0) {}
    // ASSERT macros return from the function and so cannot be used in a constructor. Checking here
    // also keeps the test body from running without its key.
    void SetUp() override { ASSERT_TRUE(key.Created()); }
    const char* path() const { return userKey.c_str(); }
    TempKey key;
};
} // namespace

TEST_F(RegValues, EachWriterStoresItsTypeAndExactBytes)
{
    // Ends in a zero byte, so a writer that measured the data as text would store seven bytes
    // instead of eight.
    const BYTE eight[] = {1, 2, 3, 4, 5, 6, 7, 0};
    const char multi[] = "a\0bc\0"; // with the array's own terminator: the final empty string
    HKEY root = HKEY_CURRENT_USER;
    // The writers run while this array is initialised, in the order listed, so all values are
    // written before the first one is read back.
    struct Case
    {
        const char* valueName;
        bool written;
        DWORD type;
        // Text is expected with its terminator, so the empty string takes one byte, whereas
        // NoBytes expects none at all. Numbers are little-endian: 0x01020304 is stored as 04 03 02
        // 01.
        std::string bytes;
    } cases[] = {
        {"String", kelReg::SetStringValue(root, path(), "String", "E"), REG_SZ, Bytes("E", 2)},
        {"Empty", kelReg::SetStringValue(root, path(), "Empty", ""), REG_SZ, Bytes("", 1)},
        {"String64", kelReg::SetStringValue64(root, path(), "String64", "Vorlix 6"), REG_SZ,
         Bytes("Vorlix 6", 9)},
        {"Expand", kelReg::SetExpandStringValue(root, path(), "Expand", "%TEMP%\\x"),
         REG_EXPAND_SZ, Bytes("%TEMP%\\x", 9)},
        {"Binary", kelReg::SetBinaryValue(root, path(), "Binary", eight, sizeof eight), REG_BINARY,
         Bytes((const char*)eight, 8)},
        {"NoBytes", kelReg::SetBinaryValue(root, path(), "NoBytes", eight, 0), REG_BINARY, ""},
        {"Dword", kelReg::SetDwordValue(root, path(), "Dword", 0x01020304), REG_DWORD,
         Bytes("\x04\x03\x02\x01", 4)},
        {"Dword64", kelReg::SetDwordValue64(root, path(), "Dword64", 0xFFFFFFFE), REG_DWORD,
         Bytes("\xFE\xFF\xFF\xFF", 4)},
        {"Multi", kelReg::SetMultiStringValue(root, path(), "Multi", (const BYTE*)multi,
                                              sizeof multi),
         REG_MULTI_SZ, Bytes("a\0bc\0\0", 6)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.valueName);
        EXPECT_TRUE(c.written);
        // The default view also serves for the 64-bit writers, because Windows does not split this
        // part of HKEY_CURRENT_USER\Software by view.
        RawValue stored = ReadRaw(root, userKey, c.valueName);
        // Ends the test for an absent value, since its type and bytes would say nothing.
        ASSERT_TRUE(stored.present);
        EXPECT_EQ(c.type, stored.type);
        EXPECT_EQ(c.bytes, stored.bytes);
    }
}

TEST_F(RegValues, NullOrEmptyValueNameWritesTheDefaultValue)
{
    // Both writes go to the same default value. Their texts differ so that a second call that did
    // nothing would be noticed.
    EXPECT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, path(), NULL, "by null"));
    EXPECT_EQ(Bytes("by null", 8), ReadRaw(HKEY_CURRENT_USER, userKey, NULL).bytes);
    EXPECT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, path(), "", "by empty"));
    EXPECT_EQ(Bytes("by empty", 9), ReadRaw(HKEY_CURRENT_USER, userKey, "").bytes);
}

TEST_F(RegValues, WritersCreateEveryMissingKeyAndCreateKeyAlsoFindsOne)
{
    std::string deep = userKey + "\\One\\Two\\Three";
    // The first of the three levels must be missing, or the write below would not prove that the
    // whole chain is made.
    ASSERT_FALSE(RawKeyExists(HKEY_CURRENT_USER, userKey + "\\One"));
    EXPECT_TRUE(kelReg::SetDwordValue(HKEY_CURRENT_USER, deep.c_str(), "Level", 3));
    EXPECT_EQ(Bytes("\x03\0\0\0", 4), ReadRaw(HKEY_CURRENT_USER, deep, "Level").bytes);

    std::string made = userKey + "\\Made\\Here";
    EXPECT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, made.c_str()));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, made));
    EXPECT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, made.c_str())); // found, not created
    // A null path is refused instead of being taken for the root itself.
    EXPECT_FALSE(kelReg::CreateKey(HKEY_CURRENT_USER, NULL));
}

TEST_F(RegValues, DwordWriterReplacesAValueOfAnotherType)
{
    ASSERT_TRUE(key.SetString("Mixed", "text first"));
    // The old value has 11 bytes, ten characters and a terminator. Type and data must both be
    // replaced, leaving four bytes.
    EXPECT_TRUE(kelReg::SetDwordValue(HKEY_CURRENT_USER, path(), "Mixed", 7));
    RawValue stored = ReadRaw(HKEY_CURRENT_USER, userKey, "Mixed");
    EXPECT_EQ((DWORD)REG_DWORD, stored.type);
    EXPECT_EQ(Bytes("\x07\0\0\0", 4), stored.bytes);
}

TEST_F(RegValues, TextWritersTakeTextsOfUpTo4095Characters)
{
    // 4095 characters and the terminator fill KEL_TEXT_SIZE, 4096 bytes, exactly.
    std::string largest(KEL_TEXT_SIZE - 1, 'L');
    EXPECT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, path(), "Largest", largest.c_str()));
    RawValue stored = ReadRaw(HKEY_CURRENT_USER, userKey, "Largest");
    EXPECT_EQ((size_t)KEL_TEXT_SIZE, stored.bytes.size());
    EXPECT_EQ(largest + '\0', stored.bytes);

    // 4096 characters without a terminator: refused before any key is made.
    std::string over(KEL_TEXT_SIZE + 8, 'O');
    // Index 4103 is the first zero, so a search limited to 4096 characters does not find the end
    // of the text.
    over[KEL_TEXT_SIZE + 7] = '\0';
    // A key of its own, not made by the fixture, so its absence at the end shows that the texts
    // were checked before any key was created.
    std::string newKey = userKey + "\\NotMade";
    EXPECT_FALSE(kelReg::SetStringValue(HKEY_CURRENT_USER, newKey.c_str(), "Over", over.c_str()));
    EXPECT_FALSE(kelReg::SetStringValue64(HKEY_CURRENT_USER, newKey.c_str(), "Over", over.c_str()));
    EXPECT_FALSE(kelReg::SetExpandStringValue(HKEY_CURRENT_USER, newKey.c_str(), "Over", over.c_str()));
    EXPECT_FALSE(kelReg::SetStringValue(HKEY_CURRENT_USER, newKey.c_str(), "Null", NULL));
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, newKey));

    // A value name with no terminator within 4096 characters is not the default value.
    EXPECT_FALSE(kelReg::SetStringValue(HKEY_CURRENT_USER, path(), over.c_str(), "x"));
    EXPECT_FALSE(kelReg::SetDwordValue(HKEY_CURRENT_USER, path(), over.c_str(), 1));
    // Nothing else in this test writes the default value, so finding one would mean that an
    // overlong name had been treated as empty.
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, userKey, NULL).present);
}

TEST(RegValueViews, The64BitWritersWriteOnlyThe64BitView)
{
    TempKey key32(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0);
    TempKey key64(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY);
    const char* path = machineKey.c_str();
    ASSERT_TRUE(kelReg::SetDwordValue(HKEY_LOCAL_MACHINE, path, "Dword", 32));
    ASSERT_TRUE(kelReg::SetDwordValue64(HKEY_LOCAL_MACHINE, path, "Dword64", 64));
    ASSERT_TRUE(kelReg::SetStringValue64(HKEY_LOCAL_MACHINE, path, "String64", "sixty-four"));
    ASSERT_TRUE(kelReg::SetStringValue(HKEY_LOCAL_MACHINE, path, "String", "thirty-two"));

    // The plain writers write the process's own view: the 32-bit one for a 32-bit program
    // (on 32-bit Windows the one registry), the 64-bit one for a 64-bit program.
    bool wow = keltest::Is64BitWindows();
    bool process64 = keltest::Is64BitProcess();
    struct Case
    {
        const char* name;
        bool in32, in64;
    } cases[] = {
        {"Dword", !process64, !wow},
        {"String", !process64, !wow},
        {"Dword64", !keltest::IsWindows64(), true},
        {"String64", !keltest::IsWindows64(), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.in32, ReadRaw(HKEY_LOCAL_MACHINE, machineKey, c.name, KEY_WOW64_32KEY).present);
        EXPECT_EQ(c.in64, ReadRaw(HKEY_LOCAL_MACHINE, machineKey, c.name, KEY_WOW64_64KEY).present);
    }
}

TEST_F(RegValues, ReadDwordValueTakesDataOfUpToFourBytesOfAnyType)
{
    const BYTE two[] = {0x01, 0x02};
    // The bytes 01 02 must read as 0x0201, with the missing upper bytes as zero.
    ASSERT_TRUE(key.SetBytes("TwoBytes", two, sizeof two, REG_BINARY));
    // The number 5 would fit in a DWORD, but the stored data has eight bytes. The read is refused
    // by size, not by value.
    unsigned long long wide = 5;
    ASSERT_TRUE(key.SetBytes("Qword", &wide, sizeof wide, REG_QWORD));
    DWORD number = 0xA1B2C3D4;
    ASSERT_TRUE(key.SetBytes("Dword", &number, sizeof number, REG_DWORD));
    ASSERT_TRUE(key.SetBytes("Empty", "", 0, REG_BINARY));

    struct Case
    {
        const char* name;
        bool read;
        // Compared only in rows that expect success; the 0 in the other rows is a filler.
        DWORD expected;
    } cases[] = {
        {"TwoBytes", true, 0x0201}, {"Dword", true, 0xA1B2C3D4}, {"Empty", true, 0},
        {"Qword", false, 0},        {"Missing", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set to a pattern with no zero bytes, so that a short value copied without clearing the
        // rest would show as 0xEEEE0201 instead of 0x0201.
        DWORD result = 0xEEEEEEEE;
        EXPECT_EQ(c.read, kelReg::ReadDwordValue(HKEY_CURRENT_USER, path(), c.name, &result));
        if (c.read)
        {
            EXPECT_EQ(c.expected, result);
        }
    }
    DWORD result = 0xEEEEEEEE;
    EXPECT_FALSE(kelReg::ReadDwordValue(HKEY_CURRENT_USER, (userKey + "\\Nope").c_str(), "Dword",
                                        &result));
    // A key that does not open still sets the result to 0, so the caller's earlier content is not
    // kept on this failure.
    EXPECT_EQ(0u, result);
}

TEST_F(RegValues, ReadMultiStringValueJoinsTheStringsWithBlanks)
{
    // The five bytes are a, zero, b, zero, zero. The last one becomes the terminator and the other
    // zeros become blanks, which gives "a b " with a blank at the end.
    ASSERT_TRUE(key.SetBytes("Multi", "a\0b\0", 5, REG_MULTI_SZ));
    ASSERT_TRUE(key.SetString("Text", "abc"));
    // A value without any data is a successful read of an empty text, unlike a missing value,
    // which gives the same text but returns false.
    ASSERT_TRUE(key.SetBytes("NoData", "", 0, REG_MULTI_SZ));
    ASSERT_TRUE(key.SetBytes("Bytes", "xy\0z", 4, REG_BINARY));
    struct Case
    {
        const char* name;
        bool read;
        const char* expected;
    } cases[] = {
        {"Multi", true, "a b "},
        {"Text", true, "abc"},
        {"NoData", true, ""},
        // The last byte always gives way to the terminator.
        {"Bytes", true, "xy "},
        {"Missing", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Filled beforehand so that the empty text expected for NoData and Missing must come from
        // the call.
        char text[KEL_TEXT_SIZE] = "left over";
        // No size is passed, so the caller has to supply a buffer of KEL_TEXT_SIZE characters.
        EXPECT_EQ(c.read, kelReg::ReadMultiStringValue(HKEY_CURRENT_USER, path(), c.name, text));
        EXPECT_STREQ(c.expected, text);
    }
}

TEST_F(RegValues, ReadMultiStringValueFillsExactly4096Characters)
{
    std::string largest(KEL_TEXT_SIZE, 'm'); // 4096 bytes of data
    // Zeros at 100, 4094 and 4095 make two strings and the final empty one. The first two turn
    // into blanks and the last stays as the terminator.
    largest[100] = '\0';
    largest[KEL_TEXT_SIZE - 2] = '\0';
    largest[KEL_TEXT_SIZE - 1] = '\0';
    ASSERT_TRUE(key.SetBytes("Largest", largest.data(), KEL_TEXT_SIZE, REG_MULTI_SZ));
    // One byte more than the buffer holds, so the read must fail rather than cut the data short.
    std::string tooLarge(KEL_TEXT_SIZE + 1, 'n');
    ASSERT_TRUE(key.SetBytes("TooLarge", tooLarge.data(), KEL_TEXT_SIZE + 1, REG_BINARY));

    GuardedBuffer<KEL_TEXT_SIZE> text;
    EXPECT_TRUE(kelReg::ReadMultiStringValue(HKEY_CURRENT_USER, path(), "Largest", text.get()));
    // The second run covers indexes 101 to 4093, which is 3993 characters or KEL_TEXT_SIZE - 103.
    // With the first run and two blanks the text has 4095 characters.
    std::string expected = std::string(100, 'm') + ' ' + std::string(KEL_TEXT_SIZE - 103, 'm') + ' ';
    EXPECT_EQ(expected, text.get());
    EXPECT_EQ('\0', text.get()[KEL_TEXT_SIZE - 1]);
    EXPECT_TRUE(text.GuardIntact());

    GuardedBuffer<KEL_TEXT_SIZE> refused;
    EXPECT_FALSE(kelReg::ReadMultiStringValue(HKEY_CURRENT_USER, path(), "TooLarge", refused.get()));
    EXPECT_STREQ("", refused.get());
    EXPECT_TRUE(refused.GuardIntact());
}

TEST_F(RegValues, ReadBinaryValueZeroFillsTheWholeBuffer)
{
    ASSERT_TRUE(key.SetBytes("Three", "\x01\x02\x03", 3, REG_BINARY));
    // Starts out full of 'x', so the zeros found behind the three data bytes must have been
    // written by the call.
    GuardedBuffer<KEL_TEXT_SIZE> bytes('x');
    EXPECT_TRUE(kelReg::ReadBinaryValue(HKEY_CURRENT_USER, path(), "Three", (BYTE*)bytes.get()));
    EXPECT_EQ(Bytes("\x01\x02\x03", 3), std::string(bytes.get(), 3));
    // The call is given no size and hands back no length, so stored zeros cannot be told from this
    // filling, and the buffer must have KEL_TEXT_SIZE bytes even for a short value.
    EXPECT_EQ(std::string(KEL_TEXT_SIZE - 3, '\0'), std::string(bytes.get() + 3, KEL_TEXT_SIZE - 3));
    EXPECT_TRUE(bytes.GuardIntact());

    // Binary data may use all 4096 bytes, as no terminator is added.
    std::string largest(KEL_TEXT_SIZE, '\xAB');
    ASSERT_TRUE(key.SetBytes("Largest", largest.data(), KEL_TEXT_SIZE, REG_BINARY));
    GuardedBuffer<KEL_TEXT_SIZE> full('x');
    EXPECT_TRUE(kelReg::ReadBinaryValue(HKEY_CURRENT_USER, path(), "Largest", (BYTE*)full.get()));
    EXPECT_EQ(largest, std::string(full.get(), KEL_TEXT_SIZE));
    EXPECT_TRUE(full.GuardIntact());

    std::string tooLarge(KEL_TEXT_SIZE + 1, '\xCD');
    ASSERT_TRUE(key.SetBytes("TooLarge", tooLarge.data(), KEL_TEXT_SIZE + 1, REG_BINARY));
    GuardedBuffer<KEL_TEXT_SIZE> refused('x');
    EXPECT_FALSE(kelReg::ReadBinaryValue(HKEY_CURRENT_USER, path(), "TooLarge", (BYTE*)refused.get()));
    EXPECT_EQ('\0', refused.get()[0]);
    // On refusal only the first byte is cleared and the rest keeps its old content, so after a
    // false result the buffer is empty as text but not as binary data.
    EXPECT_EQ(std::string(KEL_TEXT_SIZE - 1, 'x'), std::string(refused.get() + 1, KEL_TEXT_SIZE - 1));
    EXPECT_TRUE(refused.GuardIntact());
}

TEST(RegValueViews, ReadersAndKeyExistsFallBackToThe64BitViewOnlyForAMissingKey)
{
    // The fallback needs two views, and with one the key would simply be found in the default
    // view.
    if (!keltest::Is64BitWindows())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    TempKey only64(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), KEY_WOW64_64KEY);
    DWORD number = 64;
    ASSERT_TRUE(only64.SetBytes("Number", &number, sizeof number, REG_DWORD));
    ASSERT_TRUE(only64.SetBytes("Multi", "x\0y\0", 5, REG_MULTI_SZ));
    ASSERT_TRUE(only64.SetBytes("Bytes", "\x09\x08", 2, REG_BINARY));
    // Makes sure the default view does not have the key, since otherwise the calls below would not
    // reach the 64-bit view.
    ASSERT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, machineKey64Only));

    const char* path64 = machineKey64Only.c_str();
    EXPECT_TRUE(kelReg::KeyExists(HKEY_LOCAL_MACHINE, path64));
    DWORD read = 0;
    EXPECT_TRUE(kelReg::ReadDwordValue(HKEY_LOCAL_MACHINE, path64, "Number", &read));
    EXPECT_EQ(64u, read);
    char text[KEL_TEXT_SIZE];
    EXPECT_TRUE(kelReg::ReadMultiStringValue(HKEY_LOCAL_MACHINE, path64, "Multi", text));
    EXPECT_STREQ("x y ", text);
    BYTE bytes[KEL_TEXT_SIZE];
    EXPECT_TRUE(kelReg::ReadBinaryValue(HKEY_LOCAL_MACHINE, path64, "Bytes", bytes));
    EXPECT_EQ(0x09, bytes[0]);
    EXPECT_EQ(0x08, bytes[1]);

    // In both views, the values only in the 64-bit one: the 32-bit key is read and
    // the 64-bit view is not looked at.
    TempKey both32(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0);
    TempKey both64(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY);
    // Placed in the 64-bit view alone, so a reader that fell back on a missing value, and not just
    // on a missing key, would find it and return true.
    ASSERT_TRUE(both64.SetBytes("Number", &number, sizeof number, REG_DWORD));
    ASSERT_TRUE(both64.SetBytes("Multi", "x\0y\0", 5, REG_MULTI_SZ));
    EXPECT_TRUE(kelReg::KeyExists(HKEY_LOCAL_MACHINE, machineKey.c_str()));
    EXPECT_FALSE(kelReg::ReadDwordValue(HKEY_LOCAL_MACHINE, machineKey.c_str(), "Number", &read));
    EXPECT_FALSE(kelReg::ReadMultiStringValue(HKEY_LOCAL_MACHINE, machineKey.c_str(), "Multi", text));
    EXPECT_FALSE(kelReg::ReadBinaryValue(HKEY_LOCAL_MACHINE, machineKey.c_str(), "Multi", bytes));
}

TEST_F(RegValues, KeyExistsOnlyForKeysThatOpen)
{
    EXPECT_TRUE(kelReg::KeyExists(HKEY_CURRENT_USER, path()));
    EXPECT_FALSE(kelReg::KeyExists(HKEY_CURRENT_USER, (userKey + "\\Missing").c_str()));
    // Windows itself opens the root when the sub-key is null, so passing the pointer straight on
    // would report true here.
    EXPECT_FALSE(kelReg::KeyExists(HKEY_CURRENT_USER, NULL));
}

TEST_F(RegValues, DeleteValueDeletesTheNamedOrTheDefaultValue)
{
    struct Case
    {
        const char* label;
        const char* name; // given to DeleteValue
        // Differs from name for the null and empty names, which both stand for the default value,
        // and for the missing one, where it is a neighbour that must survive.
        const char* stored; // the value set up before
        bool deleted;
    } cases[] = {
        {"named", "Named", "Named", true},
        {"null name", NULL, "", true},
        {"empty name", "", "", true},
        {"missing", "NoSuchValue", "Other", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(key.SetString(c.stored, "v"));
        EXPECT_EQ(c.deleted, kelReg::DeleteValue(HKEY_CURRENT_USER, path(), c.name));
        // The stored value goes exactly when a deletion is reported. For "missing", Other has to
        // be still there.
        EXPECT_EQ(!c.deleted, ReadRaw(HKEY_CURRENT_USER, userKey, c.stored).present);
    }
    EXPECT_FALSE(kelReg::DeleteValue(HKEY_CURRENT_USER, (userKey + "\\Missing").c_str(), "Other"));
}

TEST_F(RegValues, AnOverlongValueNameDoesNotDeleteTheDefaultValue)
{
    // This value is what is at risk: an overlong name cut down to an empty one would delete it.
    ASSERT_TRUE(key.SetString("", "default"));
    std::string over(KEL_TEXT_SIZE + 1, 'n');
    over[KEL_TEXT_SIZE] = '\0'; // its terminator lies just past 4096 characters
    EXPECT_FALSE(kelReg::DeleteValue(HKEY_CURRENT_USER, path(), over.c_str()));
    EXPECT_FALSE(kelReg::DeleteValue64(HKEY_CURRENT_USER, path(), over.c_str()));
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, userKey, "").present);
}

TEST(RegValueViews, DeleteValue64WorksOnlyInThe64BitView)
{
    TempKey key32(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0);
    TempKey key64(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY);
    ASSERT_TRUE(key32.SetString("Shared", "32"));
    ASSERT_TRUE(key64.SetString("Shared", "64"));
    const char* path = machineKey.c_str();
    bool wow = keltest::Is64BitWindows();

    // Here the 64-bit copy goes first, while the default view still holds a value of the same
    // name.
    EXPECT_TRUE(kelReg::DeleteValue64(HKEY_LOCAL_MACHINE, path, "Shared"));
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, machineKey, "Shared", KEY_WOW64_64KEY).present);
    // The 32-bit copy survives only where the views are separate. With one view both SetString
    // calls wrote the same value, which is now gone.
    EXPECT_EQ(wow, ReadRaw(HKEY_LOCAL_MACHINE, machineKey, "Shared", KEY_WOW64_32KEY).present);
    if (!wow)
        return;
    // Put back so that the next deletion has a copy in both views to choose from.
    ASSERT_TRUE(key64.SetString("Shared", "64"));
    // The default view opens, so the 64-bit view is not tried.
    EXPECT_TRUE(kelReg::DeleteValue(HKEY_LOCAL_MACHINE, path, "Shared"));
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, machineKey, "Shared", KEY_WOW64_32KEY).present);
    EXPECT_TRUE(ReadRaw(HKEY_LOCAL_MACHINE, machineKey, "Shared", KEY_WOW64_64KEY).present);
    // The 32-bit key still opens but has lost its value. The call must fail although the 64-bit
    // view has a match, and a repeated call therefore does not reach that copy.
    EXPECT_FALSE(kelReg::DeleteValue(HKEY_LOCAL_MACHINE, path, "Shared"));

    TempKey only64(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), KEY_WOW64_64KEY);
    ASSERT_TRUE(only64.SetString("Only", "64"));
    // The key is missing from the default view, so this time the deletion does go to the 64-bit
    // one.
    EXPECT_TRUE(kelReg::DeleteValue(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), "Only"));
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, machineKey64Only, "Only", KEY_WOW64_64KEY).present);
}

TEST_F(RegValues, DeleteKeyRemovesALeafOrAWholeTree)
{
    std::string tree = userKey + "\\Tree";
    // Gives the tree two levels and a value in every key except A, so removing it takes recursion
    // as well as deleting keys that hold values.
    ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, (tree + "\\A\\A1").c_str(), "v", "1"));
    ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, (tree + "\\A\\A2").c_str(), "v", "2"));
    ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, (tree + "\\B").c_str(), "v", "3"));
    ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, tree.c_str(), "v", "4"));

    // Not the whole tree: Windows refuses a key with sub-keys, and nothing goes.
    EXPECT_FALSE(kelReg::DeleteKey(HKEY_CURRENT_USER, tree.c_str(), false));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, tree + "\\A\\A2"));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, tree + "\\B"));
    // B has a value but no sub-keys, and values do not prevent the deletion of a single key.
    EXPECT_TRUE(kelReg::DeleteKey(HKEY_CURRENT_USER, (tree + "\\B").c_str(), false));
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, tree + "\\B"));

    EXPECT_TRUE(kelReg::DeleteKey(HKEY_CURRENT_USER, tree.c_str(), true));
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, tree));
    // The deletion stops at the named key and leaves its parent.
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, userKey));
    // A tree that is not there counts as deleted; a single key does not.
    EXPECT_TRUE(kelReg::DeleteKey(HKEY_CURRENT_USER, tree.c_str(), true));
    EXPECT_FALSE(kelReg::DeleteKey(HKEY_CURRENT_USER, tree.c_str(), false));
    EXPECT_FALSE(kelReg::DeleteKey(HKEY_CURRENT_USER, NULL, false));
}

TEST_F(RegValues, DeleteKeyTreeRefusesPathsThatNameNoKeyOfItsOwn)
{
    ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, (userKey + "\\Child").c_str()));
    HKEY open;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path(), 0, KEY_ALL_ACCESS, &open));
    // An empty path would mean the open key itself, so it is refused with an error.
    EXPECT_EQ(ERROR_BADKEY, kelReg::DeleteKeyTree(open, ""));
    // A null path reports success yet deletes nothing, as the check on Child below shows.
    // ERROR_SUCCESS is no proof of a deletion in this case.
    EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(open, NULL));
    std::string over(KEL_TEXT_SIZE + 1, 'k');
    over[KEL_TEXT_SIZE] = '\0';
    // 4096 characters before the terminator are one too many, and get the same error as the empty
    // path.
    EXPECT_EQ(ERROR_BADKEY, kelReg::DeleteKeyTree(open, over.c_str()));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, userKey + "\\Child"));

    // Relative to an open key, the tree below it goes and the key stays.
    ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, (userKey + "\\Child\\Grandchild").c_str()));
    // Child has a sub-key of its own by now, which Windows would refuse to delete in one step.
    EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(open, "Child"));
    RegCloseKey(open);
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, userKey + "\\Child"));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, userKey));
}

namespace
{
// Denies everyone every access to a key, so that it opens in neither view; the
// original security comes back with the object.
class LockedKey
{
public:
    // A failure at any step leaves locked false, so callers must check Locked() before relying on
    // the key being closed to them.
    explicit LockedKey(const std::string& path) : path(path), locked(false), descriptor(NULL)
    {
        HKEY key;
        // READ_CONTROL is needed to read the present DACL and WRITE_DAC to replace it.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &key) !=
            ERROR_SUCCESS)
            return;
        PACL dacl = NULL;
        if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl,
                            NULL, &descriptor) == ERROR_SUCCESS)
        {
            // An empty DACL grants nothing to anybody.
            ACL empty;
            // The size covers the header alone, so the list has no entries. Passing NULL as the
            // DACL would do the opposite and grant everyone full access.
            InitializeAcl(&empty, sizeof empty, ACL_REVISION);
            locked = SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, NULL, NULL,
                                     &empty, NULL) == ERROR_SUCCESS;
            // This points into the descriptor and is no copy, so the descriptor has to stay
            // allocated until the destructor has restored the security.
            original = dacl;
        }
        // Windows checks access when a key is opened, so the lock affects handles opened from here
        // on.
        RegCloseKey(key);
    }
    ~LockedKey()
    {
        if (locked)
        {
            // Owners keep WRITE_DAC whatever the DACL says.
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS)
            {
                SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, NULL, NULL,
                                original, NULL);
                RegCloseKey(key);
            }
        }
        // Freed last, because the DACL restored above lies inside this block. It is also freed
        // when the lock itself failed.
        if (descriptor != NULL)
            LocalFree(descriptor);
    }
    bool Locked() const { return locked; }

private:
    std::string path;
    bool locked;
    // Allocated by GetSecurityInfo and owned by this object, to be released with LocalFree.
    PSECURITY_DESCRIPTOR descriptor;
    PACL original = NULL;
};
} // namespace

TEST_F(RegValues, DeleteKeyTreeStopsAtASubKeyThatOpensInNeitherView)
{
    std::string tree = userKey + "\\Locked";
    ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, (tree + "\\A").c_str()));
    ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, (tree + "\\B\\Inner").c_str()));
    ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, (tree + "\\C").c_str()));
    // Declared outside the block so that it can be checked after the lock has gone.
    LONG result;
    {
        // The lock has to end with this block: RawKeyExists below must be able to open the keys,
        // and so must the fixture when it removes them.
        LockedKey locked(tree + "\\B");
        ASSERT_TRUE(locked.Locked());
        HKEY probe;
        // Tries the lock before relying on it, asking for the rights to delete a key and list its
        // sub-keys. If this opens, the test cannot produce the failure it is about.
        LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, (tree + "\\B").c_str(), 0,
                                  DELETE | KEY_ENUMERATE_SUB_KEYS, &probe);
        if (open == ERROR_SUCCESS)
        {
            RegCloseKey(probe);
            // Skipping returns from the test, and the destructor of LockedKey still restores the
            // security on the way out.
            GTEST_SKIP() << "Wine opened a key whose DACL is empty: it does not check "
                            "registry access for an administrator";
        }
        result = kelReg::DeleteKeyTree(HKEY_CURRENT_USER, tree.c_str());
    }
    // The first failure ends the walk: A went before it, B and C stay.
    EXPECT_EQ(ERROR_ACCESS_DENIED, result);
    // A failed call can leave the tree partly deleted, and nothing is rolled back.
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, tree + "\\A"));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, tree + "\\B\\Inner"));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, tree + "\\C"));
}

TEST(RegValueViews, DeleteKeyTreeInBothViewsAndInThe64BitViewOnly)
{
    bool wow = keltest::Is64BitWindows();
    // In both views: the default view's tree goes, the other one stays. The default view is
    // the process's own: the 32-bit one for a 32-bit program, the 64-bit one for a 64-bit one.
    bool process64 = keltest::Is64BitProcess();
    REGSAM own = process64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    REGSAM other = process64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    TempKey both32(HKEY_LOCAL_MACHINE, machineKey.c_str(), process64 ? KEY_WOW64_32KEY : 0);
    TempKey both64(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY);
    std::string tree = machineKey + "\\Tree";
    std::string sub = tree + "\\Sub\\Leaf";
    HKEY made;
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, NULL, 0,
                                                 KEY_WRITE | view, NULL, &made, NULL));
        RegCloseKey(made);
    }
    EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(HKEY_LOCAL_MACHINE, tree.c_str()));
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, tree, own));
    EXPECT_EQ(keltest::IsWindows64(), RawKeyExists(HKEY_LOCAL_MACHINE, sub, other));
    // The fall-back to the 64-bit view is a 32-bit program's: a 64-bit one is there already.
    if (!wow)
        return;

    // Only in the 64-bit view: opened there, the whole tree goes there.
    TempKey only64(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), KEY_WOW64_64KEY);
    std::string tree64 = machineKey64Only + "\\Tree";
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, (tree64 + "\\Sub\\Leaf").c_str(), 0, NULL, 0,
                              KEY_WRITE | KEY_WOW64_64KEY, NULL, &made, NULL));
    RegCloseKey(made);
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, (tree64 + "\\Other").c_str(), 0, NULL, 0,
                              KEY_WRITE | KEY_WOW64_64KEY, NULL, &made, NULL));
    RegCloseKey(made);
    EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(HKEY_LOCAL_MACHINE, tree64.c_str()));
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, tree64 + "\\Sub", KEY_WOW64_64KEY));
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, tree64, KEY_WOW64_64KEY));
    EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, machineKey64Only, KEY_WOW64_64KEY));
    EXPECT_TRUE(kelReg::DeleteKey(HKEY_LOCAL_MACHINE, machineKey64Only.c_str(), true));
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, machineKey64Only, KEY_WOW64_64KEY));
}

namespace
{
// A victim key of the machine's 64-bit view (the only view on 32-bit Windows), reached by
// its full registry path from a link, with a sub-key and a value that must survive.
const std::string victimKey = "SOFTWARE\\KelVictim";
const std::string victimTarget = "\\Registry\\Machine\\Software\\KelVictim";
const std::string linkedTree = "SOFTWARE\\KelTest\\LinkedTree";

class LinkedTree : public ::testing::Test
{
protected:
    LinkedTree()
        : victim(HKEY_LOCAL_MACHINE, victimKey.c_str(), KEY_WOW64_64KEY),
          victimChild(HKEY_LOCAL_MACHINE, (victimKey + "\\Child").c_str(), KEY_WOW64_64KEY),
          tree(HKEY_LOCAL_MACHINE, linkedTree.c_str(), 0)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(victimChild.Created());
        ASSERT_TRUE(victim.SetString("Kept", "yes"));
        ASSERT_TRUE(tree.Created());
    }
    // Links are taken away as links before the keys' own cleanup walks the trees.
    void TearDown() override
    {
        for (const std::string& link : links)
            keltest::DeleteRegistryLink(HKEY_LOCAL_MACHINE, link, 0);
    }
    bool Link(const std::string& path)
    {
        links.push_back(path);
        return keltest::CreateRegistryLink(HKEY_LOCAL_MACHINE, path, 0, victimTarget);
    }
    bool VictimIntact()
    {
        return RawKeyExists(HKEY_LOCAL_MACHINE, victimKey + "\\Child", KEY_WOW64_64KEY) &&
               ReadRaw(HKEY_LOCAL_MACHINE, victimKey, "Kept", KEY_WOW64_64KEY).bytes ==
                   Bytes("yes", 4);
    }
    TempKey victim;
    TempKey victimChild;
    TempKey tree;
    std::vector<std::string> links;
};
} // namespace

TEST_F(LinkedTree, TheLinkIsFollowedByWindowsAsPlanted)
{
    // What the fixture plants works: through the link the victim's child is seen.
    ASSERT_TRUE(Link(linkedTree + "\\Link"));
    EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, linkedTree + "\\Link\\Child"));
}

TEST_F(LinkedTree, ALinkInTheTreeOrAtItsTopIsDeletedAsALink)
{
    const struct
    {
        const char* label;
        std::string link;
        std::string deleted;
    } cases[] = {
        {"a link among the sub-keys", linkedTree + "\\Sub\\Link", linkedTree},
        {"a link two levels down among other keys", linkedTree + "\\A\\B\\Link", linkedTree},
        {"the tree's top is the link", linkedTree + "\\TopLink", linkedTree + "\\TopLink"},
    };
    for (const auto& c : cases)
    {
        for (auto* deleter : {kelReg::DeleteKeyTree, kelReg::DeleteKeyTreeOffLinks})
        {
            SCOPED_TRACE(std::string(c.label) +
                         (deleter == kelReg::DeleteKeyTree ? "" : ", off links"));
            ASSERT_TRUE(
                kelReg::CreateKey(HKEY_LOCAL_MACHINE, (linkedTree + "\\A\\Other").c_str()));
            ASSERT_TRUE(Link(c.link));
            ASSERT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, c.link + "\\Child"));
            EXPECT_EQ(ERROR_SUCCESS, deleter(HKEY_LOCAL_MACHINE, c.deleted.c_str()));
            EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, c.deleted));
            EXPECT_TRUE(VictimIntact());
            keltest::DeleteRegistryLink(HKEY_LOCAL_MACHINE, c.link, 0);
        }
    }
}

TEST_F(LinkedTree, OnlyTheOffLinksFormRefusesAPathThroughALink)
{
    // A planted link above the key named: Windows resolves a path through it, so the plain
    // form deletes the victim's child; the form for paths others can write refuses.
    ASSERT_TRUE(Link(linkedTree + "\\Shell"));
    std::string throughLink = linkedTree + "\\Shell\\Child";
    EXPECT_EQ(ERROR_CANTOPEN,
              kelReg::DeleteKeyTreeOffLinks(HKEY_LOCAL_MACHINE, throughLink.c_str()));
    EXPECT_TRUE(VictimIntact());
    EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(HKEY_LOCAL_MACHINE, throughLink.c_str()));
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, victimKey + "\\Child", KEY_WOW64_64KEY));
    // A path that is not there, or that names no key, deletes nothing.
    EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTreeOffLinks(HKEY_LOCAL_MACHINE,
                                                           (linkedTree + "\\No\\Such").c_str()));
    EXPECT_EQ(ERROR_BADKEY, kelReg::DeleteKeyTreeOffLinks(HKEY_LOCAL_MACHINE, ""));
    EXPECT_EQ(ERROR_BADKEY, kelReg::DeleteKeyTreeOffLinks(HKEY_LOCAL_MACHINE, NULL));
    EXPECT_EQ(ERROR_BADKEY, kelReg::DeleteKeyTreeOffLinks(
                                HKEY_LOCAL_MACHINE, (linkedTree + "\\\\Double").c_str()));
}

TEST(DeepTree, A512LevelTreeIsDeletedLikeAShallowOne)
{
    // Windows nests keys at most 512 deep; below the test key the chain takes 511 more.
    // Not under a TempKey: the harness's own recursive cleanup is not made for this depth.
    const std::string top = "Software\\KelTest\\DeepTree";
    for (int depth : {1, 200, 511})
    {
        SCOPED_TRACE(depth);
        ASSERT_TRUE(keltest::CreateKeyChain(HKEY_CURRENT_USER, top, depth, 0));
        ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, (top + "\\Side").c_str()));
        EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(HKEY_CURRENT_USER, top.c_str()));
        EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, top));
        ASSERT_TRUE(keltest::CreateKeyChain(HKEY_CURRENT_USER, top, depth, 0));
        EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTreeOffLinks(HKEY_CURRENT_USER, top.c_str()));
        EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, top));
    }
}

TEST(RootKeyNames, GetRootKeyNameNamesThePredefinedRootsOnly)
{
    struct Case
    {
        HKEY root;
        // HKEY_PERFORMANCE_DATA is a predefined key too, but is expected to give an empty name
        // like any unknown handle.
        const char* name;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},   {HKEY_USERS, "HKEY_USERS"},
        {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}, {HKEY_PERFORMANCE_DATA, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The longest name, HKEY_CURRENT_CONFIG, needs 20 characters with its terminator, and the
        // call is not told the buffer size.
        GuardedBuffer<KEL_SHORT_SIZE> name;
        kelReg::GetRootKeyName(c.root, name.get());
        EXPECT_STREQ(c.name, name.get());
        EXPECT_TRUE(name.GuardIntact());
    }
    HKEY open;
    // An ordinary open key has no root name, even though it was opened below HKEY_CURRENT_USER.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &open));
    GuardedBuffer<KEL_SHORT_SIZE> name;
    kelReg::GetRootKeyName(open, name.get());
    RegCloseKey(open);
    EXPECT_STREQ("", name.get());
}

TEST(RootKeyNames, ParseRootKeyTakesWholeNamesInAnyAsciiCase)
{
    // Equal to none of the roots and only compared, not used as a handle. Finding it again shows
    // that the output was left alone.
    const HKEY untouched = (HKEY)(ULONG_PTR)0x12345;
    struct Case
    {
        const char* name;
        // For text that names no root this is the caller's old value: a longer path such as
        // HKLM\Software and a shortened HKL both count as no match.
        HKEY root;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_USERS", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKCU", HKEY_CURRENT_USER},                {"HKCR", HKEY_CLASSES_ROOT},
        {"HKU", HKEY_USERS},                        {"HKCC", HKEY_CURRENT_CONFIG},
        {"hklm", HKEY_LOCAL_MACHINE},               {"hkey_Users", HKEY_USERS},
        {"HKEY_PERFORMANCE_DATA", untouched},       {"HKLM\\Software", untouched},
        {"HKL", untouched},                         {"", untouched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set again for each name, so that a root found earlier cannot pass for a result. Callers
        // likewise have to set the output first if they want to notice an unknown name.
        HKEY root = untouched;
        kelReg::ParseRootKey(c.name, &root);
        EXPECT_EQ(c.root, root);
    }
}
