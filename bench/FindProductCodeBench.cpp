// Times kelReg::FindProductCode over many Uninstall entries against a bare loop of
// the same registry calls, median of nine walks each, the two taking turns in going
// first; prints "entries N library SECONDS bare SECONDS" for bench/run's table.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "kelReg.h"
#include "kelStrings.h"

static const int entryCount = 5000;
// An odd number, so that one walk stands exactly in the middle once the times are sorted.
static const int runs = 9;

// Creation and removal both take their paths from here, so what MakeEntries makes is what
// RemoveEntries deletes. Index 7 ends in KelBench00007.
static void EntryPath(int index, char* path, size_t size)
{
    kelStrings::FormatText(path, size, KEL_UNINSTALL_KEY "\\KelBench%05d", index);
}

// Stops at the first key that cannot be created and leaves the earlier ones standing; main then
// calls RemoveEntries for them.
static bool MakeEntries()
{
    char path[KEL_PATH_SIZE];
    char name[KEL_SHORT_SIZE];
    for (int i = 0; i < entryCount; ++i)
    {
        EntryPath(i, path, sizeof path);
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) !=
            ERROR_SUCCESS)
            return false;
        kelStrings::FormatText(name, sizeof name, "KelBench Product %05d", i);
        RegSetValueExA(key, "DisplayName", 0, REG_SZ, (const BYTE*)name, lstrlenA(name) + 1);
        RegCloseKey(key);
    }
    return true;
}

// Goes through the whole range without looking at results, so it also clears up after a
// MakeEntries that stopped halfway.
static void RemoveEntries()
{
    char path[KEL_PATH_SIZE];
    for (int i = 0; i < entryCount; ++i)
    {
        EntryPath(i, path, sizeof path);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
    }
}

// The same calls FindProductCode makes for a name that matches nothing.
static void BareWalk()
{
    HKEY uninstall;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEL_UNINSTALL_KEY, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                      &uninstall) != ERROR_SUCCESS)
        return;
    char name[KEL_SHORT_SIZE];
    char path[KEL_TEXT_SIZE];
    char raw[KEL_TEXT_SIZE];
    char expanded[KEL_TEXT_SIZE];
    // The index counts up from 0 until RegEnumKeyA reports that no entry is left. Nothing in the
    // loop adds or removes a key, which would shift the indexes.
    for (DWORD i = 0; RegEnumKeyA(uninstall, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    {
        snprintf(path, sizeof path, KEL_UNINSTALL_KEY "\\%s", name);
        HKEY entry;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS)
            continue;
        // Set anew for each entry, because RegQueryValueExA overwrites it with the length of the
        // value it read. Left alone, a short name would make the next longer one fail.
        DWORD size = sizeof raw;
        if (RegQueryValueExA(entry, "DisplayName", NULL, NULL, (BYTE*)raw, &size) == ERROR_SUCCESS)
        {
            // The registry may hold a string without its terminating null. The one put in the last
            // byte keeps the expansion from reading past raw.
            raw[sizeof raw - 1] = '\0';
            ExpandEnvironmentStringsA(raw, expanded, sizeof expanded);
            CharUpperBuffA(expanded, lstrlenA(expanded));
        }
        RegCloseKey(entry);
    }
    RegCloseKey(uninstall);
}

// Ticks between the two readings over ticks per second: 25000 ticks at 10000000 per second are
// 0.0025 seconds.
static double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency)
{
    return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

int main()
{
    // A walk over fewer entries than the printed count would mislead, so nothing is timed.
    // RemoveEntries takes away those that were made.
    if (!MakeEntries())
    {
        fprintf(stderr, "could not create the benchmark's Uninstall entries\n");
        RemoveEntries();
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double library[runs], bare[runs];
    char result[KEL_TEXT_SIZE];
    // One warm-up walk each, then the two alternate in which goes first, so that
    // neither gains from the other's caching.
    kelReg::FindProductCode("KelBench No Such Product", result, false, false);
    BareWalk();
    for (int run = 0; run < runs; ++run)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            // In run 0 the library goes first and the bare walk second, in run 1 the other way
            // round. Over its two turns each run fills library[run] and bare[run] once.
            bool libraryTurn = (run + turn) % 2 == 0;
            QueryPerformanceCounter(&start);
            if (libraryTurn)
                kelReg::FindProductCode("KelBench No Such Product", result, false, false);
            else
                BareWalk();
            QueryPerformanceCounter(&end);
            (libraryTurn ? library : bare)[run] = Seconds(start, end, frequency);
        }
    }
    // The last walk is done, so the machine's real Uninstall key is cleared before the results are
    // worked out.
    RemoveEntries();
    std::sort(library, library + runs);
    std::sort(bare, bare + runs);
    // With nine sorted times, runs / 2 is index 4: four walks were no slower and four no faster.
    printf("entries %d library %.5f bare %.5f\n", entryCount, library[runs / 2], bare[runs / 2]);
    return 0;
}
