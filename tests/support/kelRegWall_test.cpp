// The registry operations against buffers that end at a no-access page: key paths,
// value names and texts at their largest length with the terminator on the last
// readable byte, names and texts that fill their bound without one, and every
// output (texts, byte buffers, name tables) of exactly its stated size.
#include "kelTest.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <stdio.h>
#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;
using keltest::WallText;

namespace
{
// One row holds a name of 254 characters and its terminator, so a table is plain memory cut into
// rows of 255 bytes with no separators between them.
typedef char (*NameTable)[KEL_SHORT_SIZE];
// With 500 entries this is 500 * 255 = 127500 bytes, so the terminator of a full last row lands on
// the last readable byte and one row too many hits the no-access page.
enum { TABLE_BYTES = kelReg::NameTableEntries * KEL_SHORT_SIZE };

// The path is 24 characters long. The sub-key path built for the CreateKey row subtracts 25, this
// length and a backslash, so a longer or shorter name here has to be matched there.
const char wallKey[] = "Software\\KelTest\\RegWall";

// Reads the flat buffer as rows, so that Table(buffer)[i] starts i * 255 bytes in. It checks no
// size: the buffer must have TABLE_BYTES bytes, otherwise indexing the last row runs into the
// wall.
NameTable Table(WallBuffer& buffer) { return (NameTable)buffer.get(); }

// A fresh key under HKEY_CURRENT_USER, removed with everything below it afterwards
// (also when it holds more sub-keys than a table).
struct WallKey
{
    // Clears what an interrupted run left behind and makes nothing itself. The key comes into
    // being with the first writer, CreateKey or Make helper of the row, so a row that needs it
    // present must call one of them first. A missing key is the normal case here, so the result is
    // not looked at.
    WallKey() { RegDeleteTreeA(HKEY_CURRENT_USER, wallKey); }
    // Runs as well when an ASSERT ends the row early, so the next row starts without this row's
    // values.
    ~WallKey() { RegDeleteTreeA(HKEY_CURRENT_USER, wallKey); }
};

// count names of 254 characters, told apart by their first digits.
std::string LongName(int i)
{
    // The three digits keep the names distinct and equally long for 0 to 999, well above the 500
    // in use. LongName(7) is "007" and then 251 times 'n', 254 characters together, and the run of
    // 'n' lets a search for "nnn" hit whichever name it meets.
    char prefix[8];
    snprintf(prefix, sizeof prefix, "%03d", i);
    return prefix + std::string(KEL_SHORT_SIZE - 1 - 3, 'n');
}

// Wine's ANSI registry calls refuse key paths of more than 260 characters, so the
// names of 254 are made below an open handle of the wall key.
void MakeSubKeys(int count)
{
    // The path of such a sub-key would be 24 + 1 + 254 = 279 characters. Opened relative to
    // parent, the call gets a name of 254 alone, which stays under the limit.
    HKEY parent;
    // A failed ASSERT leaves this helper but not the row that called it. The row then goes on and
    // fails at its own counts.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, wallKey, 0, NULL, 0,
                                             KEY_CREATE_SUB_KEY, NULL, &parent, NULL));
    for (int i = 0; i < count; ++i)
    {
        HKEY child;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, LongName(i).c_str(), 0, NULL, 0,
                                                 KEY_READ, NULL, &child, NULL));
        RegCloseKey(child);
    }
    RegCloseKey(parent);
}

// Gives the wall key count values with the same long names as MakeSubKeys uses for keys. The data
// is the same number throughout, since the rows that use it look at names alone.
void MakeValues(int count)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, wallKey, 0, NULL, 0, KEY_SET_VALUE,
                                             NULL, &key, NULL));
    // Must be a DWORD in memory because RegSetValueExA takes the address and the size of the data,
    // here 4 bytes for REG_DWORD.
    DWORD one = 1;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, LongName(i).c_str(), 0, REG_DWORD,
                                                (const BYTE*)&one, sizeof one));
    RegCloseKey(key);
}

