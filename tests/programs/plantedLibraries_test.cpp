// The real programs at work in a folder where every library Windows would look for
// there first has been planted: none of those is loaded, and the work is done.
#include "installerTest.h"
#include "plantedLibraries.h"

#include <map>
#include <set>
#include <string>
#include <vector>

using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;
using installertest::SetupFolder;
using keltest::PlantedLibraries;

namespace
{
typedef std::vector<std::string> Lines;
typedef std::map<std::string, std::string> LoadedNames;

// The setup's folder with every planted name, but those the platform loads by itself.
class PlantedFolder
{
public:
    explicit PlantedFolder(bool oldSearch)
        : setup("planted"), plants(setup.Path(), keltest::PlatformLoadedNames()), ready(false)
    {
        // On a Windows 7 without KB2533623 both programs restrict their search the old way.
        ready = setup.Ready() && plants.Ready() &&
                (!oldSearch || (TakeHelper("VorlixSetup.exe", setup.Setup()) &&
                                TakeHelper("drovlet.exe", setup.Tool())));
    }
    bool Ready() const { return ready; }
    SetupFolder setup;
    PlantedLibraries plants;

private:
    static bool TakeHelper(const char* name, const std::string& path)
    {
        std::string helper = keltest::HelperPath((std::string("oldsearch\\") + name).c_str());
        return CopyFileA(helper.c_str(), path.c_str(), FALSE) != FALSE;
    }
    bool ready;
};

// A program of the folder; its exit code.
DWORD RunBounded(const std::string& commandLine)
{
    RunningProgram program(commandLine);
    EXPECT_TRUE(program.Started());
    return program.Wait(installertest::RUN_TIMEOUT_MS);
}
} // namespace

// The planted libraries are what a program gets that asks for them by name: a test
// that saw none loaded by the programs below has not just planted them where nothing
// would look.
TEST(PlantedLibraries, AreTakenByAProgramThatAsksForThemByName)
{
    std::string folder = keltest::MakeTempFolder("asked");
    std::string floor = folder + "\\kelFloor.exe";
    ASSERT_TRUE(CopyFileA(keltest::HelperPath("kelFloor.exe").c_str(), floor.c_str(), FALSE));
    // A KnownDLL of this Windows comes from the system whatever the folder holds.
    std::set<std::string> leftOut = keltest::KnownLibraryNames();
    leftOut.insert(keltest::PlatformLoadedNames().begin(), keltest::PlatformLoadedNames().end());
    PlantedLibraries plants(folder, leftOut);
    ASSERT_TRUE(plants.Ready());
    std::string commandLine = "\"" + floor + "\"";
    std::set<std::string> asked;
    for (const std::string& name : keltest::PlantedNames())
    {
        if (leftOut.count(name) != 0)
            continue;
        asked.insert(name);
        commandLine += " " + name + ".dll";
    }
    ASSERT_FALSE(asked.empty());

    EXPECT_EQ(0u, RunBounded(commandLine));
    std::set<std::string> loaded;
    for (const auto& entry : plants.Loaded())
        loaded.insert(entry.first);
    EXPECT_EQ(asked, loaded);
    keltest::RemoveTree(folder);
}

TEST(PlantedLibraries, NamesThePlatformLoadsItselfAreLeftOut)
{
    if (!keltest::PlatformLoadedNames().empty())
        GTEST_SKIP() << keltest::PlatformLoadedReason();
}

TEST(PlantedLibraries, NoneIsLoadedByTheProgramsAtWork)
{
    enum Work { INSTALL, UPDATE, REMOVAL };
    struct Case
    {
        const char* what;
        Work work;
        bool oldSearch;
    };
    const Case cases[] = {
        {"fresh install", INSTALL, false},
        {"update, which starts drovlet from the same folder", UPDATE, false},
        {"removal", REMOVAL, false},
        {"fresh install, Windows 7 without KB2533623", INSTALL, true},
        {"update, Windows 7 without KB2533623", UPDATE, true},
        {"removal, Windows 7 without KB2533623", REMOVAL, true},
    };
    const char* const oldCode = installertest::OlderVorlixCode();
    const Lines installLog = installertest::FreshLog("Silent Install");
    const Lines removalLog = {"Command Line: /Silent /DisplayName:Vorlix", "Uninstalling Vorlix",
                              std::string("Product Code: ") + oldCode,
                              "Display Name: Vorlix, Display Version: " PKG_VORLIX_OLD_VERSION,
                              "Vorlix has been uninstalled."};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CleanComputer::Clean();
        if (c.work != INSTALL)
        {
            ASSERT_EQ(0u, installertest::InstallOlderVorlix());
        }
        PlantedFolder folder(c.oldSearch);
        ASSERT_TRUE(folder.Ready());
        if (c.work != REMOVAL)
        {
            ASSERT_TRUE(folder.setup.AddPackage(installertest::ThisWindowsVorlixFile(),
                                                installertest::PackageNameHere()));
        }

        DWORD exitCode = RunBounded(
            c.work == REMOVAL ? "\"" + folder.setup.Tool() + "\" /Silent /DisplayName:Vorlix"
                              : folder.setup.CommandLine("/Silent"));
        LoadedNames loaded = folder.plants.Loaded();
        EXPECT_TRUE(loaded.empty()) << PlantedLibraries::Describe(loaded);
        EXPECT_EQ(0u, exitCode);
        if (c.work == REMOVAL)
        {
            EXPECT_FALSE(keltest::FileExists(installertest::installerLog));
        }
        else
        {
            Lines expected = c.work == INSTALL
                                 ? installLog
                                 : installertest::UpdateLog(folder.setup.Tool(), "Silent Install");
            EXPECT_EQ(expected, LogMessages(installertest::installerLog));
            EXPECT_TRUE(keltest::ProductInstalled(installertest::ThisWindowsVorlixCode()));
        }
        if (c.work == INSTALL)
        {
            EXPECT_FALSE(keltest::FileExists(installertest::toolLog));
        }
        else
        {
            EXPECT_EQ(c.work == REMOVAL
                          ? removalLog
                          : installertest::RemovalLog(oldCode, PKG_VORLIX_OLD_VERSION),
                      LogMessages(installertest::toolLog));
            EXPECT_FALSE(keltest::ProductInstalled(oldCode));
        }
    }
    CleanComputer::Clean();
}
