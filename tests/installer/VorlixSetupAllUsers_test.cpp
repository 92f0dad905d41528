// The real VorlixSetup.exe with /AllUsers: the running user's preferences, then the same
// values in every user profile of the computer and the Default profile, each profile's
// outcome in the log.
#include "dialogTest.h"
#include "installerTest.h"
#include "profilesTest.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;
using installertest::SetupFolder;
using profilestest::HiveValue;
using profilestest::LoadedHive;
using profilestest::ProfileEntry;

namespace
{
typedef std::vector<std::string> Lines;

const char accelerKey[] = "Software\\Vorlix\\Vorlix 6\\Acceler";

struct Preference
{
    const char* key;
    const char* name;
};

const Preference preferences[] = {
    {"Software\\Vorlix\\Vorlix 6\\Acceler", "Erase"},
    {"Software\\Vorlix\\Vorlix 6\\Acceler", "Vorlix Secure Move"},
    {"Software\\Vorlix\\Vorlix 6\\Acceler", "Erase Unused Space"},
    {"Software\\Vorlix\\Vorlix 6\\Scheduler", "SchedulerStartup"},
    {"Software\\Vorlix\\Vorlix 6", "Library"},
};

// What each kind of profile must come to with the switch.
enum Kind
{
    LOGGED_ON,     // its hive under HKEY_USERS\<SID>, its file held
    NOT_LOGGED_ON, // a hive file nobody holds
    DEFAULT,       // the profile list's Default folder, a hive file nobody holds
    MISSING,       // a folder without NTUSER.DAT
    DAMAGED,       // an NTUSER.DAT that is no hive
    IN_USE,        // a hive file held open, no hive loaded for it
    SERVICE,       // a service account's profile, logged on
    NO_FOLDER,     // a profile-list entry without a folder
    REFUSES_ONE,   // logged on, one preference's key cannot be made (under a volatile key)
    REFUSES_ALL,   // logged on, no preference's key can be made
};

struct Row
{
    const char* what;
    Kind kind;
    const char* sid; // the profile-list entry; none for the Default profile
};

const Row rows[] = {
    {"first logged-on user", LOGGED_ON, "S-1-5-21-1000000001-1000000002-1000000003-5001"},
    {"second logged-on user", LOGGED_ON, "S-1-5-21-1000000001-1000000002-1000000003-5002"},
    {"user not logged on", NOT_LOGGED_ON, "S-1-5-21-1000000001-1000000002-1000000003-5003"},
    {"another user not logged on", NOT_LOGGED_ON, "S-1-5-21-1000000001-1000000002-1000000003-5004"},
    {"the Default profile", DEFAULT, NULL},
    {"a profile whose hive file is missing", MISSING, "S-1-5-21-1000000001-1000000002-1000000003-5005"},
    {"a damaged hive", DAMAGED, "S-1-5-21-1000000001-1000000002-1000000003-5006"},
    {"a hive in use that no logged-on user holds", IN_USE, "S-1-5-21-1000000001-1000000002-1000000003-5007"},
    {"a service profile", SERVICE, "S-1-5-19"},
    {"a profile without a folder", NO_FOLDER, "S-1-5-21-1000000001-1000000002-1000000003-5008"},
    {"a logged-on hive that refuses one value", REFUSES_ONE, "S-1-5-21-1000000001-1000000002-1000000003-5009"},
    {"a logged-on hive that refuses every value", REFUSES_ALL, "S-1-5-21-1000000001-1000000002-1000000003-5010"},
};

bool LoggedOn(Kind kind) { return kind == LOGGED_ON || kind == REFUSES_ONE || kind == REFUSES_ALL; }

// A key made volatile in a loaded hive: Windows makes no lasting key below one, so the
// preferences' keys that must be made there cannot be.
bool MakeVolatileKey(const std::string& path)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_USERS, path.c_str(), 0, NULL, REG_OPTION_VOLATILE, KEY_SET_VALUE, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Bytes(const void* data, size_t size) { return std::string((const char*)data, size); }

// The values every fixture hive starts with: one preference to be overwritten, one other
// value of its key to be kept, and a marker.
std::vector<HiveValue> StartingValues(const std::string& owner)
{
    return {{accelerKey, "Erase", REG_SZ, Bytes("old value", 10)},
            {accelerKey, "Kept", REG_SZ, Bytes("K", 2)},
            {"Software\\KelTest", "Owner", REG_SZ, owner + '\0'}};
}

typedef std::map<std::string, installertest::StoredValue> Values;

struct Profile
{
    Row row;
    std::string folder;
    std::unique_ptr<LoadedHive> hive;
    Values before; // a loaded hive's preferences before the run
};

// The preferences as a loaded hive holds them.
Values HiveValues(const char* sid)
{
    Values values;
    for (const Preference& p : preferences)
        values[p.name] =
            installertest::ReadValue(HKEY_USERS, (std::string(sid) + "\\" + p.key).c_str(), p.name);
    return values;
}

bool operator==(const installertest::StoredValue& a, const installertest::StoredValue& b)
{
    return a.found == b.found && (!a.found || (a.type == b.type && a.bytes == b.bytes));
}

// The running user's own preferences as the run wrote them: what every profile must hold.
std::map<std::string, installertest::StoredValue> RunningUsersValues()
{
    std::map<std::string, installertest::StoredValue> values;
    for (const Preference& p : preferences)
        values[p.name] = installertest::ReadValue(HKEY_CURRENT_USER, p.key, p.name);
    return values;
}

// The profiles of the rows, and the running user's own entry in the profile list (made
// when the prefix lacks it), for one test; all removed afterwards.
class AllUsers : public ::testing::Test
{
protected:
    AllUsers() : root(keltest::MakeTempFolder("allusers-profiles")) {}