// The signature the three writers share: root key, key path, value name, text. It lets one loop
// put them through the same checks, and a further writer is covered by adding it to the array.
typedef bool (*TextWriter)(HKEY, const char*, const char*, const char*);
const TextWriter textWriters[] = {kelReg::SetStringValue, kelReg::SetStringValue64,
                                  kelReg::SetExpandStringValue};

// -----------------------------------------------------------------------------
// Writers, readers, deletions and root names.
const TableRow valueRows[] = {
    {"text writers and ReadStringValue: a text and a value name of 4095, the result into 4096",
     [] {
         WallKey key;
         WallText path(wallKey);
         // FillText writes 4095 characters and a terminator into the 4096 bytes, so a read beyond
         // the terminator faults at once. The text has no percent sign, which means the expansion
         // done while reading leaves its length alone.
         WallBuffer text(KEL_TEXT_SIZE), name(KEL_TEXT_SIZE), result(KEL_TEXT_SIZE);
         text.FillText('t');
         name.FillText('v');
         for (size_t i = 0; i < sizeof textWriters / sizeof textWriters[0]; ++i)
         {
             // HKEY_CURRENT_USER\Software is the same in both registry views. That is why a text
             // stored by SetStringValue64 can be read back here by the plain reader, and one
             // stored by a plain writer by ReadStringValue64 after the loop.
             EXPECT_TRUE(textWriters[i](HKEY_CURRENT_USER, path.get(), name.get(), text.get()));
             EXPECT_TRUE(kelReg::ReadStringValue(HKEY_CURRENT_USER, path.get(), name.get(),
                                                 result.get()));
             EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(result.get()));
         }
         EXPECT_TRUE(kelReg::ReadStringValue64(HKEY_CURRENT_USER, path.get(), name.get(),
                                               result.get()));
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(result.get()));
     }},
    {"text writers: a text or a value name filling 4096 without a terminator is refused",
     [] {
         WallKey key;
         WallBuffer unterminated(KEL_TEXT_SIZE, 'u');
         for (size_t i = 0; i < sizeof textWriters / sizeof textWriters[0]; ++i)
         {
             // One argument at a time is unterminated and the other is short and valid, so a
             // refusal can be put down to the argument meant. A scan for the terminator has to
             // stop after 4096 bytes, as the next one cannot be read.
             EXPECT_FALSE(textWriters[i](HKEY_CURRENT_USER, wallKey, "v", unterminated.get()));
             EXPECT_FALSE(textWriters[i](HKEY_CURRENT_USER, wallKey, unterminated.get(), "t"));
         }
     }},
    {"ReadStringValue and ReadStringValue64: a value name filling 4096 without a terminator",
     [] {
         WallKey key;
         // The unnamed value exists so that the refusals mean something: a reader that took the
         // unusable name for an empty one would find "default" here and return true.
         ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, wallKey, NULL, "default"));
         WallBuffer unterminated(KEL_TEXT_SIZE, 'u'), result(KEL_TEXT_SIZE);
         EXPECT_FALSE(kelReg::ReadStringValue(HKEY_CURRENT_USER, wallKey, unterminated.get(),
                                              result.get()));
         EXPECT_FALSE(kelReg::ReadStringValue64(HKEY_CURRENT_USER, wallKey, unterminated.get(),
                                                result.get()));
     }},
    {"ReadStringValue: 4096 bytes of data without a terminator are cut to 4095",
     [] {
         WallKey key;
         WallBuffer data(KEL_TEXT_SIZE, 'd'), result(KEL_TEXT_SIZE);
         ASSERT_TRUE(kelReg::SetBinaryValue(HKEY_CURRENT_USER, wallKey, "raw",
                                            (const BYTE*)data.get(), KEL_TEXT_SIZE));
         // The text reader does not look at the value's type, so binary data can play the part of
         // a text stored without its terminator. Of the 4096 'd', the last gives up its place to
         // the terminator.
         EXPECT_TRUE(kelReg::ReadStringValue(HKEY_CURRENT_USER, wallKey, "raw", result.get()));
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(result.get()));
     }},
    {"SetBinaryValue, SetMultiStringValue: 4096 bytes read back into 4096",
     [] {
         WallKey key;
         WallText path(wallKey);
         WallBuffer data(KEL_TEXT_SIZE, 'b'), name(KEL_TEXT_SIZE), bytes(KEL_TEXT_SIZE),
             text(KEL_TEXT_SIZE);
         name.FillText('v');
         ASSERT_TRUE(kelReg::SetBinaryValue(HKEY_CURRENT_USER, path.get(), name.get(),
                                            (const BYTE*)data.get(), KEL_TEXT_SIZE));
         EXPECT_TRUE(kelReg::ReadBinaryValue(HKEY_CURRENT_USER, path.get(), name.get(),
                                             (BYTE*)bytes.get()));
         // The whole buffer has to match, last byte included: the binary reader adds no
         // terminator, and one written at the end would show up as a byte other than 'b'.
         EXPECT_TRUE(bytes.AllBytesAre('b'));
         // Turns the data into a multi-string of one text: 4094 'b', the zero that ends the text
         // and the zero that ends the list. The value is then stored again under the same name.
         data.get()[KEL_TEXT_SIZE - 2] = '\0';
         data.get()[KEL_TEXT_SIZE - 1] = '\0';
         ASSERT_TRUE(kelReg::SetMultiStringValue(HKEY_CURRENT_USER, path.get(), name.get(),
                                                 (const BYTE*)data.get(), KEL_TEXT_SIZE));
         EXPECT_TRUE(kelReg::ReadMultiStringValue(HKEY_CURRENT_USER, path.get(), name.get(),
                                                  text.get()));
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(text.get()));
         // The reader joins the texts with blanks. The zero at index 4094 comes back as a blank
         // and the one at 4095 stays as terminator, which gives the length of 4095.
         EXPECT_EQ(' ', text.get()[KEL_TEXT_SIZE - 2]);
     }},
    {"binary and multi-string readers: a value name filling 4096 without a terminator",
     [] {
         WallKey key;
         // As the key and its unnamed value exist, the readers below cannot fail for want of a
         // key, and a name wrongly treated as empty would reach a real value.
         ASSERT_TRUE(kelReg::SetStringValue(HKEY_CURRENT_USER, wallKey, NULL, "default"));
         WallBuffer unterminated(KEL_TEXT_SIZE, 'u'), bytes(KEL_TEXT_SIZE), text(KEL_TEXT_SIZE),
             number(sizeof(DWORD));
         EXPECT_FALSE(kelReg::ReadBinaryValue(HKEY_CURRENT_USER, wallKey, unterminated.get(),
                                              (BYTE*)bytes.get()));
         EXPECT_FALSE(kelReg::ReadMultiStringValue(HKEY_CURRENT_USER, wallKey, unterminated.get(),
                                                   text.get()));
         EXPECT_FALSE(kelReg::ReadDwordValue(HKEY_CURRENT_USER, wallKey, unterminated.get(),
                                             (DWORD*)number.get()));
         EXPECT_FALSE(kelReg::SetBinaryValue(HKEY_CURRENT_USER, wallKey, unterminated.get(),
                                             (const BYTE*)"b", 1));
         EXPECT_FALSE(kelReg::SetDwordValue(HKEY_CURRENT_USER, wallKey, unterminated.get(), 1));
     }},
    {"SetDwordValue, SetDwordValue64, ReadDwordValue: the number in 4 bytes at the wall",
     [] {
         WallKey key;
         WallText path(wallKey);
         WallBuffer name(KEL_TEXT_SIZE), number(sizeof(DWORD));
         name.FillText('v');
         // The 7 is overwritten by the next call, because both views share this key. The read
         // below therefore has to give the later number.
         ASSERT_TRUE(kelReg::SetDwordValue64(HKEY_CURRENT_USER, path.get(), name.get(), 7));
         ASSERT_TRUE(kelReg::SetDwordValue(HKEY_CURRENT_USER, path.get(), name.get(), 0x01020304));
         EXPECT_TRUE(kelReg::ReadDwordValue(HKEY_CURRENT_USER, path.get(), name.get(),
                                            (DWORD*)number.get()));
         // The four bytes differ from each other, so a swapped or partly written number would not
         // compare equal. The buffer ends on a page boundary, which keeps its 4 bytes aligned for
         // reading as a DWORD.
         EXPECT_EQ(0x01020304u, *(DWORD*)number.get());
     }},
    {"CreateKey, KeyExists, DeleteValue, DeleteValue64, DeleteKey: names at the wall",
     [] {
         WallKey key;
         // The longest key path Wine's ANSI registry calls take.
         std::string child = std::string(wallKey) + "\\" + std::string(KEL_PATH_SIZE - 1 - 25, 'c');
         WallText path(child.c_str());
         // The two names differ in length alone: name becomes 4095 'v' and unterminated is 4096
         // 'v'. If a deletion cut the longer one to fit, it would hit the existing value.
         WallBuffer name(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, 'v');
         EXPECT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, path.get()));
         EXPECT_TRUE(kelReg::KeyExists(HKEY_CURRENT_USER, path.get()));
         ASSERT_TRUE(kelReg::SetDwordValue(HKEY_CURRENT_USER, path.get(), name.FillText('v'), 1));
         EXPECT_FALSE(kelReg::DeleteValue(HKEY_CURRENT_USER, path.get(), unterminated.get()));
         EXPECT_FALSE(kelReg::DeleteValue64(HKEY_CURRENT_USER, path.get(), unterminated.get()));
         // Succeeds only if the two refused deletions above left the value in place.
         EXPECT_TRUE(kelReg::DeleteValue(HKEY_CURRENT_USER, path.get(), name.get()));
         // The value is written again since the deletion before removed it, and DeleteValue64
         // needs something to delete.
         ASSERT_TRUE(kelReg::SetDwordValue(HKEY_CURRENT_USER, path.get(), name.get(), 1));
         EXPECT_TRUE(kelReg::DeleteValue64(HKEY_CURRENT_USER, path.get(), name.get()));
         EXPECT_TRUE(kelReg::DeleteKey(HKEY_CURRENT_USER, path.get(), false));
         // DeleteKey is tried with both settings of its last argument, so the key has to be made
         // again in between. The KeyExists after the second deletion confirms that it took effect.
         EXPECT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, path.get()));
         EXPECT_TRUE(kelReg::DeleteKey(HKEY_CURRENT_USER, path.get(), true));
         EXPECT_FALSE(kelReg::KeyExists(HKEY_CURRENT_USER, path.get()));
     }},
    {"DeleteKeyTree: a path at the wall, and 4096 without a terminator",
     [] {
         WallKey key;
         // Two levels below the wall key make sure it is not empty, so removing it means going
         // down through a to b first.
         std::string below = std::string(wallKey) + "\\a\\b";
         ASSERT_TRUE(kelReg::CreateKey(HKEY_CURRENT_USER, below.c_str()));
         WallText path(wallKey);
         EXPECT_EQ(ERROR_SUCCESS, kelReg::DeleteKeyTree(HKEY_CURRENT_USER, path.get()));
         EXPECT_FALSE(kelReg::KeyExists(HKEY_CURRENT_USER, wallKey));
         WallBuffer unterminated(KEL_TEXT_SIZE, 'k');
         // An unusable path gets an error code of its own, ERROR_BADKEY, so a caller can tell it
         // from a failure of the registry itself.
         EXPECT_EQ(ERROR_BADKEY, kelReg::DeleteKeyTree(HKEY_CURRENT_USER, unterminated.get()));
     }},
    {"GetRootKeyName into 255 and ParseRootKey of a name at the wall",
     [] {
         const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,
                               HKEY_USERS, HKEY_CURRENT_CONFIG};
         WallBuffer name(KEL_SHORT_SIZE);
         for (size_t i = 0; i < sizeof roots / sizeof roots[0]; ++i)
         {
             kelReg::GetRootKeyName(roots[i], name.get());
             // The name is much shorter than its 255-byte buffer, where reading too far would go
             // unnoticed. The copy in parsed puts its terminator right at the wall.
             WallText parsed(name.get());
             // Reset in each round, so that a name ParseRootKey does not know cannot pass with the
             // root of the round before.
             HKEY root = NULL;
             kelReg::ParseRootKey(parsed.get(), &root);
             EXPECT_EQ(roots[i], root);
         }
     }},
};

