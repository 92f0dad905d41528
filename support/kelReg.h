#ifndef KEL_REG_H
#define KEL_REG_H

#include <windows.h>

#include "kelStrings.h"

#define KEL_UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define KEL_PROFILE_LIST_KEY "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
// A loaded profile hive's temporary name under HKEY_LOCAL_MACHINE.
#define KEL_PROFILE_HIVE_KEY "kelRegTempKey"
// "kelRegTempKey\" and a per-profile key path fit in 255 characters.
enum { KEL_PROFILE_KEY_PATH_SIZE = 241 };

// Registry access in both views. Every operation is static; keys are closed on
// every path.
class kelReg
{
public:
    virtual ~kelReg() {}

    // The Uninstall sub-key whose DisplayName matches name, into 4096 characters,
    // or the empty text. Exact compares whole names (A-Z case aside); otherwise the
    // name need only occur in the DisplayName.
    KEL_NEEDS(FindProductCode, result, 4096, characters);
    static void FindProductCode(const char* name, kelOut<Needs_FindProductCode_result> result,
                                bool exactMatch, bool view64);
    // A value as environment-expanded text, into 4096 characters. The default view
    // first, then the 64-bit view when the key cannot be opened there.
    KEL_NEEDS(ReadStringValue, result, 4096, characters);
    static bool ReadStringValue(HKEY root, const char* subKey, const char* valueName,
                                kelOut<Needs_ReadStringValue_result> result);
    // The same, in the 64-bit view only.
    KEL_NEEDS(ReadStringValue64, result, 4096, characters);
    static bool ReadStringValue64(HKEY root, const char* subKey, const char* valueName,
                                  kelOut<Needs_ReadStringValue64_result> result);

    // Walks the Uninstall key and hands each entry with a readable DisplayName to
    // accept; shared by the lookups so that each only says what matches.
    typedef bool (*EntryTest)(const char* entryPath, const char* displayName, const char* name,
                              bool exactMatch, bool view64);
    KEL_NEEDS(FindUninstallEntry, result, 4096, characters);
    static void FindUninstallEntry(const char* name, kelOut<Needs_FindUninstallEntry_result> result,
                                   bool exactMatch, bool view64, EntryTest accept);
    // The same walk handing each test a pointer of the caller's, context, as it was given,
    // so that a test that needs more than the entry (a count, the view walked, results of
    // its own) needs no global.
    typedef bool (*EntryContextTest)(const char* entryPath, const char* displayName,
                                     const char* name, bool exactMatch, bool view64,
                                     void* context);
    static void FindUninstallEntry(const char* name, kelOut<Needs_FindUninstallEntry_result> result,
                                   bool exactMatch, bool view64, EntryContextTest accept,
                                   void* context);
    // Whether displayName matches name as the Uninstall lookups and the registry searches
    // compare: the whole text in ASCII case when exact, else contained in CharUpperBuffA case.
    static bool DisplayNameMatches(const char* displayName, const char* name, bool exactMatch);

    // Value writers. Each creates its key (with every missing key above it) and
    // stores the data; texts are stored with their terminator and hold at most
    // 4095 characters. A null or empty value name is the key's default value.
    static bool SetStringValue(HKEY root, const char* keyPath, const char* valueName,
                               const char* text);
    static bool SetStringValue64(HKEY root, const char* keyPath, const char* valueName,
                                 const char* text);
    static bool SetExpandStringValue(HKEY root, const char* keyPath, const char* valueName,
                                     const char* text);
    static bool SetBinaryValue(HKEY root, const char* keyPath, const char* valueName,
                               const BYTE* data, DWORD size);
    static bool SetDwordValue(HKEY root, const char* keyPath, const char* valueName,
                              DWORD number);
    static bool SetDwordValue64(HKEY root, const char* keyPath, const char* valueName,
                                DWORD number);
    // The caller lays out the strings, each terminated, and the final empty one.
    static bool SetMultiStringValue(HKEY root, const char* keyPath, const char* valueName,
                                    const BYTE* data, DWORD size);
    static bool CreateKey(HKEY root, const char* keyPath);

