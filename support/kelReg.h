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
    static void FindProductCode(const char* name, char* result, bool exactMatch, bool view64);
    // A value as environment-expanded text, into 4096 characters. The default view
    // first, then the 64-bit view when the key cannot be opened there.
    static bool ReadStringValue(HKEY root, const char* subKey, const char* valueName, char* result);
    // The same, in the 64-bit view only.
    static bool ReadStringValue64(HKEY root, const char* subKey, const char* valueName, char* result);

    // Walks the Uninstall key and hands each entry with a readable DisplayName to
    // accept; shared by the lookups so that each only says what matches.
    typedef bool (*EntryTest)(const char* entryPath, const char* displayName, const char* name,
                              bool exactMatch, bool view64);
    static void FindUninstallEntry(const char* name, char* result, bool exactMatch, bool view64,
                                   EntryTest accept);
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
    static bool ReadMultiStringValue(HKEY root, const char* keyPath, const char* valueName,
                                     char* text);
    // The data into 4096 bytes, the rest of them zero.
    static bool ReadBinaryValue(HKEY root, const char* keyPath, const char* valueName,
                                BYTE* bytes);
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
    static void GetRootKeyName(HKEY root, char* name);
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
    static bool FindSubKey(HKEY root, const char* keyPath, const char* text, bool exact,
                           char* result);
    // Every matching sub-key name from entry 0 on; the table is not emptied first.
    static int FindSubKeys(HKEY root, const char* keyPath, const char* text, bool exact,
                           char table[][KEL_SHORT_SIZE]);
    static int FindSubKeys64(HKEY root, const char* keyPath, const char* text, bool exact,
                             char table[][KEL_SHORT_SIZE]);
    static int ListUserSids(char table[][KEL_SHORT_SIZE]);
    // The listings empty the whole table and fill it from entry 1 on, at most 499 names.
    static int ListSubKeys(HKEY root, const char* keyPath, char table[][KEL_SHORT_SIZE]);
    static int ListValueNames(HKEY root, const char* keyPath, char table[][KEL_SHORT_SIZE]);
    static int ListLoadedUserHives(char table[][KEL_SHORT_SIZE]);

    // Shell-folder names ("Common AppData", "ProgramFilesDir", ...) to CSIDL values, -1
    // for a name the table does not hold.
    static int FolderNameToCsidl(const char* folderName);
    // The folder's path into 260 characters; the folder is not created.
    static bool GetSpecialFolderPath(const char* folderName, char* path);
    static bool GetFolderPath(const char* folderName, char* path);
    static bool GetCommonFilesPath(char* path);
    static bool GetProgramFilesPath(char* path);
    // The first processor's name into 4096 characters; false also when it had to be cut.
    static bool GetProcessorName(char* text);
    // The first folder of the executable's App Paths "Path" value, expanded, into 260
    // characters.
    static bool GetAppPath(const char* executableName, char* path);
    // The lowest free entry number ("0" to "100") under the software-update key, into
    // 255 characters.
    static void NextInstallerValueName(char* name);
    // Whether this process runs under WOW64, that is on 64-bit Windows.
    static bool IsWow64();

    // The profile folders of the ProfileList entries, expanded, from entry 0 of a path
    // table of KEL_PATH_TABLE_ENTRIES entries (all emptied first); the service accounts'
    // short identifiers are left out. A folder that cannot be read, or whose expansion
    // does not fit in 260 characters, stands as the empty text. The number listed.
    static int ListProfiles(char table[][KEL_PATH_SIZE]);
    static void EnableRestorePrivilege(bool enable);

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
    static bool ReadStringValueForProfile(const char* keyPath, const char* valueName, char* text,
                                          const char* profileFolder);
};

#endif