// -----------------------------------------------------------------------------
// The Uninstall lookup, searches and listings.
const TableRow searchRows[] = {
    {"FindProductCode and DisplayNameMatches: a name of 4095, the result into 4096",
     [] {
         // The fixed text is 16 characters long, so 4079 'd' follow and the display name comes to
         // 4095.
         std::string display = "KelTest RegWall " + std::string(KEL_TEXT_SIZE - 1 - 16, 'd');
         // The entry's whole path within the 260 characters of Wine's ANSI registry calls.
         std::string entry = "{KelTest-RegWall-" + std::string(KEL_PATH_SIZE - 1 - 53 - 18, 'e') + "}";
         keltest::UninstallEntry uninstall(entry.c_str(), 0, display.c_str(), "msiexec /x {x}");
         ASSERT_TRUE(uninstall.Created());
         WallText name(display.c_str());
         WallBuffer result(KEL_TEXT_SIZE);
         kelReg::FindProductCode(name.get(), result.get(), true, false);
         // What comes back is the name of the entry's key, braces included, and not the {x} in its
         // uninstall command.
         EXPECT_EQ(entry, std::string(result.get()));
         kelReg::FindProductCode(name.get(), result.get(), false, false);
         EXPECT_EQ(entry, std::string(result.get()));
         // A second copy of the same text, so that both arguments of the comparison end at a wall
         // of their own and neither shares the other's memory.
         WallText other(display.c_str());
         EXPECT_TRUE(kelReg::DisplayNameMatches(other.get(), name.get(), true));
         EXPECT_TRUE(kelReg::DisplayNameMatches(other.get(), name.get(), false));
         WallBuffer unterminated(KEL_TEXT_SIZE, 'd');
         // An unterminated text is refused on either side, even where a match on part of the name
         // is asked for and both consist largely of 'd'.
         EXPECT_FALSE(kelReg::DisplayNameMatches(other.get(), unterminated.get(), false));
         EXPECT_FALSE(kelReg::DisplayNameMatches(unterminated.get(), name.get(), false));
     }},
    {"ListSubKeys, FindSubKeys, FindSubKey: 500 names of 254 fill the tables to their end",
     [] {
         WallKey key;
         MakeSubKeys(kelReg::NameTableEntries);
         WallText path(wallKey);
         // The 4 bytes of text are just enough for "nnn" and its terminator. PutText fills them in
         // the first search, and the 64-bit search further down relies on that content.
         WallBuffer table(TABLE_BYTES), text(4), result(KEL_TEXT_SIZE);
         // For the same 500 names ListSubKeys answers 499 and FindSubKeys 500, so the two results
         // cannot be used in place of each other as a count.
         EXPECT_EQ(kelReg::NameTableEntries - 1,
                   kelReg::ListSubKeys(HKEY_CURRENT_USER, path.get(), Table(table)));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(Table(table)[kelReg::NameTableEntries - 1]));
         EXPECT_EQ(kelReg::NameTableEntries,
                   kelReg::FindSubKeys(HKEY_CURRENT_USER, path.get(), text.PutText("nnn"), false,
                                       Table(table)));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(Table(table)[kelReg::NameTableEntries - 1]));
         EXPECT_EQ(kelReg::NameTableEntries,
                   kelReg::FindSubKeys64(HKEY_CURRENT_USER, path.get(), text.get(), false,
                                         Table(table)));
         // The exact search has to tell "007nnn..." from 499 names that differ from it in their
         // digits alone.
         WallText exact(LongName(7).c_str());
         ASSERT_TRUE(kelReg::FindSubKey(HKEY_CURRENT_USER, path.get(), exact.get(), true,
                                        result.get()));
         EXPECT_EQ(LongName(7), std::string(result.get()));
     }},
    {"ListValueNames, ValueExists, DeleteMatchingValues, DeleteAllValues: 500 names of 254",
     [] {
         WallKey key;
         MakeValues(kelReg::NameTableEntries);
         WallText path(wallKey);
         WallBuffer table(TABLE_BYTES), text(4);
         EXPECT_EQ(kelReg::NameTableEntries - 1,
                   kelReg::ListValueNames(HKEY_CURRENT_USER, path.get(), Table(table)));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(Table(table)[kelReg::NameTableEntries - 1]));
         WallText exact(LongName(3).c_str());
         EXPECT_TRUE(kelReg::ValueExists(HKEY_CURRENT_USER, path.get(), exact.get(), false));
         // True lets ValueExists accept a part of a name, whereas DeleteMatchingValues below
         // accepts a part when its last argument is false. PutText also has to run here, before
         // the deletion that uses text again.
         EXPECT_TRUE(kelReg::ValueExists(HKEY_CURRENT_USER, path.get(), text.PutText("nnn"), true));
         EXPECT_EQ(1,
                   kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path.get(), exact.get(), true));
         // At most 255 names a pass: between them the two deletions leave nothing.
         EXPECT_LT(0, kelReg::DeleteMatchingValues(HKEY_CURRENT_USER, path.get(), text.get(), false));
         // Of the 500 values one went by its full name, leaving 499. A pass of 255 takes that to
         // 244, few enough for the one pass made here.
         kelReg::DeleteAllValues(HKEY_CURRENT_USER, path.get());
         EXPECT_EQ(0, kelReg::ListValueNames(HKEY_CURRENT_USER, path.get(), Table(table)));
     }},
    {"listings: a key path filling 4096 without a terminator empties the table",
     [] {
         WallBuffer unterminated(KEL_TEXT_SIZE, 'k'), table(TABLE_BYTES);
         EXPECT_EQ(0, kelReg::ListSubKeys(HKEY_CURRENT_USER, unterminated.get(), Table(table)));
         EXPECT_EQ(0, kelReg::ListValueNames(HKEY_CURRENT_USER, unterminated.get(), Table(table)));
         // The last row reads as an empty text too, so a caller walking the rows after a refusal
         // finds no name there.
         EXPECT_STREQ("", Table(table)[kelReg::NameTableEntries - 1]);
     }},
    {"ListUserSids and ListLoadedUserHives into tables at the wall",
     [] {
         WallBuffer sids(TABLE_BYTES), hives(TABLE_BYTES);
         // How many users and hives there are depends on the machine, so the row asks for more
         // than none and leaves it to the wall to catch a write too far.
         EXPECT_LT(0, kelReg::ListUserSids(Table(sids)));
         EXPECT_LT(0, kelReg::ListLoadedUserHives(Table(hives)));
     }},
};