    // Readers: the default view first, the 64-bit view when the key does not open
    // there. The value's type is not looked at.
    static bool ReadDwordValue(HKEY root, const char* keyPath, const char* valueName,
                               DWORD* number);
    // The data as one line into 4096 characters, zero bytes read as blanks.
    KEL_NEEDS(ReadMultiStringValue, text, 4096, characters);
    static bool ReadMultiStringValue(HKEY root, const char* keyPath, const char* valueName,
                                     kelOut<Needs_ReadMultiStringValue_text> text);
    // The data into 4096 bytes, the rest of them zero.
    KEL_NEEDS(ReadBinaryValue, bytes, 4096, bytes);
    static bool ReadBinaryValue(HKEY root, const char* keyPath, const char* valueName,
                                kelOut<Needs_ReadBinaryValue_bytes, BYTE> bytes);
    static bool KeyExists(HKEY root, const char* keyPath);

    static bool DeleteValue(HKEY root, const char* keyPath, const char* valueName);
    static bool DeleteValue64(HKEY root, const char* keyPath, const char* valueName);
    static bool DeleteKey(HKEY root, const char* keyPath, bool wholeTree);
    // Deletes a key and everything below it, sub-keys first; the Windows error
    // code of the first failure, 0 when the tree is gone. A registry link in the tree
    // (the top key included) is deleted as a link; the key it leads to stays. The keys
    // above the top are reached as Windows resolves keyPath. Trees of any depth Windows
    // allows (512) are deleted alike.
    static LONG DeleteKeyTree(HKEY parent, const char* keyPath);
    // The same where keyPath itself may lie in keys other accounts can write: no key of
    // the path is followed as a link. A path through a link gives ERROR_CANTOPEN and
    // deletes nothing; a path that is not there gives 0.
    static LONG DeleteKeyTreeOffLinks(HKEY root, const char* keyPath);

    // "HKEY_LOCAL_MACHINE" and the like into 255 characters; empty for other handles.
    KEL_NEEDS(GetRootKeyName, name, 255, characters);
    static void GetRootKeyName(HKEY root, kelOut<Needs_GetRootKeyName_name> name);
    // Sets root from a root name or its short form; anything else leaves it as it was.
    static void ParseRootKey(const char* name, HKEY* root);

    // Name tables are arrays of NameTableEntries entries of 255 characters.
    enum { NameTableEntries = 500 };

    // Value deletions through both views; each pass deletes at most 255 names. The
    // result counts the names found (matched) in both passes, not those deleted.
    static int DeleteAllValues(HKEY root, const char* keyPath);
    static int DeleteMatchingValues(HKEY root, const char* keyPath, const char* text,
                                    bool exact);
    // Note the flag: contains true looks for text inside the names, false for equal names.
    static bool ValueExists(HKEY root, const char* keyPath, const char* text, bool contains);
    // The first sub-key whose name matches, into 4096 characters; untouched when none does.
    KEL_NEEDS(FindSubKey, result, 4096, characters);
    static bool FindSubKey(HKEY root, const char* keyPath, const char* text, bool exact,
                           kelOut<Needs_FindSubKey_result> result);
    // Every matching sub-key name from entry 0 on; the table is not emptied first.
    KEL_NEEDS(FindSubKeys, table, 500, entries);
    static int FindSubKeys(HKEY root, const char* keyPath, const char* text, bool exact,
                           kelOut<Needs_FindSubKeys_table, char[KEL_SHORT_SIZE]> table);
    KEL_NEEDS(FindSubKeys64, table, 500, entries);
    static int FindSubKeys64(HKEY root, const char* keyPath, const char* text, bool exact,
                             kelOut<Needs_FindSubKeys64_table, char[KEL_SHORT_SIZE]> table);
    KEL_NEEDS(ListUserSids, table, 500, entries);
    static int ListUserSids(kelOut<Needs_ListUserSids_table, char[KEL_SHORT_SIZE]> table);
    // The listings empty the whole table and fill it from entry 1 on, at most 499 names.
    KEL_NEEDS(ListSubKeys, table, 500, entries);
    static int ListSubKeys(HKEY root, const char* keyPath,
                           kelOut<Needs_ListSubKeys_table, char[KEL_SHORT_SIZE]> table);
    KEL_NEEDS(ListValueNames, table, 500, entries);
    static int ListValueNames(HKEY root, const char* keyPath,
                              kelOut<Needs_ListValueNames_table, char[KEL_SHORT_SIZE]> table);
    KEL_NEEDS(ListLoadedUserHives, table, 500, entries);
    static int ListLoadedUserHives(
            kelOut<Needs_ListLoadedUserHives_table, char[KEL_SHORT_SIZE]> table);