    void SetUp() override
    {
        ASSERT_TRUE(setup.Ready());
        ASSERT_TRUE(setup.AddPackage(installertest::ThisWindowsVorlixFile(),
                                     installertest::PackageNameHere()));
        ownSid = profilestest::RunningAccountSid();
        ASSERT_FALSE(ownSid.empty());
        entries.emplace_back(new ProfileEntry(ownSid, keltest::EnvironmentText("USERPROFILE")));
        ownFolder = profilestest::ProfileListFolder(ownSid, "ProfileImagePath");
        ASSERT_FALSE(ownFolder.empty());

        for (const Row& row : rows)
        {
            Profile profile;
            profile.row = row;
            profile.folder = root + "\\" + std::to_string(profiles.size()) + "-" +
                             (row.sid == NULL ? "Default" : row.sid);
            if (row.kind == NO_FOLDER)
            {
                profile.folder.clear();
            }
            else
            {
                ASSERT_TRUE(CreateDirectoryA(profile.folder.c_str(), NULL)) << profile.folder;
            }
            std::string hive = profile.folder + "\\NTUSER.DAT";
            if (row.kind == DAMAGED)
            {
                ASSERT_TRUE(keltest::WriteFileBytes(hive, "this is no registry hive"));
            }
            else if (row.kind == REFUSES_ONE || row.kind == REFUSES_ALL)
            {
                ASSERT_TRUE(profilestest::MakeHiveFile(
                    hive, {{"Software\\KelTest", "Owner", REG_SZ, std::string(row.what) + '\0'}}));
            }
            else if (row.kind != MISSING && row.kind != NO_FOLDER)
            {
                ASSERT_TRUE(profilestest::MakeHiveFile(hive, StartingValues(row.what)));
            }
            if (row.sid != NULL)
            {
                entries.emplace_back(new ProfileEntry(row.sid, profile.folder));
                if (!entries.back()->Made())
                {
                    // The prefix's own service profile: it stands as it is.
                    ASSERT_EQ(SERVICE, row.kind) << row.sid << " is in the profile list already";
                    profile.folder = profilestest::ProfileListFolder(row.sid, "ProfileImagePath");
                }
            }
            else
            {
                defaultValue.reset(new keltest::ValueChange(
                    HKEY_LOCAL_MACHINE, profilestest::profileList, "Default",
                    profile.folder.c_str()));
            }
            if (LoggedOn(row.kind) || (row.kind == SERVICE && entries.back()->Made()))
            {
                profile.hive.reset(new LoadedHive(row.sid, hive));
                ASSERT_TRUE(profile.hive->Loaded()) << row.what;
            }
            std::string inHive = row.sid == NULL ? "" : std::string(row.sid) + "\\";
            if (row.kind == REFUSES_ONE)
            {
                ASSERT_TRUE(MakeVolatileKey(inHive + accelerKey));
            }
            else if (row.kind == REFUSES_ALL)
            {
                ASSERT_TRUE(MakeVolatileKey(inHive + "Software\\Vorlix"));
            }
            if (profile.hive)
                profile.before = HiveValues(row.sid);
            else if (row.kind == IN_USE)
            {
                held.emplace_back(new keltest::HeldFile(hive));
                ASSERT_TRUE(held.back()->Held());
            }
            profiles.push_back(std::move(profile));
        }
        hivesBefore = profilestest::LoadedHiveNames();
        ASSERT_FALSE(profilestest::TemporaryHiveLoaded());
    }

    void TearDown() override
    {
        held.clear();
        profiles.clear();
        entries.clear();
        defaultValue.reset();
        keltest::RemoveTree(root);
    }

