#ifndef KEL_REG_H
#define KEL_REG_H

#include <windows.h>

#define KEL_UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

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
    // Whether displayName matches name as the Uninstall lookups compare.
    static bool DisplayNameMatches(const char* displayName, const char* name, bool exactMatch);
};

#endif
