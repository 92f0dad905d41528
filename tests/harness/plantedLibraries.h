#ifndef PLANTED_LIBRARIES_H
#define PLANTED_LIBRARIES_H

// Libraries planted beside a program, as anybody who can write to its folder may plant
// them: one of each name (helpers\planted\NAME.dll, built from kelPlanted.cpp) records
// its being loaded in "NAME.loaded" beside itself.

#include "kelTest.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace keltest
{
// The names planted, without ".dll", as the build made them (tests/CMakeLists.txt):
// the libraries the kit's code uses that are not KnownDLLs, and those that Windows' own
// libraries load in their turn while they work.
const std::vector<std::string>& PlantedNames();

// Wine takes a library that it has a builtin of from its own system folder even when
// one lies beside the program; Windows takes any library that is not a KnownDLL from
// the program's folder first. The test programs that plant libraries therefore run with
// WINEDLLOVERRIDES naming each planted name "n,b" (tests/CMakeLists.txt, through
// in-prefix), which gives Wine Windows' order. It must be there when Wine starts the test
// program: a program started from a Wine process takes the variable from the environment
// Wine started that process with, not from the environment block it is given.

// Every planted name but those left out, copied into a folder that holds a program.
class PlantedLibraries
{
public:
    PlantedLibraries(const std::string& folder, const std::set<std::string>& leftOut);
    bool Ready() const { return ready; }
    // Each name that was loaded, with the paths of the programs that loaded it.
    std::map<std::string, std::string> Loaded() const;
    // "msi.dll (by C:\...\VorlixSetup.exe); ..." for a failure message.
    static std::string Describe(const std::map<std::string, std::string>& loaded);

private:
    std::string folder;
    bool ready;
};

// The planted names that the floor program (helpers\kelFloor.exe, which imports only
// what the kit's programs import, all of it KnownDLLs) loads beside every planted name
// when started with those arguments; printed.
std::set<std::string> FloorLoadedNames(const std::string& arguments);
// The names that the platform itself loads from a program's folder before any code of
// the program runs: the floor's without arguments. Windows serves the floor's imports
// from KnownDLLs, so that the list is empty there; Wine's own libraries load some names
// (version.dll) by their search order. Taken once for the test program.
const std::set<std::string>& PlatformLoadedNames();
// "a.dll, b.dll" for a message.
std::string NameList(const std::set<std::string>& names);
// Why those names are left out, for a skip.
std::string PlatformLoadedReason();

// The planted names this Windows serves from its KnownDLLs (none under Wine): a
// program that asks for them by name gets the system's own.
std::set<std::string> KnownLibraryNames();
} // namespace keltest

#endif