    DWORD RunSilently(const char* switches)
    {
        RunningProgram run(setup.CommandLine(switches));
        EXPECT_TRUE(run.Started());
        return run.Wait(installertest::RUN_TIMEOUT_MS);
    }

    // The log's lines that name the folder.
    static Lines LinesNaming(const Lines& log, const std::string& folder)
    {
        Lines naming;
        for (const std::string& line : log)
            if (!folder.empty() && line.find(folder) != std::string::npos)
                naming.push_back(line);
        return naming;
    }

    // Whatever the run did, it left no hive loaded and loaded none for good.
    void ExpectNoHiveLeft()
    {
        EXPECT_FALSE(profilestest::TemporaryHiveLoaded());
        EXPECT_EQ(hivesBefore, profilestest::LoadedHiveNames());
    }

    // Each profile with the switch: its line in the log and its values.
    void ExpectEveryProfileReached(const Lines& log)
    {
        std::map<std::string, installertest::StoredValue> own = RunningUsersValues();
        for (const Preference& p : preferences)
            ASSERT_TRUE(own[p.name].found) << p.name;
        for (const Profile& profile : profiles)
        {
            SCOPED_TRACE(profile.row.what);
            const std::string& f = profile.folder;
            Lines naming = LinesNaming(log, f);
            switch (profile.row.kind)
            {
            case LOGGED_ON:
            {
                EXPECT_EQ(Lines{"Profile " + f + ": written."}, naming);
                std::string inHive = std::string(profile.row.sid) + "\\";
                for (const Preference& p : preferences)
                {
                    SCOPED_TRACE(p.name);
                    installertest::StoredValue got = installertest::ReadValue(
                        HKEY_USERS, (inHive + p.key).c_str(), p.name);
                    EXPECT_TRUE(got.found);
                    EXPECT_EQ(own[p.name].type, got.type);
                    EXPECT_EQ(own[p.name].bytes, got.bytes);
                }
                // Other values of the keys stay.
                EXPECT_EQ(Bytes("K", 2),
                          installertest::ReadValue(HKEY_USERS, (inHive + accelerKey).c_str(), "Kept")
                              .bytes);
                break;
            }
            case NOT_LOGGED_ON:
            case DEFAULT:
                // Written means loaded under the temporary key: the library writes a
                // profile that is neither the running user's nor logged on nowhere else.
                EXPECT_EQ(Lines{"Profile " + f + ": written."}, naming);
                ExpectWrittenIntoTheFile(profile, own);
                break;
            case MISSING:
                EXPECT_EQ(Lines{"Profile " + f + ": not reached, its hive file is missing."}, naming);
                break;
            case DAMAGED:
                EXPECT_EQ(Lines{"Profile " + f + ": not reached, its hive file is damaged."}, naming);
                break;
            case IN_USE:
                EXPECT_EQ(Lines{"Profile " + f +
                                ": not reached, its hive is in use and no logged-on user holds it."},
                          naming);
                break;
            case SERVICE:
                EXPECT_EQ(Lines(), naming);
                if (profile.hive)
                    ExpectUntouched(profile);
                break;
            case NO_FOLDER:
                break;
            case REFUSES_ONE:
            {
                EXPECT_EQ(Lines{"Profile " + f + ": written in part, the value \"SchedulerStartup\" "
                                                 "could not be written."},
                          naming);
                Values now = HiveValues(profile.row.sid);
                for (const Preference& p : preferences)
                {
                    if (strcmp(p.name, "SchedulerStartup") == 0)
                        EXPECT_FALSE(now[p.name].found);
                    else
                        EXPECT_TRUE(own[p.name] == now[p.name]) << p.name;
                }
                break;
            }
            case REFUSES_ALL:
                EXPECT_EQ(Lines{"Profile " + f +
                                ": not reached, the value \"Erase\" could not be written."},
                          naming);
                ExpectUntouched(profile);
                break;
            }
        }
        EXPECT_EQ(Lines{"Profile " + ownFolder + ": the running user's own, written above."},
                  LinesNaming(log, ownFolder + ":"));
    }

    // After the unload, the hive file holds the values where Windows writes a hive back.
    void ExpectWrittenIntoTheFile(const Profile& profile,
                                  std::map<std::string, installertest::StoredValue>& own)
    {
        if (profilestest::RunningUnderWine())
            // Wine drops an unloaded hive without writing it back to its file: reading the
            // file would show the values it had before the run. What the hive held at each
            // unload is read in VorlixProduct_test instead.
            return;
        LoadedHive readBack("KelTestReadBack", profile.folder + "\\NTUSER.DAT");
        ASSERT_TRUE(readBack.Loaded());
        for (const Preference& p : preferences)
        {
            installertest::StoredValue got = installertest::ReadValue(
                HKEY_USERS, (std::string("KelTestReadBack\\") + p.key).c_str(), p.name);
            EXPECT_EQ(own[p.name].type, got.type) << p.name;
            EXPECT_EQ(own[p.name].bytes, got.bytes) << p.name;
        }
    }