    // Shell-folder names ("Common AppData", "ProgramFilesDir", ...) to CSIDL values, -1
    // for a name the table does not hold.
    static int FolderNameToCsidl(const char* folderName);
    // The folder's path into 260 characters; the folder is not created.
    KEL_NEEDS(GetSpecialFolderPath, path, 260, characters);
    static bool GetSpecialFolderPath(const char* folderName,
                                     kelOut<Needs_GetSpecialFolderPath_path> path);
    KEL_NEEDS(GetFolderPath, path, 260, characters);
    static bool GetFolderPath(const char* folderName, kelOut<Needs_GetFolderPath_path> path);
    KEL_NEEDS(GetCommonFilesPath, path, 260, characters);
    static bool GetCommonFilesPath(kelOut<Needs_GetCommonFilesPath_path> path);
    KEL_NEEDS(GetProgramFilesPath, path, 260, characters);
    static bool GetProgramFilesPath(kelOut<Needs_GetProgramFilesPath_path> path);
    // The first processor's name into 4096 characters; false also when it had to be cut.
    KEL_NEEDS(GetProcessorName, text, 4096, characters);
    static bool GetProcessorName(kelOut<Needs_GetProcessorName_text> text);
    // The first folder of the executable's App Paths "Path" value, expanded, into 260
    // characters.
    KEL_NEEDS(GetAppPath, path, 260, characters);
    static bool GetAppPath(const char* executableName, kelOut<Needs_GetAppPath_path> path);
    // The lowest free entry number ("0" to "100") under the software-update key, into
    // 255 characters.
    KEL_NEEDS(NextInstallerValueName, name, 255, characters);
    static void NextInstallerValueName(kelOut<Needs_NextInstallerValueName_name> name);
    // Whether this process runs under WOW64, that is on 64-bit Windows.
    static bool IsWow64();

    // The profile folders of the ProfileList entries, expanded, from entry 0 of a path
    // table of KEL_PATH_TABLE_ENTRIES entries (all emptied first); the service accounts'
    // short identifiers are left out. A folder that cannot be read, or whose expansion
    // does not fit in 260 characters, stands as the empty text. The number listed.
    KEL_NEEDS(ListProfiles, table, 255, entries);
    static int ListProfiles(kelOut<Needs_ListProfiles_table, char[KEL_PATH_SIZE]> table);
    static void EnableRestorePrivilege(bool enable);
    // The security identifier of the account this process runs as, as text into 255
    // characters ("S-1-5-18" for the local system account); false and the empty text when
    // the token does not tell it.
    KEL_NEEDS(GetRunningUserSid, sid, 255, characters);
    static bool GetRunningUserSid(kelOut<Needs_GetRunningUserSid_sid> sid);
    // Whether two profile folders (at most 259 characters each) name the same folder, as
    // the per-profile operations compare a folder with the profile list's: equal but for
    // letter case and one trailing backslash. Never for an empty or over-long folder.
    static bool SameProfileFolder(const char* a, const char* b);

    // Values in the registry hive of one profile folder (at most 259 characters), under
    // a key path of at most KEL_PROFILE_KEY_PATH_SIZE - 1 characters relative to the
    // hive's root. The folder's NTUSER.DAT is loaded as HKEY_LOCAL_MACHINE\kelRegTempKey
    // for the one call. When it cannot be loaded, the call works on the hive the
    // profile's user has loaded: HKEY_CURRENT_USER for the running user's own folder
    // (the DWORD reader only when the file is in use), HKEY_USERS\<SID> for a logged-on
    // user; otherwise it does nothing and returns false. Calls from every thread and
    // process of the computer take turns.
    static bool SetBinaryValueForProfile(const char* keyPath, const char* valueName,
                                         const BYTE* data, DWORD size, const char* profileFolder);
    static bool SetDwordValueForProfile(const char* keyPath, const char* valueName, DWORD number,
                                        const char* profileFolder);
    static bool SetStringValueForProfile(const char* keyPath, const char* valueName,
                                         const char* text, const char* profileFolder);
    static bool DeleteValueForProfile(const char* keyPath, const char* valueName,
                                      const char* profileFolder);
    // The number is 0 and the text (4096 characters) empty unless the value was read;
    // only a null or over-long input is refused with them as they were.
    static bool ReadDwordValueForProfile(const char* keyPath, const char* valueName, DWORD* number,
                                         const char* profileFolder);
    KEL_NEEDS(ReadStringValueForProfile, text, 4096, characters);
    static bool ReadStringValueForProfile(const char* keyPath, const char* valueName,
                                          kelOut<Needs_ReadStringValueForProfile_text> text,
                                          const char* profileFolder);
};

#endif
