/*
 * Finds out which libraries a program takes from its own folder. Copies of the recording libraries
 * are laid beside the program, the program runs, and the ".loaded" files left there are read back
 * as names with the programs that loaded them. FloorLoadedNames goes through that whole round for
 * the floor program, and its answer without arguments is kept as what the platform loads by
 * itself. Names go without ".dll" and in the spelling of the folder listing, since the sets and
 * maps that hold them tell capitals from small letters.
 */
#include "plantedLibraries.h"

#include <stdio.h>

namespace keltest
{
namespace
{
enum { FLOOR_TIMEOUT_MS = 60000 };
const char markerSuffix[] = ".loaded";
} // namespace

const std::vector<std::string>& PlantedNames()
{
    static std::vector<std::string> names;
    // An empty list is not kept as an answer: the next call searches the folder again.
    if (!names.empty())
        return names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(HelperPath("planted\\*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        std::string file = found.cFileName;
        names.push_back(file.substr(0, file.size() - 4));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

PlantedLibraries::PlantedLibraries(const std::string& folder, const std::set<std::string>& leftOut)
    : folder(folder), ready(!PlantedNames().empty())
{
    for (const std::string& planted : PlantedNames())
    {
        std::string name = planted + ".dll";
        if (leftOut.count(planted) == 0 &&
            !CopyFileA(HelperPath(("planted\\" + name).c_str()).c_str(),
                       (folder + "\\" + name).c_str(), FALSE))
            ready = false;
    }
}

std::map<std::string, std::string> PlantedLibraries::Loaded() const
{
    std::map<std::string, std::string> loaded;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*" + markerSuffix).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return loaded;
    do
    {
        std::string file = found.cFileName;
        // sizeof counts the terminating zero, hence the 1 taken off: of the 14 characters of
        // "version.loaded" the last 7 go, and "version" stays.
        std::string name = file.substr(0, file.size() - (sizeof markerSuffix - 1));
        std::string programs;
        for (const std::string& line : SplitLines(ReadFileBytes(folder + "\\" + file)))
            programs += (programs.empty() ? "" : ", ") + line;
        loaded[name] = programs;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return loaded;
}

std::string PlantedLibraries::Describe(const std::map<std::string, std::string>& loaded)
{
    std::string text;
    for (const auto& entry : loaded)
        text += entry.first + ".dll (by " + entry.second + "); ";
    return text;
}

std::set<std::string> FloorLoadedNames(const std::string& arguments)
{
    std::set<std::string> names;
    std::string folder = MakeTempFolder("floor");
    std::string floor = folder + "\\kelFloor.exe";
    // The floor runs as a copy in a new folder, so that the planted libraries can lie beside it.
    // The checks are EXPECT ones because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(CopyFileA(HelperPath("kelFloor.exe").c_str(), floor.c_str(), FALSE));
    {
        PlantedLibraries plants(folder, std::set<std::string>());
        EXPECT_TRUE(plants.Ready());
        EXPECT_EQ(0u, RunAndWait("\"" + floor + "\" " + arguments, FLOOR_TIMEOUT_MS)) << arguments;
        for (const auto& entry : plants.Loaded())
            names.insert(entry.first);
    }
    RemoveTree(folder);
    printf("[ PLATFORM ] names loaded from the floor's folder%s%s: %s\n",
           arguments.empty() ? "" : " with ", arguments.c_str(), names.empty() ? "none" : "");
    for (const std::string& name : names)
        printf("[ PLATFORM ]   %s.dll\n", name.c_str());
    fflush(stdout);
    return names;
}

const std::set<std::string>& PlatformLoadedNames()
{
    static std::set<std::string> names;
    // An empty set is a proper answer here, so a flag, not the set's emptiness, tells that the
    // floor has run.
    static bool taken = false;
    if (!taken)
        names = FloorLoadedNames("");
    taken = true;
    return names;
}

std::string NameList(const std::set<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name + ".dll";
    return list;
}

std::string PlatformLoadedReason()
{
    return "Wine's own libraries load " + NameList(PlatformLoadedNames()) +
           " from the program's folder before any of its code runs, even for a program "
           "that imports only KnownDLLs (Windows serves those from KnownDLLs); left out";
}

std::set<std::string> KnownLibraryNames()
{
    std::set<std::string> known;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return known;
    char name[256];
    BYTE data[MAX_PATH];
    for (DWORD i = 0;; ++i)
    {
        // RegEnumValueA overwrites both sizes, so they are set anew for each value. One byte of
        // data is held back for the terminator added below, which registry text may lack.
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, NULL, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        data[dataSize] = '\0';
        // Registry data "VERSION.dll" matches a planted "version", and "version" is what goes into
        // the set: the spelling in which leftOut is compared.
        std::string file = UpperCase((const char*)data);
        for (const std::string& planted : PlantedNames())
            if (file == UpperCase(planted + ".DLL"))
                known.insert(planted);
    }
    RegCloseKey(key);
    return known;
}
} // namespace keltest