    // A loaded hive's preferences as they were before the run.
    static void ExpectUntouched(const Profile& profile)
    {
        Values now = HiveValues(profile.row.sid);
        for (const Preference& p : preferences)
            EXPECT_TRUE(profile.before.at(p.name) == now[p.name]) << p.name;
    }

    // Without the switch no profile but the running user's is touched and none is named.
    void ExpectNoOtherProfileTouched(const Lines& log)
    {
        for (const Profile& profile : profiles)
        {
            SCOPED_TRACE(profile.row.what);
            EXPECT_EQ(Lines(), LinesNaming(log, profile.folder));
            if (profile.hive)
                ExpectUntouched(profile);
        }
    }

    CleanComputer clean;
    SetupFolder setup{"allusers"};
    std::string root;
    std::string ownSid;
    std::string ownFolder;
    std::vector<std::unique_ptr<ProfileEntry>> entries;
    std::unique_ptr<keltest::ValueChange> defaultValue;
    std::vector<std::unique_ptr<keltest::HeldFile>> held;
    std::vector<Profile> profiles;
    std::vector<std::string> hivesBefore;
};

const Lines plainRun = {"------------------",       "Starting Vorlix Installer",
                        "Silent Install",           installertest::packageLine,
                        "Updating Vorlix Settings.", "Done."};

// The lines of an /AllUsers run from its first profile line to its count, with the count
// checked against the lines.
void ExpectCountMatches(const Lines& log)
{
    int profiles = 0;
    int reached = 0;
    for (const std::string& line : log)
    {
        if (line.compare(0, 8, "Profile ") != 0)
            continue;
        ++profiles;
        if (EndsWith(line, ": written.") || EndsWith(line, ": the running user's own, written above."))
            ++reached;
    }
    std::string count = "Vorlix Settings written for " + std::to_string(reached) + " of " +
                        std::to_string(profiles) + " profiles.";
    EXPECT_EQ(1, std::count(log.begin(), log.end(), count)) << count;
}
} // namespace

TEST_F(AllUsers, WithoutTheSwitchOnlyTheRunningUsersPreferencesAreWritten)
{
    EXPECT_EQ(0u, RunSilently("/Silent"));
    Lines log = LogMessages(installertest::installerLog);
    EXPECT_EQ(plainRun, log);
    ExpectNoOtherProfileTouched(log);
    ExpectNoHiveLeft();
    for (const Preference& p : preferences)
        EXPECT_TRUE(installertest::ReadValue(HKEY_CURRENT_USER, p.key, p.name).found) << p.name;
}

TEST_F(AllUsers, WithTheSwitchEveryProfileIsWrittenOrTheLogSaysWhyNot)
{
    EXPECT_EQ(0u, RunSilently("/Silent /AllUsers"));
    Lines log = LogMessages(installertest::installerLog);
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(Lines(plainRun.begin(), plainRun.end() - 1), Lines(log.begin(), log.begin() + 5));
    EXPECT_EQ("Updating Vorlix Settings for every profile (/AllUsers).", log[5]);
    EXPECT_EQ("Done.", log.back());
    ExpectCountMatches(log);
    ExpectEveryProfileReached(log);
    ExpectNoHiveLeft();
}

// The switch in any letter case, with the other silent switch and with the dialogs.
TEST_F(AllUsers, TheSwitchWorksInAnyCaseSilentOrWithTheDialogs)
{
    {
        SCOPED_TRACE("/ReallySilent");
        EXPECT_EQ(0u, RunSilently("/reallysilent /allusers"));
        Lines log = LogMessages(installertest::installerLog);
        ExpectCountMatches(log);
        ExpectEveryProfileReached(log);
        ExpectNoHiveLeft();
    }
    CleanComputer::Clean();
    {
        SCOPED_TRACE("with the dialogs");
        RunningProgram run(setup.CommandLine("/ALLUSERS"));
        ASSERT_TRUE(run.Started());
        dialogtest::Run seen = dialogtest::Drive(run, {IDYES}, "allusers");
        EXPECT_EQ(0u, seen.exitCode);
        Lines log = LogMessages(installertest::installerLog);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ("Full UI Install", log[2]);
        ExpectCountMatches(log);
        ExpectEveryProfileReached(log);
        ExpectNoHiveLeft();
    }
}
