// BulkSetup: the registry fixtures of the bulk benchmarks, made before the clock starts.
//   uninstall COUNT         Uninstall entries KelBench00000 on, COUNT of them, each with
//                           a DisplayName (entries already there are kept)
//   uninstall-remove COUNT  the same entries removed again
//   tree KEY CHILDREN GRANDCHILDREN
//                           a fresh key under HKEY_CURRENT_USER with CHILDREN sub-keys of
//                           GRANDCHILDREN sub-keys each: 1 + CHILDREN * (1 + GRANDCHILDREN)
//                           keys in all
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// The key both commands for Uninstall entries work in. The path has no leading or trailing
// backslash, because entries are made and deleted relative to its open handle.
const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Opens the key, or creates it together with missing parent keys; one that exists keeps its values
// and sub-keys. On true the caller owns *key and must close it.
bool Create(HKEY parent, const char* path, HKEY* key)
{
    return RegCreateKeyExA(parent, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, key, NULL) ==
           ERROR_SUCCESS;
}

// Returns the exit code: 0 when every entry was written, 1 at the first failure, which leaves the
// entries made so far in place. A count of 0 makes none and still returns 0.
int MakeEntries(int count)
{
    HKEY uninstall;
    if (!Create(HKEY_LOCAL_MACHINE, uninstallKey, &uninstall))
        return 1;
    int status = 0;
    for (int i = 0; i < count && status == 0; ++i)
    {
        char name[64];
        char displayName[64];
        // Index 7 gives KelBench00007. RemoveEntries builds its names with the same format, so the
        // two must change together.
        snprintf(name, sizeof name, "KelBench%05d", i);
        snprintf(displayName, sizeof displayName, "KelBench Product %05d", i);
        HKEY entry;
        if (!Create(uninstall, name, &entry))
        {
            status = 1;
            break;
        }
        // The size of a REG_SZ value counts the terminating null: "KelBench Product 00007" has 22
        // characters, so 23 bytes are stored.
        if (RegSetValueExA(entry, "DisplayName", 0, REG_SZ, (const BYTE*)displayName,
                           (DWORD)strlen(displayName) + 1) != ERROR_SUCCESS)
            status = 1;
        RegCloseKey(entry);
    }
    RegCloseKey(uninstall);
    return status;
}

// Entries that are already gone are passed over, so the count may be larger than what is there. 1
// means only that the Uninstall key could not be opened.
int RemoveEntries(int count)
{
    HKEY uninstall;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstallKey, 0, KEY_ALL_ACCESS, &uninstall) !=
        ERROR_SUCCESS)
        return 1;
    for (int i = 0; i < count; ++i)
    {
        char name[64];
        snprintf(name, sizeof name, "KelBench%05d", i);
        RegDeleteKeyA(uninstall, name);
    }
    RegCloseKey(uninstall);
    return 0;
}

int MakeTree(const char* keyPath, int children, int grandchildren)
{
    // A tree left by an earlier run would change the number of keys, so it goes first. The result
    // is ignored because the key may well not exist yet.
    RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
    HKEY root;
    if (!Create(HKEY_CURRENT_USER, keyPath, &root))
        return 1;
    int status = 0;
    for (int c = 0; c < children && status == 0; ++c)
    {
        char name[16];
        snprintf(name, sizeof name, "c%03d", c);
        HKEY child;
        if (!Create(root, name, &child))
        {
            status = 1;
            break;
        }
        for (int g = 0; g < grandchildren && status == 0; ++g)
        {
            // The buffer can be reused for the grandchild, as the child is already open and
            // reached by its handle. With 2 children of 3 grandchildren each, the loops make 1 + 2
            // * (1 + 3) = 9 keys.
            snprintf(name, sizeof name, "g%03d", g);
            HKEY grandchild;
            if (Create(child, name, &grandchild))
                RegCloseKey(grandchild);
            else
                status = 1;
        }
        RegCloseKey(child);
    }
    RegCloseKey(root);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    // argc counts the program's own name, so "uninstall COUNT" arrives as 3.
    const char* operation = argc > 1 ? argv[1] : "";
    if (strcmp(operation, "uninstall") == 0 && argc == 3)
        return MakeEntries(atoi(argv[2]));
    if (strcmp(operation, "uninstall-remove") == 0 && argc == 3)
        return RemoveEntries(atoi(argv[2]));
    if (strcmp(operation, "tree") == 0 && argc == 5)
        return MakeTree(argv[2], atoi(argv[3]), atoi(argv[4]));
    fprintf(stderr, "BulkSetup: unknown operation or arguments\n");
    return 2;
}
