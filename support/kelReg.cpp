#include "kelReg.h"

#include "kelStrings.h"
#include "kelPlatform.h"

#include <sddl.h>
#include <shlobj.h>
#include <string.h>

// The default view first when asked, and only when that open fails the 64-bit view.
static bool OpenKey(HKEY root, const char* keyPath, REGSAM access, bool defaultViewFirst, HKEY* key)
{
    if (keyPath == NULL)
        return false;
    if (defaultViewFirst && RegOpenKeyExA(root, keyPath, 0, access, key) == ERROR_SUCCESS)
        return true;
    return RegOpenKeyExA(root, keyPath, 0, KEY_WOW64_64KEY | access, key) == ERROR_SUCCESS;
}

// The default view with access, else the 64-bit view.
static bool OpenEitherView(HKEY root, const char* keyPath, REGSAM access, HKEY* key)
{
    return OpenKey(root, keyPath, access, true, key);
}

// What a registry walk does with one answer of RegEnumKeyA or RegEnumValueA. A name
// too long for the buffer is passed over; any other failure ends the walk, since a
// key deleted meanwhile answers so for every index and the walk would never end.
enum WalkStep
{
    WALK_USE,
    WALK_SKIP,
    WALK_END
};

static WalkStep NextWalkStep(LONG status)
{
    if (status == ERROR_SUCCESS)
        return WALK_USE;
    return status == ERROR_MORE_DATA ? WALK_SKIP : WALK_END;
}

// A value name is taken when it is null (the default value) or ends within 4096
// characters; a longer one must not fall back to the default value.
static bool ValueNameAccepted(const char* valueName)
{
    return valueName == NULL || kelStrings::TextLength(valueName, KEL_TEXT_SIZE) >= 0;
}

static bool ReadValue(HKEY root, const char* subKey, const char* valueName, char* result,
                      bool defaultViewFirst)
{
    if (result == NULL)
        return false;
    result[0] = '\0';
    // Refused before Windows would read on past the name.
    if (!ValueNameAccepted(valueName))
        return false;
    HKEY key = NULL;
    if (!OpenKey(root, subKey, KEY_QUERY_VALUE, defaultViewFirst, &key))
        return false;

    bool read = false;
    // One byte more than the value may hold, so that data stored without its
    // terminator still ends inside the scratch.
    char scratch[KEL_TEXT_SIZE + 1];
    DWORD size = KEL_TEXT_SIZE;
    if (RegQueryValueExA(key, valueName, NULL, NULL, (BYTE*)scratch, &size) == ERROR_SUCCESS)
    {
        scratch[size < (DWORD)KEL_TEXT_SIZE ? size : (DWORD)KEL_TEXT_SIZE] = '\0';
        DWORD needed = ExpandEnvironmentStringsA(scratch, result, KEL_TEXT_SIZE);
        // On failure, or when the expansion would not fit, the raw text stands.
        if (needed == 0 || needed > KEL_TEXT_SIZE)
            kelStrings::CopyText(result, KEL_TEXT_SIZE, scratch);
        read = true;
    }
    RegCloseKey(key);
    return read;
}

bool kelReg::ReadStringValue(HKEY root, const char* subKey, const char* valueName,
                             kelOut<Needs_ReadStringValue_result> result)
{
    return ReadValue(root, subKey, valueName, result, true);
}

bool kelReg::ReadStringValue64(HKEY root, const char* subKey, const char* valueName,
                               kelOut<Needs_ReadStringValue64_result> result)
{
    return ReadValue(root, subKey, valueName, result, false);
}

bool kelReg::DisplayNameMatches(const char* displayName, const char* name, bool exactMatch)
{
    if (exactMatch)
        return kelStrings::EqualNoCaseAscii(displayName, name);
    return kelStrings::FindNoCase(displayName, name) != 0;
}

// A value read in UTF-16 and environment-expanded, into KEL_TEXT_SIZE wide characters,
// with the views of ReadValue.
static bool ReadWideValue(const wchar_t* subKey, const wchar_t* valueName, wchar_t* result,
                          bool defaultViewFirst)
{
    result[0] = L'\0';
    HKEY key = NULL;
    if (!(defaultViewFirst && RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE,
                                            &key) == ERROR_SUCCESS) &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
        return false;
    bool read = false;
    wchar_t scratch[KEL_TEXT_SIZE + 1];
    DWORD size = KEL_TEXT_SIZE * sizeof(wchar_t);
    if (RegQueryValueExW(key, valueName, NULL, NULL, (BYTE*)scratch, &size) == ERROR_SUCCESS)
    {
        DWORD units = size / sizeof(wchar_t);
        scratch[units < (DWORD)KEL_TEXT_SIZE ? units : (DWORD)KEL_TEXT_SIZE] = L'\0';
        DWORD needed = ExpandEnvironmentStringsW(scratch, result, KEL_TEXT_SIZE);
        if (needed == 0 || needed > KEL_TEXT_SIZE)
            lstrcpynW(result, scratch, KEL_TEXT_SIZE);
        read = true;
    }
    RegCloseKey(key);
    return read;
}

// The whole-name and the contains tests of DisplayNameMatches on UTF-16 texts.
static bool WideNameMatches(const wchar_t* displayName, const wchar_t* name, bool exactMatch)
{
    if (exactMatch)
    {
        for (;; ++displayName, ++name)
        {
            wchar_t a = *displayName, b = *name;
            if (a >= L'a' && a <= L'z')
                a = (wchar_t)(a - L'a' + L'A');
            if (b >= L'a' && b <= L'z')
                b = (wchar_t)(b - L'a' + L'A');
            if (a != b)
                return false;
            if (a == L'\0')
                return true;
        }
    }
    wchar_t upperName[KEL_TEXT_SIZE];
    wchar_t upperDisplayName[KEL_TEXT_SIZE];
    lstrcpynW(upperName, name, KEL_TEXT_SIZE);
    lstrcpynW(upperDisplayName, displayName, KEL_TEXT_SIZE);
    if (upperName[0] == L'\0' || upperDisplayName[0] == L'\0')
        return false;
    CharUpperBuffW(upperName, (DWORD)lstrlenW(upperName));
    CharUpperBuffW(upperDisplayName, (DWORD)lstrlenW(upperDisplayName));
    return wcsstr(upperDisplayName, upperName) != NULL;
}

// A test without context walks as one whose context is that test.
static bool TestWithoutContext(const char* entryPath, const char* displayName, const char* name,
                               bool exactMatch, bool view64, void* context)
{
    kelReg::EntryTest accept = *static_cast<kelReg::EntryTest*>(context);
    return accept(entryPath, displayName, name, exactMatch, view64);
}

void kelReg::FindUninstallEntry(const char* name, kelOut<Needs_FindUninstallEntry_result> result,
                                bool exactMatch, bool view64, EntryTest accept)
{
    FindUninstallEntry(name, result, exactMatch, view64, accept == NULL ? NULL : TestWithoutContext,
                       &accept);
}