// -----------------------------------------------------------------------------
// Shell folders and system locations.
const char* const folderNames[] = {
    "Common Administrative Tools", "Common AppData", "Common Desktop", "Common Documents",
    "Common Favorites", "Common Programs", "Common Start Menu", "Common Startup",
    "Common Templates", "CommonMusic", "CommonPictures", "CommonVideo", "Personal",
    "Administrative Tools", "AppData", "Cache", "CD Burning", "Cookies", "Desktop", "Favorites",
    "Fonts", "History", "Local AppData", "My Music", "My Pictures", "My Video", "NetHood",
    "PrintHood", "Programs", "Recent", "SendTo", "Start Menu", "Startup", "Templates",
    "CommonFilesDir", "ProgramFilesDir"};

// Most results here depend on the machine, so these rows look at success, length and the wall
// rather than at the paths themselves.
const TableRow folderRows[] = {
    {"FolderNameToCsidl: a name of 4095, and 255 without a terminator, read only to 255",
     [] {
         // The second buffer is 255 blanks with no terminator. The name goes in at index 1, which
         // leaves one blank before it and 240 after it.
         WallBuffer longest(KEL_TEXT_SIZE), bound(KEL_SHORT_SIZE, ' ');
         EXPECT_EQ(-1, kelReg::FolderNameToCsidl(longest.FillText('a')));
         memcpy(bound.get() + 1, "common appdata", 14);
         // 0x23 is CSIDL_COMMON_APPDATA. To arrive at it the lookup has to ignore the blanks on
         // both sides and the case of the letters, and stop at 255 bytes.
         EXPECT_EQ(0x23, kelReg::FolderNameToCsidl(bound.get()));
     }},
    {"GetSpecialFolderPath and GetFolderPath: every name at the wall, the path into 260",
     [] {
         WallBuffer path(KEL_PATH_SIZE);
         for (size_t i = 0; i < sizeof folderNames / sizeof folderNames[0]; ++i)
         {
             WallText name(folderNames[i]);
             // Which of these folders exist differs between systems and users, so the answer is
             // not checked. The call passes as long as it keeps to name and path.
             kelReg::GetSpecialFolderPath(name.get(), path.get());
         }
         // The same operation under its second name, once.
         WallText common("Common AppData");
         EXPECT_TRUE(kelReg::GetFolderPath(common.get(), path.get()));
         EXPECT_LT(0, kelStrings::TextLength(path.get(), KEL_PATH_SIZE));
     }},
    {"GetCommonFilesPath and GetProgramFilesPath into 260",
     [] {
         WallBuffer path(KEL_PATH_SIZE);
         EXPECT_TRUE(kelReg::GetCommonFilesPath(path.get()));
         EXPECT_TRUE(kelReg::GetProgramFilesPath(path.get()));
     }},
    {"GetProcessorName into 4096",
     [] {
         WallBuffer text(KEL_TEXT_SIZE);
         kelReg::GetProcessorName(text.get());
         // A length of 0 passes, so a machine that reports no processor name does not fail the
         // row.
         EXPECT_LE(0, kelStrings::TextLength(text.get(), KEL_TEXT_SIZE));
     }},
    {"GetAppPath: a name at the wall and a folder cut to 259 in 260",
     [] {
         // The name has 16 + 150 + 4 = 170 characters. With the 52 of the App Paths prefix the key
         // path comes to 222, within the 260 that the ANSI calls take under Wine.
         std::string executable = "keltest-regwall-" + std::string(150, 'x') + ".exe";
         std::string appKey =
             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + executable;
         keltest::TempKey entry(HKEY_LOCAL_MACHINE, appKey.c_str(), 0);
         ASSERT_TRUE(entry.Created());
         // The first folder is 403 characters long and the semicolon comes after it, so the cut to
         // 259 falls inside that folder and the second one plays no part.
         ASSERT_TRUE(entry.SetString("Path", ("C:\\" + std::string(400, 'p') + ";D:\\").c_str()));
         WallText name(executable.c_str());
         WallBuffer path(KEL_PATH_SIZE);
         EXPECT_TRUE(kelReg::GetAppPath(name.get(), path.get()));
         EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(path.get()));
     }},
    {"NextInstallerValueName into 255",
     [] {
         WallBuffer name(KEL_SHORT_SIZE);
         kelReg::NextInstallerValueName(name.get());
         EXPECT_LT(0, kelStrings::TextLength(name.get(), KEL_SHORT_SIZE));
     }},
};
} // namespace

// These rows write under HKEY_CURRENT_USER alone, so they run without administrator rights.
TEST(kelRegWall, ValuesKeysAndRootNamesKeepToTheirBuffers) { keltest::RunTable(valueRows); }

// The first row adds an entry to the machine's Uninstall key and stops at its Created check where
// that is not permitted.
TEST(kelRegWall, LookupsSearchesAndListingsKeepToTheirBuffers) { keltest::RunTable(searchRows); }

// The GetAppPath row creates its key under HKEY_LOCAL_MACHINE and so needs the right to write
// there.
TEST(kelRegWall, FoldersAndLocationsKeepToTheirBuffers) { keltest::RunTable(folderRows); }