void kelReg::FindUninstallEntry(const char* name, kelOut<Needs_FindUninstallEntry_result> result,
                                bool exactMatch, bool view64, EntryContextTest accept,
                                void* context)
{
    if (result == NULL)
        return;
    result[0] = '\0';
    if (name == NULL || accept == NULL)
        return;
    // Entries are walked and their display names read in UTF-16: a name that the code
    // page cannot hold is compared whole, never as the question marks it would become.
    wchar_t wideName[KEL_TEXT_SIZE];
    if (!kelStrings::ToWide(name, KEL_TEXT_SIZE, wideName, KEL_TEXT_SIZE))
        return;
    HKEY uninstall = NULL;
    REGSAM access = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | (view64 ? KEY_WOW64_64KEY : 0);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEL_UNINSTALL_KEY, 0, access, &uninstall) != ERROR_SUCCESS)
        return;

    static const wchar_t uninstallKey[] = L"" KEL_UNINSTALL_KEY L"\\";
    const int keyLength = (int)(sizeof uninstallKey / sizeof uninstallKey[0]) - 1;
    wchar_t entryPathW[KEL_TEXT_SIZE];
    lstrcpynW(entryPathW, uninstallKey, KEL_TEXT_SIZE);
    wchar_t* entryNameW = entryPathW + keyLength;
    wchar_t displayNameW[KEL_TEXT_SIZE];
    char entryName[KEL_SHORT_SIZE];
    char entryPath[KEL_TEXT_SIZE];
    char displayName[KEL_TEXT_SIZE];
    for (DWORD index = 0;; ++index)
    {
        DWORD nameSize = KEL_SHORT_SIZE;
        WalkStep step = NextWalkStep(
            RegEnumKeyExW(uninstall, index, entryNameW, &nameSize, NULL, NULL, NULL, NULL));
        if (step == WALK_END)
            break;
        // An entry the code page cannot name is not one we could hand back.
        if (step == WALK_SKIP || !kelStrings::FromWide(entryNameW, entryName, sizeof entryName))
            continue;
        if (!kelStrings::FormatText(entryPath, sizeof entryPath, KEL_UNINSTALL_KEY "\\%s", entryName))
            continue;
        if (!ReadWideValue(entryPathW, L"DisplayName", displayNameW, !view64))
            continue;
        if (!kelStrings::FromWide(displayNameW, displayName, sizeof displayName))
        {
            // The test sees such a name with "?" for what was lost, and only when the
            // name it looks for is in it (or it looks for every entry).
            kelStrings::FromWideReplacing(displayNameW, displayName, sizeof displayName);
            if (displayName[0] == '\0' ||
                (name[0] != '\0' && !WideNameMatches(displayNameW, wideName, exactMatch)))
                continue;
        }
        if (accept(entryPath, displayName, name, exactMatch, view64, context))
        {
            kelStrings::CopyText(result, KEL_TEXT_SIZE, entryName);
            break;
        }
    }
    RegCloseKey(uninstall);
}

static bool AnyEntry(const char*, const char* displayName, const char* name, bool exactMatch, bool)
{
    return kelReg::DisplayNameMatches(displayName, name, exactMatch);
}

void kelReg::FindProductCode(const char* name, kelOut<Needs_FindProductCode_result> result,
                             bool exactMatch, bool view64)
{
    FindUninstallEntry(name, result, exactMatch, view64, AnyEntry);
}

// ---------------------------------------------------------------------------
// Values and keys

static bool WriteValue(HKEY root, const char* keyPath, const char* valueName, DWORD type,
                       const BYTE* data, DWORD size, REGSAM view)
{
    if (keyPath == NULL || !ValueNameAccepted(valueName) || (data == NULL && size != 0))
        return false;
    HKEY key = NULL;
    if (RegCreateKeyExA(root, keyPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                        view | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;
    bool written = RegSetValueExA(key, valueName, 0, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

static bool WriteText(HKEY root, const char* keyPath, const char* valueName, DWORD type,
                      const char* text, REGSAM view)
{
    int length = kelStrings::TextLength(text, KEL_TEXT_SIZE);
    if (length < 0)
        return false; // null, or no terminator within 4096 characters
    return WriteValue(root, keyPath, valueName, type, (const BYTE*)text, (DWORD)length + 1, view);
}

bool kelReg::SetStringValue(HKEY root, const char* keyPath, const char* valueName,
                            const char* text)
{
    return WriteText(root, keyPath, valueName, REG_SZ, text, 0);
}

bool kelReg::SetStringValue64(HKEY root, const char* keyPath, const char* valueName,
                              const char* text)
{
    return WriteText(root, keyPath, valueName, REG_SZ, text, KEY_WOW64_64KEY);
}

bool kelReg::SetExpandStringValue(HKEY root, const char* keyPath, const char* valueName,
                                  const char* text)
{
    return WriteText(root, keyPath, valueName, REG_EXPAND_SZ, text, 0);
}

bool kelReg::SetBinaryValue(HKEY root, const char* keyPath, const char* valueName,
                            const BYTE* data, DWORD size)
{
    return WriteValue(root, keyPath, valueName, REG_BINARY, data, size, 0);
}

bool kelReg::SetDwordValue(HKEY root, const char* keyPath, const char* valueName, DWORD number)
{
    return WriteValue(root, keyPath, valueName, REG_DWORD, (const BYTE*)&number, sizeof number, 0);
}

bool kelReg::SetDwordValue64(HKEY root, const char* keyPath, const char* valueName,
                             DWORD number)
{
    return WriteValue(root, keyPath, valueName, REG_DWORD, (const BYTE*)&number, sizeof number,
                      KEY_WOW64_64KEY);
}

bool kelReg::SetMultiStringValue(HKEY root, const char* keyPath, const char* valueName,
                                 const BYTE* data, DWORD size)
{
    return WriteValue(root, keyPath, valueName, REG_MULTI_SZ, data, size, 0);
}

bool kelReg::CreateKey(HKEY root, const char* keyPath)
{
    if (keyPath == NULL)
        return false;
    HKEY key = NULL;
    if (RegCreateKeyExA(root, keyPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool kelReg::ReadDwordValue(HKEY root, const char* keyPath, const char* valueName, DWORD* number)
{
    if (number == NULL)
        return false;
    *number = 0;
    HKEY key = NULL;
    if (!ValueNameAccepted(valueName) || !OpenEitherView(root, keyPath, KEY_QUERY_VALUE, &key))
        return false;
    DWORD size = sizeof *number;
    bool read = RegQueryValueExA(key, valueName, NULL, NULL, (BYTE*)number, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

// The value's data into a zeroed heap scratch of 4096 bytes; size receives its
// length. The caller frees the scratch, also on failure.
static bool QueryIntoScratch(HKEY root, const char* keyPath, const char* valueName,
                             BYTE** scratch, DWORD* size)
{
    *scratch = NULL;
    *size = 0;
    if (!ValueNameAccepted(valueName))
        return false;
    *scratch = (BYTE*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, KEL_TEXT_SIZE);
    if (*scratch == NULL)
        return false;
    HKEY key = NULL;
    if (!OpenEitherView(root, keyPath, KEY_QUERY_VALUE, &key))
        return false;
    *size = KEL_TEXT_SIZE;
    bool read = RegQueryValueExA(key, valueName, NULL, NULL, *scratch, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!read || *size > (DWORD)KEL_TEXT_SIZE)
    {
        *size = 0;
        return false;
    }
    return true;
}

bool kelReg::ReadMultiStringValue(HKEY root, const char* keyPath, const char* valueName,
                                  kelOut<Needs_ReadMultiStringValue_text> text)
{
    if (text == NULL)
        return false;
    text[0] = '\0';
    BYTE* scratch = NULL;
    DWORD size = 0;
    bool read = QueryIntoScratch(root, keyPath, valueName, &scratch, &size);
    if (read && size > 0)
    {
        for (DWORD i = 0; i < size; ++i)
            text[i] = scratch[i] == 0 ? ' ' : (char)scratch[i];
        // The last byte is the final terminator of a well-formed value.
        text[size - 1] = '\0';
    }
    if (scratch != NULL)
        HeapFree(GetProcessHeap(), 0, scratch);
    return read;
}

bool kelReg::ReadBinaryValue(HKEY root, const char* keyPath, const char* valueName,
                             kelOut<Needs_ReadBinaryValue_bytes, BYTE> bytes)
{
    if (bytes == NULL)
        return false;
    bytes[0] = 0;
    BYTE* scratch = NULL;
    DWORD size = 0;
    bool read = QueryIntoScratch(root, keyPath, valueName, &scratch, &size);
    if (read)
    {
        memset(bytes, 0, KEL_TEXT_SIZE);
        memcpy(bytes, scratch, size);
    }
    if (scratch != NULL)
        HeapFree(GetProcessHeap(), 0, scratch);
    return read;
}

bool kelReg::KeyExists(HKEY root, const char* keyPath)
{
    HKEY key = NULL;
    if (!OpenEitherView(root, keyPath, KEY_QUERY_VALUE, &key))
        return false;
    RegCloseKey(key);
    return true;
}

static bool DeleteValueIn(HKEY root, const char* keyPath, const char* valueName, bool defaultView)
{
    if (keyPath == NULL || !ValueNameAccepted(valueName))
        return false;
    HKEY key = NULL;
    if (!OpenKey(root, keyPath, KEY_SET_VALUE, defaultView, &key))
        return false;
    const char* name = (valueName == NULL || valueName[0] == '\0') ? NULL : valueName;
    bool deleted = RegDeleteValueA(key, name) == ERROR_SUCCESS;
    RegCloseKey(key);
    return deleted;
}

bool kelReg::DeleteValue(HKEY root, const char* keyPath, const char* valueName)
{
    return DeleteValueIn(root, keyPath, valueName, true);
}

bool kelReg::DeleteValue64(HKEY root, const char* keyPath, const char* valueName)
{
    return DeleteValueIn(root, keyPath, valueName, false);
}

bool kelReg::DeleteKey(HKEY root, const char* keyPath, bool wholeTree)
{
    if (keyPath == NULL)
        return false;
    if (wholeTree)
        return DeleteKeyTree(root, keyPath) == ERROR_SUCCESS;
    return RegDeleteKeyA(root, keyPath) == ERROR_SUCCESS;
}

// The tree walk. Every key is opened as a link (REG_OPTION_OPEN_LINK), so that a registry
// link in the tree is seen as the link itself, a key without sub-keys, and deleted as one;
// the key it leads to is never reached. Keys are deleted through their handles
// (NtDeleteKey), since a delete by name would open the name again and follow the link.
// The walk keeps its open keys in a table, not on the call stack: Windows nests keys 512
// deep, and each level of a recursion cost a frame of several kilobytes.
enum { TREE_DEPTH_LIMIT = 1024 };

typedef LONG(NTAPI* NtDeleteKeyFunction)(HANDLE key);

// ntdll is in every process; its deletion by handle is not offered by advapi32.
static LONG DeleteOpenKey(HKEY key)
{
    static NtDeleteKeyFunction deleteKey = NULL;
    if (deleteKey == NULL)
    {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll != NULL)
            deleteKey = (NtDeleteKeyFunction)(void (*)(void))GetProcAddress(ntdll, "NtDeleteKey");
    }
    if (deleteKey == NULL)
        return ERROR_PROC_NOT_FOUND;
    LONG status = deleteKey(key);
    if (status == 0)
        return ERROR_SUCCESS;
    // The NTSTATUS values a deletion meets, as the registry calls give them.
    if (status == (LONG)0xC0000022L)
        return ERROR_ACCESS_DENIED;
    if (status == (LONG)0xC000017CL)
        return ERROR_KEY_DELETED;
    return ERROR_CANTWRITE;
}

// A key opened as a link, for the walk: the default view first, then the 64-bit view.
static LONG OpenForDeletion(HKEY parent, const char* name, HKEY* key)
{
    const REGSAM access = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    LONG status = RegOpenKeyExA(parent, name, REG_OPTION_OPEN_LINK, access, key);
    if (status != ERROR_SUCCESS)
        status = RegOpenKeyExA(parent, name, REG_OPTION_OPEN_LINK, access | KEY_WOW64_64KEY, key);
    if (status != ERROR_SUCCESS)
        *key = NULL;
    return status;
}

// Deletes the opened key with everything below it, deepest first, and closes it. A
// sub-key the walk has just enumerated but cannot open or delete ends the walk with that
// error, since it would stay at index 0 for ever.
static LONG DeleteOpenedTree(HKEY top)
{
    HKEY open[TREE_DEPTH_LIMIT];
    int depth = 0;
    open[depth++] = top;
    LONG result = ERROR_SUCCESS;
    char name[KEL_TEXT_SIZE];
    while (depth > 0)
    {
        HKEY key = open[depth - 1];
        DWORD size = sizeof name;
        LONG status = RegEnumKeyExA(key, 0, name, &size, NULL, NULL, NULL, NULL);
        if (status == ERROR_NO_MORE_ITEMS)
        {
            result = DeleteOpenKey(key);
            RegCloseKey(key);
            --depth;
            if (result != ERROR_SUCCESS)
                break;
            continue;
        }
        if (status != ERROR_SUCCESS)
        {
            result = status;
            break;
        }
        if (depth == TREE_DEPTH_LIMIT)
        {
            result = ERROR_CANTOPEN;
            break;
        }
        HKEY child = NULL;
        result = OpenForDeletion(key, name, &child);
        if (result != ERROR_SUCCESS)
            break;
        open[depth++] = child;
    }
    while (depth > 0)
        RegCloseKey(open[--depth]);
    return result;
}

LONG kelReg::DeleteKeyTree(HKEY parent, const char* keyPath)
{
    if (keyPath == NULL)
        return ERROR_SUCCESS;
    int length = kelStrings::TextLength(keyPath, KEL_TEXT_SIZE);
    if (length == 0)
        return ERROR_BADKEY; // would name the parent itself
    if (length < 0)
        return ERROR_BADKEY; // no terminator within 4096 characters
    HKEY key = NULL;
    // A starting key that does not open counts as gone.
    if (OpenForDeletion(parent, keyPath, &key) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return DeleteOpenedTree(key);
}

// Whether an opened key is a registry link: only a link holds SymbolicLinkValue as REG_LINK.
static bool IsOpenedLink(HKEY key)
{
    DWORD type = REG_NONE;
    LONG status = RegQueryValueExA(key, "SymbolicLinkValue", NULL, &type, NULL, NULL);
    return (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && type == REG_LINK;
}

LONG kelReg::DeleteKeyTreeOffLinks(HKEY root, const char* keyPath)
{
    int length = kelStrings::TextLength(keyPath, KEL_TEXT_SIZE);
    if (root == NULL || length <= 0)
        return ERROR_BADKEY;
    // Each key of the path opened as a link below the one before, so that none is
    // followed; the last is the tree's top and may itself be a link, deleted as one.
    char path[KEL_TEXT_SIZE];
    kelStrings::CopyText(path, sizeof path, keyPath);
    HKEY key = root;
    LONG result = ERROR_SUCCESS;
    char* part = path;
    for (;;)
    {
        char* separator = strchr(part, '\\');
        if (separator != NULL)
            *separator = '\0';
        HKEY next = NULL;
        LONG status = part[0] == '\0' ? ERROR_BADKEY : OpenForDeletion(key, part, &next);
        if (key != root)
            RegCloseKey(key);
        key = NULL;
        if (status != ERROR_SUCCESS)
        {
            // A path that is not there leaves nothing to delete.
            result = status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
            break;
        }
        if (separator == NULL)
        {
            result = DeleteOpenedTree(next);
            break;
        }
        if (IsOpenedLink(next))
        {
            RegCloseKey(next);
            result = ERROR_CANTOPEN;
            break;
        }
        key = next;
        part = separator + 1;
    }
    return result;
}

struct RootName
{
    const char* name;
    HKEY root;
};

static const RootName rootNames[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKLM", HKEY_LOCAL_MACHINE},
    {"HKCU", HKEY_CURRENT_USER},                {"HKCR", HKEY_CLASSES_ROOT},
    {"HKU", HKEY_USERS},                        {"HKCC", HKEY_CURRENT_CONFIG},
};
enum { LONG_ROOT_NAMES = 5 };

void kelReg::GetRootKeyName(HKEY root, kelOut<Needs_GetRootKeyName_name> name)
{
    if (name == NULL)
        return;
    name[0] = '\0';
    for (int i = 0; i < LONG_ROOT_NAMES; ++i)
    {
        if (rootNames[i].root == root)
        {
            kelStrings::CopyText(name, KEL_SHORT_SIZE, rootNames[i].name);
            return;
        }
    }
}

void kelReg::ParseRootKey(const char* name, HKEY* root)
{
    if (name == NULL || root == NULL)
        return;
    for (size_t i = 0; i < sizeof rootNames / sizeof rootNames[0]; ++i)
    {
        if (kelStrings::EqualNoCaseAscii(name, rootNames[i].name))
        {
            *root = rootNames[i].root;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Searches and enumerations

enum
{
    DELETION_LIST_SIZE = 255,   // names one pass of a value deletion collects
    VALUE_NAME_SEARCH_SIZE = 260 // value names as ValueExists enumerates them
};

// One pass of a value deletion in one view: collects the names first, since
// deleting while enumerating would shift the indexes, then deletes them as DeleteValue
// does. Returns the number of names counted.
static int DeleteValuesInView(HKEY root, const char* keyPath, REGSAM view, bool all,
                              const char* text, bool exact)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, keyPath, 0, view | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;

    char list[DELETION_LIST_SIZE][KEL_SHORT_SIZE];
    int listed = 0;
    int counted = 0;
    char name[KEL_TEXT_SIZE];
    for (DWORD index = 0;; ++index)
    {
        DWORD size = sizeof name;
        DWORD dataSize = 0;
        WalkStep step =
            NextWalkStep(RegEnumValueA(key, index, name, &size, NULL, NULL, NULL, &dataSize));
        if (step == WALK_END)
            break;
        if (step == WALK_SKIP)
            continue;
        int length = kelStrings::TextLength(name, sizeof name);
        if (length < 0)
            continue;
        if (all)
        {
            ++counted;
            if (listed < DELETION_LIST_SIZE)
            {
                kelStrings::CopyText(list[listed++], KEL_SHORT_SIZE, name);
                if (length >= KEL_SHORT_SIZE)
                    break;
            }
        }
        else
        {
            if (!kelReg::DisplayNameMatches(name, text, exact) || length >= KEL_SHORT_SIZE)
                continue;
            kelStrings::CopyText(list[listed++], KEL_SHORT_SIZE, name);
            ++counted;
            if (listed == DELETION_LIST_SIZE)
                break;
        }
    }
    RegCloseKey(key);

    // Deleted as DeleteValue deletes each name, through the key it would open (the default
    // view first, the 64-bit view when that fails), opened once for all of them rather
    // than once for each.
    HKEY target = NULL;
    if (listed > 0 && OpenEitherView(root, keyPath, KEY_SET_VALUE, &target))
    {
        for (int i = 0; i < listed; ++i)
            RegDeleteValueA(target, list[i][0] == '\0' ? NULL : list[i]);
        RegCloseKey(target);
    }
    return counted;
}

static int DeleteValuesInBothViews(HKEY root, const char* keyPath, bool all, const char* text,
                                   bool exact)
{
    if (keyPath == NULL)
        return 0;
    int counted = DeleteValuesInView(root, keyPath, 0, all, text, exact);
    if (kelReg::IsWow64())
        counted += DeleteValuesInView(root, keyPath, KEY_WOW64_64KEY, all, text, exact);
    return counted;
}

int kelReg::DeleteAllValues(HKEY root, const char* keyPath)
{
    return DeleteValuesInBothViews(root, keyPath, true, NULL, false);
}

int kelReg::DeleteMatchingValues(HKEY root, const char* keyPath, const char* text, bool exact)
{
    return DeleteValuesInBothViews(root, keyPath, false, text, exact);
}

bool kelReg::ValueExists(HKEY root, const char* keyPath, const char* text, bool contains)
{
    HKEY key = NULL;
    if (!OpenEitherView(root, keyPath, KEY_QUERY_VALUE, &key))
        return false;
    bool found = false;
    char name[VALUE_NAME_SEARCH_SIZE];
    for (DWORD index = 0; !found; ++index)
    {
        DWORD size = sizeof name;
        WalkStep step = NextWalkStep(RegEnumValueA(key, index, name, &size, NULL, NULL, NULL, NULL));
        if (step == WALK_END)
            break;
        if (step == WALK_SKIP)
            continue;
        found = kelReg::DisplayNameMatches(name, text, !contains);
    }
    RegCloseKey(key);
    return found;
}

// Opens a key for the sub-key finds; only64 skips the default view.
static bool OpenForFind(HKEY root, const char* keyPath, bool only64, HKEY* key)
{
    return OpenKey(root, keyPath, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, !only64, key);
}

// Walks the sub-keys of an open key and copies each matching name into the table
// from entry 0 on, at most capacity names; the number stored.
static int CollectMatchingSubKeys(HKEY key, const char* text, bool exact,
                                  char table[][KEL_SHORT_SIZE], int capacity)
{
    int stored = 0;
    char name[KEL_SHORT_SIZE];
    for (DWORD index = 0; stored < capacity; ++index)
    {
        WalkStep step = NextWalkStep(RegEnumKeyA(key, index, name, sizeof name));
        if (step == WALK_END)
            break;
        if (step == WALK_SKIP)
            continue;
        if (kelReg::DisplayNameMatches(name, text, exact))
            kelStrings::CopyText(table[stored++], KEL_SHORT_SIZE, name);
    }
    return stored;
}

static bool HasSubKeys(HKEY key)
{
    char name[KEL_SHORT_SIZE];
    return RegEnumKeyA(key, 0, name, sizeof name) != ERROR_NO_MORE_ITEMS;
}

bool kelReg::FindSubKey(HKEY root, const char* keyPath, const char* text, bool exact,
                        kelOut<Needs_FindSubKey_result> result)
{
    if (result == NULL)
        return false;
    HKEY key = NULL;
    if (!OpenForFind(root, keyPath, false, &key))
        return false;
    char found[1][KEL_SHORT_SIZE];
    bool matched = HasSubKeys(key) && CollectMatchingSubKeys(key, text, exact, found, 1) == 1;
    if (matched)
        kelStrings::CopyText(result, KEL_TEXT_SIZE, found[0]);
    RegCloseKey(key);
    return matched;
}

static int FindSubKeysIn(HKEY root, const char* keyPath, const char* text, bool exact,
                         char table[][KEL_SHORT_SIZE], bool only64)
{
    if (table == NULL)
        return 0;
    HKEY key = NULL;
    if (!OpenForFind(root, keyPath, only64, &key))
        return 0;
    int stored = 0;
    if (HasSubKeys(key))
        stored = CollectMatchingSubKeys(key, text, exact, table, kelReg::NameTableEntries);
    RegCloseKey(key);
    return stored;
}

int kelReg::FindSubKeys(HKEY root, const char* keyPath, const char* text, bool exact,
                        kelOut<Needs_FindSubKeys_table, char[KEL_SHORT_SIZE]> table)
{
    return FindSubKeysIn(root, keyPath, text, exact, table, false);
}

int kelReg::FindSubKeys64(HKEY root, const char* keyPath, const char* text, bool exact,
                          kelOut<Needs_FindSubKeys64_table, char[KEL_SHORT_SIZE]> table)
{
    return FindSubKeysIn(root, keyPath, text, exact, table, true);
}

int kelReg::ListUserSids(kelOut<Needs_ListUserSids_table, char[KEL_SHORT_SIZE]> table)
{
    return FindSubKeys(HKEY_USERS, "", "s-", false, table);
}

static void EmptyTable(char table[][KEL_SHORT_SIZE])
{
    for (int i = 0; i < kelReg::NameTableEntries; ++i)
        table[i][0] = '\0';
}

enum ListKind
{
    LIST_SUB_KEYS,
    LIST_VALUE_NAMES,
    LIST_USER_HIVES
};

// The listings: entry 0 stays empty, names go into entries 1 to 499.
static int ListNames(HKEY root, const char* keyPath, ListKind kind, char table[][KEL_SHORT_SIZE])
{
    HKEY key = NULL;
    REGSAM access = kind == LIST_VALUE_NAMES ? KEY_QUERY_VALUE : KEY_ENUMERATE_SUB_KEYS;
    if (!OpenEitherView(root, keyPath, access, &key))
        return 0;
    int stored = 0;
    char name[KEL_SHORT_SIZE];
    for (DWORD index = 0; stored < kelReg::NameTableEntries - 1; ++index)
    {
        DWORD size = sizeof name;
        LONG status = kind == LIST_VALUE_NAMES
                          ? RegEnumValueA(key, index, name, &size, NULL, NULL, NULL, NULL)
                          : RegEnumKeyExA(key, index, name, &size, NULL, NULL, NULL, NULL);
        if (status != ERROR_SUCCESS)
            break;
        if (kind == LIST_USER_HIVES && kelStrings::FindNoCase(name, "_Classes") != 0)
            continue;
        kelStrings::CopyText(table[1 + stored++], KEL_SHORT_SIZE, name);
    }
    RegCloseKey(key);
    return stored;
}

// A listing's key path must be given and end within 4096 characters.
static bool ListingKeyAccepted(HKEY root, const char* keyPath)
{
    return root != NULL && kelStrings::TextLength(keyPath, KEL_TEXT_SIZE) > 0;
}

// The table emptied first, then filled when the key path is given and ends within
// 4096 characters.
static int ListKey(HKEY root, const char* keyPath, ListKind kind, char table[][KEL_SHORT_SIZE])
{
    if (table == NULL)
        return 0;
    EmptyTable(table);
    if (!ListingKeyAccepted(root, keyPath))
        return 0;
    return ListNames(root, keyPath, kind, table);
}

int kelReg::ListSubKeys(HKEY root, const char* keyPath,
                        kelOut<Needs_ListSubKeys_table, char[KEL_SHORT_SIZE]> table)
{
    return ListKey(root, keyPath, LIST_SUB_KEYS, table);
}

int kelReg::ListValueNames(HKEY root, const char* keyPath,
                           kelOut<Needs_ListValueNames_table, char[KEL_SHORT_SIZE]> table)
{
    return ListKey(root, keyPath, LIST_VALUE_NAMES, table);
}

int kelReg::ListLoadedUserHives(kelOut<Needs_ListLoadedUserHives_table, char[KEL_SHORT_SIZE]> table)
{
    if (table == NULL)
        return 0;
    EmptyTable(table);
    return ListNames(HKEY_USERS, "", LIST_USER_HIVES, table);
}

// ---------------------------------------------------------------------------
// Shell folders and system locations

struct FolderName
{
    const char* name;
    int csidl;
};

// Searched in this order; "Personal" stands twice, with the same value.
static const FolderName folderNames[] = {
    {"Common Administrative Tools", CSIDL_COMMON_ADMINTOOLS},
    {"Common AppData", CSIDL_COMMON_APPDATA},
    {"Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
    {"Common Documents", CSIDL_COMMON_DOCUMENTS},
    {"Common Favorites", CSIDL_COMMON_FAVORITES},
    {"Common Programs", CSIDL_COMMON_PROGRAMS},
    {"Common Start Menu", CSIDL_COMMON_STARTMENU},
    {"Common Startup", CSIDL_COMMON_STARTUP},
    {"Common Templates", CSIDL_COMMON_TEMPLATES},
    {"CommonMusic", CSIDL_COMMON_MUSIC},
    {"CommonPictures", CSIDL_COMMON_PICTURES},
    {"CommonVideo", CSIDL_COMMON_VIDEO},
    {"Personal", CSIDL_PERSONAL},
    {"Administrative Tools", CSIDL_ADMINTOOLS},
    {"AppData", CSIDL_APPDATA},
    {"Cache", CSIDL_INTERNET_CACHE},
    {"CD Burning", CSIDL_CDBURN_AREA},
    {"Cookies", CSIDL_COOKIES},
    {"Desktop", CSIDL_DESKTOP},
    {"Favorites", CSIDL_FAVORITES},
    {"Fonts", CSIDL_FONTS},
    {"History", CSIDL_HISTORY},
    {"Local AppData", CSIDL_LOCAL_APPDATA},
    {"My Music", CSIDL_MYMUSIC},
    {"My Pictures", CSIDL_MYPICTURES},
    {"My Video", CSIDL_MYVIDEO},
    {"NetHood", CSIDL_NETHOOD},
    {"Personal", CSIDL_PERSONAL},
    {"PrintHood", CSIDL_PRINTHOOD},
    {"Programs", CSIDL_PROGRAMS},
    {"Recent", CSIDL_RECENT},
    {"SendTo", CSIDL_SENDTO},
    {"Start Menu", CSIDL_STARTMENU},
    {"Startup", CSIDL_STARTUP},
    {"Templates", CSIDL_TEMPLATES},
    {"CommonFilesDir", CSIDL_PROGRAM_FILES_COMMON},
    {"ProgramFilesDir", CSIDL_PROGRAM_FILES},
};

int kelReg::FolderNameToCsidl(const char* folderName)
{
    if (folderName == NULL)
        return -1;
    char name[KEL_SHORT_SIZE];
    kelStrings::CopyText(name, sizeof name, folderName);
    kelStrings::Trim(name);
    for (size_t i = 0; i < sizeof folderNames / sizeof folderNames[0]; ++i)
    {
        if (kelStrings::EqualNoCaseAscii(name, folderNames[i].name))
            return folderNames[i].csidl;
    }
    return -1;
}

bool kelReg::GetSpecialFolderPath(const char* folderName,
                                  kelOut<Needs_GetSpecialFolderPath_path> path)
{
    int csidl = FolderNameToCsidl(folderName);
    if (csidl < 0 || path == NULL)
        return false;
    // Without CSIDL_FLAG_CREATE: a folder that does not exist yet is not made, and the
    // shell answers E_FAIL for it, as it does for a folder without a file-system path.
    // Asked for the path itself, not for the folder's item list and then its path: the
    // item list reads the folders' desktop.ini files, which took a run 0.9 ms of 1.3.
    WCHAR found[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, found)))
        return false;
    // The caller's path changes only when the whole path fits and the code page holds it.
    char converted[KEL_PATH_SIZE];
    if (!kelStrings::FromWide(found, converted, sizeof converted))
        return false;
    kelStrings::CopyText(path, KEL_PATH_SIZE, converted);
    return true;
}

bool kelReg::GetFolderPath(const char* folderName, kelOut<Needs_GetFolderPath_path> path)
{
    return GetSpecialFolderPath(folderName, path);
}

bool kelReg::GetCommonFilesPath(kelOut<Needs_GetCommonFilesPath_path> path)
{
    return GetSpecialFolderPath("CommonFilesDir", path);
}

bool kelReg::GetProgramFilesPath(kelOut<Needs_GetProgramFilesPath_path> path)
{
    return GetSpecialFolderPath("ProgramFilesDir", path);
}

bool kelReg::GetProcessorName(kelOut<Needs_GetProcessorName_text> text)
{
    if (text == NULL)
        return false;
    BYTE* scratch = NULL;
    DWORD size = 0;
    bool read = QueryIntoScratch(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                 "ProcessorNameString", &scratch, &size);
    bool whole = false;
    if (read)
        whole = kelStrings::CopyText(text, KEL_TEXT_SIZE, (const char*)scratch);
    if (scratch != NULL)
        HeapFree(GetProcessHeap(), 0, scratch);
    return whole;
}

bool kelReg::GetAppPath(const char* executableName, kelOut<Needs_GetAppPath_path> path)
{
    if (path == NULL || executableName == NULL)
        return false;
    path[0] = '\0';
    HANDLE heap = GetProcessHeap();
    char* keyPath = (char*)HeapAlloc(heap, 0, KEL_TEXT_SIZE);
    char* valueName = (char*)HeapAlloc(heap, 0, KEL_TEXT_SIZE);
    // One byte beyond what the query may fill keeps unterminated data terminated.
    char* data = (char*)HeapAlloc(heap, HEAP_ZERO_MEMORY, KEL_TEXT_SIZE + 1);
    char* expansion = (char*)HeapAlloc(heap, 0, KEL_TEXT_SIZE);
    HKEY key = NULL;
    bool found = false;
    if (keyPath != NULL && valueName != NULL && data != NULL && expansion != NULL &&
        kelStrings::FormatText(keyPath, KEL_TEXT_SIZE,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%s",
                               executableName) &&
        kelStrings::CopyText(valueName, KEL_TEXT_SIZE, "Path") &&
        OpenEitherView(HKEY_LOCAL_MACHINE, keyPath, KEY_QUERY_VALUE, &key))
    {
        DWORD size = KEL_TEXT_SIZE;
        if (RegQueryValueExA(key, valueName, NULL, NULL, (BYTE*)data, &size) == ERROR_SUCCESS)
        {
            char* separator = strchr(data, ';');
            if (separator != NULL)
                *separator = '\0'; // only the first folder
            kelStrings::CopyText(path, KEL_PATH_SIZE, data);
            kelStrings::KeepPrintable(path);
            DWORD needed = ExpandEnvironmentStringsA(path, expansion, KEL_TEXT_SIZE);
            if (needed != 0 && needed <= (DWORD)KEL_TEXT_SIZE)
                kelStrings::CopyText(path, KEL_PATH_SIZE, expansion);
            found = true;
        }
        RegCloseKey(key);
    }
    if (keyPath != NULL)
        HeapFree(heap, 0, keyPath);
    if (valueName != NULL)
        HeapFree(heap, 0, valueName);
    if (data != NULL)
        HeapFree(heap, 0, data);
    if (expansion != NULL)
        HeapFree(heap, 0, expansion);
    return found;
}

#define KEL_INSTALLER_UPDATE_KEY "Software\\Kelmorra\\Software Update\\Installer"

void kelReg::NextInstallerValueName(kelOut<Needs_NextInstallerValueName_name> name)
{
    if (name == NULL)
        return;
    kelStrings::CopyText(name, KEL_SHORT_SIZE, "0");
    char number[KEL_SHORT_SIZE];
    char value[KEL_TEXT_SIZE];
    for (int i = 0; i <= 100; ++i)
    {
        kelStrings::IntToDecimal(i, number);
        if (!ReadStringValue(HKEY_CURRENT_USER, KEL_INSTALLER_UPDATE_KEY, number, value))
        {
            kelStrings::CopyText(name, KEL_SHORT_SIZE, number);
            return;
        }
    }
}

// The registry's view choice rests on the same WOW64 test as the system class's.
bool kelReg::IsWow64()
{
#ifdef _WIN64
    // A 64-bit process sees the 64-bit view by default: there is no other view to try.
    return false;
#endif
    return kelPlatform::Is64BitWindows();
}

// ---------------------------------------------------------------------------
// Every profile's hive

// One turn at the temporary hive key for every thread and process of the computer:
// each call unloads whatever is loaded there, so two at once would pull each
// other's hive away.
#define KEL_PROFILE_TURN_MUTEX "Global\\kelRegTempKey"
enum { PROFILE_TURN_WAIT_MS = 60000 };

// Calls visit with each ProfileList entry's name and expanded profile folder (empty
// when unreadable or too long) until it answers false.
typedef bool (*ProfileVisit)(const char* sid, const char* folder, void* context);

static void ExpandProfileFolder(const char* folder, char* expanded)
{
    // Expanded with room to spare, since the ANSI call may ask for a byte more than
    // the text takes; a folder cut at 260 characters would name another folder.
    char scratch[KEL_TEXT_SIZE] = "";
    DWORD needed = ExpandEnvironmentStringsA(folder, scratch, sizeof scratch);
    if (needed == 0 || needed > (DWORD)KEL_TEXT_SIZE ||
        !kelStrings::CopyText(expanded, KEL_PATH_SIZE, scratch))
        expanded[0] = '\0';
}

static bool ProfileFolderOf(const char* sid, char* folder)
{
    folder[0] = '\0';
    char entryPath[KEL_SHORT_SIZE];
    if (!kelStrings::FormatText(entryPath, sizeof entryPath, KEL_PROFILE_LIST_KEY "\\%s", sid))
        return false;
    char imagePath[KEL_TEXT_SIZE];
    // Unread, the path is empty, and so is the folder.
    kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, "ProfileImagePath", imagePath);
    ExpandProfileFolder(imagePath, folder);
    return true;
}

static void WalkProfiles(ProfileVisit visit, void* context)
{
    HKEY list = NULL;
    if (!OpenEitherView(HKEY_LOCAL_MACHINE, KEL_PROFILE_LIST_KEY, KEY_ENUMERATE_SUB_KEYS, &list))
        return;
    char sid[KEL_SHORT_SIZE];
    char folder[KEL_PATH_SIZE];
    for (DWORD index = 0;; ++index)
    {
        DWORD size = sizeof sid;
        WalkStep step = NextWalkStep(RegEnumKeyExA(list, index, sid, &size, NULL, NULL, NULL, NULL));
        if (step == WALK_END)
            break;
        if (step == WALK_SKIP || !ProfileFolderOf(sid, folder))
            continue;
        if (!visit(sid, folder, context))
            break;
    }
    RegCloseKey(list);
}

struct ProfileListing
{
    char (*table)[KEL_PATH_SIZE];
    int count;
};

static bool ListProfile(const char* sid, const char* folder, void* context)
{
    ProfileListing* listing = (ProfileListing*)context;
    // The service accounts S-1-5-18, -19 and -20; users' identifiers are longer.
    if (kelStrings::TextLength(sid, KEL_SHORT_SIZE) <= 8)
        return true;
    kelStrings::CopyText(listing->table[listing->count++], KEL_PATH_SIZE, folder);
    return listing->count < KEL_PATH_TABLE_ENTRIES;
}

int kelReg::ListProfiles(kelOut<Needs_ListProfiles_table, char[KEL_PATH_SIZE]> table)
{
    if (table == NULL)
        return 0;
    for (int i = 0; i < KEL_PATH_TABLE_ENTRIES; ++i)
        table[i][0] = '\0';
    ProfileListing listing = {table, 0};
    WalkProfiles(ListProfile, &listing);
    return listing.count;
}

void kelReg::EnableRestorePrivilege(bool enable)
{
    kelPlatform::EnablePrivilege("SeRestorePrivilege", enable);
}

bool kelReg::SameProfileFolder(const char* a, const char* b)
{
    char left[KEL_PATH_SIZE];
    char right[KEL_PATH_SIZE];
    if (!kelStrings::CopyText(left, sizeof left, a) || !kelStrings::CopyText(right, sizeof right, b))
        return false;
    kelStrings::RemoveTrailingBackslash(left);
    kelStrings::RemoveTrailingBackslash(right);
    return left[0] != '\0' && kelStrings::EqualNoCase(left, right);
}

bool kelReg::GetRunningUserSid(kelOut<Needs_GetRunningUserSid_sid> sid)
{
    if (sid == NULL)
        return false;
    sid[0] = '\0';
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // A TOKEN_USER and the largest SID fit well within this.
    union
    {
        TOKEN_USER user;
        BYTE bytes[256];
    } owner;
    DWORD size = 0;
    bool got = GetTokenInformation(token, TokenUser, &owner, sizeof owner, &size) != FALSE;
    CloseHandle(token);
    char* text = NULL;
    if (!got || !ConvertSidToStringSidA(owner.user.User.Sid, &text))
        return false;
    bool whole = kelStrings::CopyText(sid, KEL_SHORT_SIZE, text);
    LocalFree(text);
    if (!whole)
        sid[0] = '\0';
    return whole;
}

static bool IsRunningUsersFolder(const char* folder)
{
    char sid[KEL_SHORT_SIZE];
    char ownFolder[KEL_PATH_SIZE];
    return kelReg::GetRunningUserSid(sid) && ProfileFolderOf(sid, ownFolder) &&
           kelReg::SameProfileFolder(folder, ownFolder);
}

struct LoggedOnSearch
{
    const char* folder;
    HKEY hive;
};

static bool OpenIfLoggedOn(const char* sid, const char* folder, void* context)
{
    LoggedOnSearch* search = (LoggedOnSearch*)context;
    if (!kelReg::SameProfileFolder(folder, search->folder))
        return true;
    // Another entry may name the same folder (a stale copy): only a loaded hive counts.
    return RegOpenKeyExA(HKEY_USERS, sid, 0, KEY_QUERY_VALUE, &search->hive) != ERROR_SUCCESS;
}

// The hive that a logged-on user of that profile folder has loaded under HKEY_USERS.
static HKEY OpenLoggedOnHive(const char* folder)
{
    LoggedOnSearch search = {folder, NULL};
    WalkProfiles(OpenIfLoggedOn, &search);
    return search.hive;
}

static HANDLE TakeProfileTurn()
{
    HANDLE turn = CreateMutexA(NULL, FALSE, KEL_PROFILE_TURN_MUTEX);
    if (turn == NULL)
        turn = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, KEL_PROFILE_TURN_MUTEX);
    if (turn == NULL)
        return NULL;
    DWORD wait = WaitForSingleObject(turn, PROFILE_TURN_WAIT_MS);
    // A turn abandoned by an ended holder is ours; its hive is unloaded first thing.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
    {
        CloseHandle(turn);
        return NULL;
    }
    return turn;
}

// Where one per-profile call works: root is NULL when it must do nothing.
struct ProfileHive
{
    HANDLE turn;
    HKEY root;
    bool closeRoot;
};

static bool HiveFileOf(const char* folder, char* hiveFile)
{
    kelStrings::CopyText(hiveFile, KEL_PATH_SIZE, folder);
    kelStrings::AppendBackslash(hiveFile);
    return kelStrings::AppendText(hiveFile, KEL_PATH_SIZE, "NTUSER.DAT");
}

// Loads the folder's hive, or finds the one its user has loaded. inUseOnlyForOwn keeps
// the running user's own hive for a file that is in use.
static bool OpenProfileHive(const char* folder, bool inUseOnlyForOwn, ProfileHive* hive)
{
    hive->turn = NULL;
    hive->root = NULL;
    hive->closeRoot = false;
    kelReg::EnableRestorePrivilege(true);
    hive->turn = TakeProfileTurn();
    if (hive->turn == NULL)
        return false;
    // A hive left loaded by a call that did not finish.
    RegUnLoadKeyA(HKEY_LOCAL_MACHINE, KEL_PROFILE_HIVE_KEY);
    char hiveFile[KEL_PATH_SIZE];
    // A hive path cut at 260 characters would name another file.
    LONG status = ERROR_FILENAME_EXCED_RANGE;
    if (HiveFileOf(folder, hiveFile))
        status = RegLoadKeyA(HKEY_LOCAL_MACHINE, KEL_PROFILE_HIVE_KEY, hiveFile);
    if (status == ERROR_SUCCESS)
    {
        // Held open through the work, so that no other caller can unload the hive
        // under it and a write cannot make a plain key of that name instead.
        hive->closeRoot = RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEL_PROFILE_HIVE_KEY, 0,
                                        KEY_QUERY_VALUE, &hive->root) == ERROR_SUCCESS;
    }
    else if (IsRunningUsersFolder(folder))
    {
        if (!inUseOnlyForOwn || status == ERROR_SHARING_VIOLATION)
            hive->root = HKEY_CURRENT_USER;
    }
    else
    {
        // Never the running user's hive for someone else's profile.
        hive->root = OpenLoggedOnHive(folder);
        hive->closeRoot = hive->root != NULL;
    }
    if (hive->root == NULL)
        hive->closeRoot = false;
    return hive->root != NULL;
}

static void CloseProfileHive(ProfileHive* hive)
{
    if (hive->closeRoot)
        RegCloseKey(hive->root);
    if (hive->turn == NULL)
        return; // without the turn, whatever is loaded belongs to another call
    RegUnLoadKeyA(HKEY_LOCAL_MACHINE, KEL_PROFILE_HIVE_KEY);
    ReleaseMutex(hive->turn);
    CloseHandle(hive->turn);
}

// A key path that fits behind "kelRegTempKey\" in 255 characters, a value name as the
// value operations take it and a profile folder of at most 259 characters: a null or
// longer input is refused before anything is touched.
static bool ProfileInputsAccepted(const char* keyPath, const char* valueName, const char* folder)
{
    return kelStrings::TextLength(keyPath, KEL_PROFILE_KEY_PATH_SIZE) >= 0 &&
           ValueNameAccepted(valueName) && kelStrings::TextLength(folder, KEL_PATH_SIZE) >= 0;
}

// The inputs as above, and a folder that is not empty: the empty text would name a
// hive file in the current folder.
static bool ProfileCallAccepted(const char* keyPath, const char* valueName, const char* folder)
{
    return ProfileInputsAccepted(keyPath, valueName, folder) && folder[0] != '\0';
}

static bool WriteForProfile(const char* keyPath, const char* valueName, DWORD type,
                            const BYTE* data, DWORD size, const char* folder)
{
    if (!ProfileCallAccepted(keyPath, valueName, folder) || (data == NULL && size != 0))
        return false;
    ProfileHive hive;
    bool written = OpenProfileHive(folder, false, &hive) &&
                   WriteValue(hive.root, keyPath, valueName, type, data, size, 0);
    CloseProfileHive(&hive);
    return written;
}

bool kelReg::SetBinaryValueForProfile(const char* keyPath, const char* valueName,
                                      const BYTE* data, DWORD size, const char* profileFolder)
{
    return WriteForProfile(keyPath, valueName, REG_BINARY, data, size, profileFolder);
}

bool kelReg::SetDwordValueForProfile(const char* keyPath, const char* valueName, DWORD number,
                                     const char* profileFolder)
{
    return WriteForProfile(keyPath, valueName, REG_DWORD, (const BYTE*)&number, sizeof number,
                           profileFolder);
}

bool kelReg::SetStringValueForProfile(const char* keyPath, const char* valueName,
                                      const char* text, const char* profileFolder)
{
    int length = kelStrings::TextLength(text, KEL_TEXT_SIZE);
    if (length < 0)
        return false;
    return WriteForProfile(keyPath, valueName, REG_SZ, (const BYTE*)text, (DWORD)length + 1,
                           profileFolder);
}

bool kelReg::DeleteValueForProfile(const char* keyPath, const char* valueName,
                                   const char* profileFolder)
{
    if (!ProfileCallAccepted(keyPath, valueName, profileFolder))
        return false;
    ProfileHive hive;
    bool deleted = OpenProfileHive(profileFolder, false, &hive) &&
                   DeleteValueIn(hive.root, keyPath, valueName, true);
    CloseProfileHive(&hive);
    return deleted;
}

bool kelReg::ReadDwordValueForProfile(const char* keyPath, const char* valueName, DWORD* number,
                                      const char* profileFolder)
{
    if (number == NULL || !ProfileInputsAccepted(keyPath, valueName, profileFolder))
        return false;
    // Cleared before any other refusal, so that no failure leaves a number from before.
    *number = 0;
    if (!ProfileCallAccepted(keyPath, valueName, profileFolder))
        return false;
    ProfileHive hive;
    bool read = OpenProfileHive(profileFolder, true, &hive) &&
                ReadDwordValue(hive.root, keyPath, valueName, number);
    CloseProfileHive(&hive);
    return read;
}

bool kelReg::ReadStringValueForProfile(const char* keyPath, const char* valueName,
                                       kelOut<Needs_ReadStringValueForProfile_text> text,
                                       const char* profileFolder)
{
    if (text == NULL || !ProfileInputsAccepted(keyPath, valueName, profileFolder))
        return false;
    text[0] = '\0';
    if (!ProfileCallAccepted(keyPath, valueName, profileFolder))
        return false;
    ProfileHive hive;
    bool read = OpenProfileHive(profileFolder, false, &hive) &&
                ReadStringValue(hive.root, keyPath, valueName, text);
    CloseProfileHive(&hive);
    return read;
}
