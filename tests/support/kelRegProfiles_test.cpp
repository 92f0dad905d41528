#include "kelTest.h"
#include "profilesTest.h"

#include "kelReg.h"
#include "kelStrings.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
const char profileList[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char hiveKey[] = "kelRegTempKey";
// The key path every test works under, in the fixture hives and in HKEY_CURRENT_USER.
const char keyPath[] = "Software\\KelTest\\Profiles";
const char newKeyPath[] = "Software\\KelTest\\Profiles\\Made\\Here";

typedef char PathTable[KEL_PATH_TABLE_ENTRIES][KEL_PATH_SIZE];
enum { TABLE_BYTES = KEL_PATH_TABLE_ENTRIES * KEL_PATH_SIZE };

char (*AsTable(char* bytes))[KEL_PATH_SIZE]
{
    return reinterpret_cast<char(*)[KEL_PATH_SIZE]>(bytes);
}

using profilestest::RunningUnderWine;

bool KeyExists(HKEY root, const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool HiveKeyLoaded() { return KeyExists(HKEY_LOCAL_MACHINE, hiveKey); }

// A value as stored, "" when absent, for comparing whole states.
std::string RawValue(HKEY root, const std::string& path, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    char data[8192];
    DWORD size = sizeof data;
    DWORD type = 0;
    std::string value;
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)data, &size) == ERROR_SUCCESS)
        value = std::to_string(type) + ":" + std::string(data, size);
    RegCloseKey(key);
    return value;
}

void SetRaw(HKEY root, const std::string& path, const char* name, DWORD type, const void* data,
            DWORD size)
{
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) ==
        ERROR_SUCCESS)
    {
        RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
        RegCloseKey(key);
    }
}

void SetRawText(HKEY root, const std::string& path, const char* name, const char* text,
                DWORD type = REG_SZ)
{
    SetRaw(root, path, name, type, text, (DWORD)strlen(text) + 1);
}

// Every value under keyPath of HKEY_CURRENT_USER, as one text, to show it untouched.
std::string CurrentUserState()
{
    std::string state;
    for (const char* name : {"Owner", "Number", "Doomed", "Written", "Text", "Bytes"})
        state += std::string(name) + "=" + RawValue(HKEY_CURRENT_USER, keyPath, name) + ";";
    return state + (KeyExists(HKEY_CURRENT_USER, newKeyPath) ? "made" : "");
}

std::string RunningUserFolder()
{
    char folder[MAX_PATH] = "";
    GetEnvironmentVariableA("USERPROFILE", folder, sizeof folder);
    return folder;
}

using profilestest::ProfileEntry;

// A hive file with the fixture's values, made by saving a filled scratch key:
// Owner (the given text), Number 42, Expand (REG_EXPAND_SZ "%SystemRoot%\x") and
// Doomed, under keyPath.
bool MakeHiveFile(const std::string& file, const std::string& owner)
{
    DWORD number = 42;
    return profilestest::MakeHiveFile(
        file, {{keyPath, "Owner", REG_SZ, owner + '\0'},
               {keyPath, "Number", REG_DWORD, std::string((const char*)&number, sizeof number)},
               {keyPath, "Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x", 15)},
               {keyPath, "Doomed", REG_SZ, std::string("delete me", 10)}});
}

void WriteFileText(const std::string& file, const char* text)
{
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(handle, text, (DWORD)strlen(text), &written, NULL);
    CloseHandle(handle);
}

using keltest::HeldFile;

const char sidA[] = "S-1-5-21-1000000001-1000000002-1000000003-2001";
const char sidB[] = "S-1-5-21-1000000001-1000000002-1000000003-2002";
const char sidLoggedOn[] = "S-1-5-21-1000000001-1000000002-1000000003-2003";
const char sidBroken[] = "S-1-5-21-1000000001-1000000002-1000000003-2004";
const char sidRemoved[] = "S-1-5-21-1000000001-1000000002-1000000003-2005";
const char sidInUse[] = "S-1-5-21-1000000001-1000000002-1000000003-2006";

// The computer's profiles for one test: the three service accounts, users A and B
// with hives (A's folder written with %SystemDrive%), a logged-on user whose hive is
// loaded under HKEY_USERS, and three users whose hives cannot be loaded: a file that
// is no hive, a removed profile, a hive in use. Everything is removed afterwards,
// also what a failed call may have left loaded.
class Profiles : public ::testing::Test
{
protected:
    Profiles()
        : root(keltest::MakeTempFolder("profiles")),
          systemDriveFolder("keltest-profileA-" + std::to_string(GetCurrentProcessId()))
    {
        char drive[MAX_PATH] = "";
        GetEnvironmentVariableA("SystemDrive", drive, sizeof drive);
        folderA = std::string(drive) + "\\" + systemDriveFolder;
        folderB = root + "\\UserB";
        folderLoggedOn = root + "\\UserC";
        folderBroken = root + "\\Broken";
        folderRemoved = root + "\\Removed";
        folderInUse = root + "\\InUse";
    }

    void SetUp() override
    {
        for (const std::string& folder : {folderA, folderB, folderLoggedOn, folderBroken, folderInUse})
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
        ASSERT_TRUE(MakeHiveFile(Hive(folderA), "UserA"));
        ASSERT_TRUE(MakeHiveFile(Hive(folderB), "UserB"));
        ASSERT_TRUE(MakeHiveFile(Hive(folderLoggedOn), "UserC"));
        ASSERT_TRUE(MakeHiveFile(Hive(folderInUse), "UserD"));
        WriteFileText(Hive(folderBroken), "this is no registry hive");

        entries.emplace_back(new ProfileEntry("S-1-5-18", "%systemroot%\\system32\\config\\systemprofile",
                                              REG_EXPAND_SZ));
        entries.emplace_back(new ProfileEntry("S-1-5-19", "C:\\Windows\\ServiceProfiles\\LocalService"));
        entries.emplace_back(new ProfileEntry("S-1-5-20", "C:\\Windows\\ServiceProfiles\\NetworkService"));
        entries.emplace_back(
            new ProfileEntry(sidA, "%SystemDrive%\\" + systemDriveFolder, REG_EXPAND_SZ));
        entries.emplace_back(new ProfileEntry(sidB, folderB));
        entries.emplace_back(new ProfileEntry(sidLoggedOn, folderLoggedOn));
        entries.emplace_back(new ProfileEntry(sidBroken, folderBroken));
        entries.emplace_back(new ProfileEntry(sidRemoved, folderRemoved));
        entries.emplace_back(new ProfileEntry(sidInUse, folderInUse));

        // The logged-on user's hive, where Windows would have it; first whatever an
        // ended run may have left loaded.
        keltest::SetPrivilege("SeRestorePrivilege", true);
        RegUnLoadKeyA(HKEY_USERS, sidLoggedOn);
        RegUnLoadKeyA(HKEY_LOCAL_MACHINE, hiveKey);
        ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyA(HKEY_USERS, sidLoggedOn, Hive(folderLoggedOn).c_str()));
        loggedOn = true;

        // Values of the running user that another profile's call must not reach.
        DWORD seven = 7;
        SetRawText(HKEY_CURRENT_USER, keyPath, "Owner", "running user");
        SetRaw(HKEY_CURRENT_USER, keyPath, "Number", REG_DWORD, &seven, sizeof seven);
        SetRawText(HKEY_CURRENT_USER, keyPath, "Doomed", "keep me");
        ASSERT_FALSE(HiveKeyLoaded());
    }

    ~Profiles() override
    {
        keltest::SetPrivilege("SeRestorePrivilege", true);
        RegUnLoadKeyA(HKEY_LOCAL_MACHINE, hiveKey);
        if (loggedOn)
            RegUnLoadKeyA(HKEY_USERS, sidLoggedOn);
        entries.clear();
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\KelTest\\Profiles");
        keltest::RemoveTree(folderA);
        keltest::RemoveTree(root);
    }

    static std::string Hive(const std::string& folder) { return folder + "\\NTUSER.DAT"; }

    std::string root;
    std::string systemDriveFolder;
    std::string folderA, folderB, folderLoggedOn, folderBroken, folderRemoved, folderInUse;
    std::vector<std::unique_ptr<ProfileEntry>> entries;
    bool loggedOn = false;
};

// The profile-list names Windows enumerates, in its order, with their expanded folders.
std::vector<std::pair<std::string, std::string>> RawProfiles()
{
    std::vector<std::pair<std::string, std::string>> profiles;
    HKEY list;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, profileList, 0, KEY_ENUMERATE_SUB_KEYS, &list) !=
        ERROR_SUCCESS)
        return profiles;
    char name[256];
    for (DWORD i = 0;; ++i)
    {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(list, i, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        std::string value = RawValue(HKEY_LOCAL_MACHINE, std::string(profileList) + "\\" + name,
                                     "ProfileImagePath");
        std::string folder = value.empty() ? "" : value.substr(value.find(':') + 1);
        folder = folder.c_str(); // without the stored terminator
        char expanded[4096] = "";
        ExpandEnvironmentStringsA(folder.c_str(), expanded, sizeof expanded);
        profiles.push_back(std::make_pair(std::string(name), std::string(expanded)));
    }
    RegCloseKey(list);
    return profiles;
}
} // namespace

TEST_F(Profiles, ListProfilesGivesTheUsersFoldersInWindowsOrderWithoutTheServiceAccounts)
{
    std::vector<std::string> expected;
    for (const auto& profile : RawProfiles())
        if (profile.first.size() > 8)
            expected.push_back(profile.second);
    ASSERT_GE(expected.size(), 6u); // the fixture's six users at least

    GuardedBuffer<TABLE_BYTES> guarded;
    WallBuffer wall(TABLE_BYTES);
    ASSERT_NE(nullptr, wall.get());
    for (char* bytes : {guarded.get(), wall.get()})
    {
        char(*table)[KEL_PATH_SIZE] = AsTable(bytes);
        ASSERT_EQ((int)expected.size(), kelReg::ListProfiles(table));
        for (size_t i = 0; i < KEL_PATH_TABLE_ENTRIES; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(i < expected.size() ? expected[i] : "", std::string(table[i]));
        }
    }
    EXPECT_TRUE(guarded.GuardIntact());

    // The fixture's own: A expanded from %SystemDrive%, service accounts absent.
    PathTable table;
    int count = kelReg::ListProfiles(table);
    std::set<std::string> listed(table, table + count);
    EXPECT_EQ(1u, listed.count(folderA));
    EXPECT_EQ(1u, listed.count(folderB));
    EXPECT_EQ(1u, listed.count(folderRemoved));
    EXPECT_EQ(0u, listed.count("C:\\Windows\\ServiceProfiles\\LocalService"));
    EXPECT_EQ(0u, listed.count("C:\\Windows\\ServiceProfiles\\NetworkService"));
}

TEST(ProfileList, FillsAllEntriesOfTheTableWithTheLongestFoldersAndStopsAt255)
{
    // 256 users with folders of 259 characters: the table's every byte is written, the
    // last entry's terminator on the table's last byte.
    std::vector<std::unique_ptr<ProfileEntry>> entries;
    std::set<std::string> folders;
    for (int i = 0; i < 256; ++i)
    {
        char sid[64];
        snprintf(sid, sizeof sid, "S-1-5-21-1000000001-1000000002-1000000003-%d", 3000 + i);
        std::string folder = "C:\\keltest-long-" + std::to_string(3000 + i) + "-";
        folder.append(259 - folder.size(), 'f');
        folders.insert(folder);
        entries.emplace_back(new ProfileEntry(sid, folder));
    }
    for (const auto& profile : RawProfiles())
        if (profile.first.size() > 8)
            folders.insert(profile.second);

    GuardedBuffer<TABLE_BYTES> guarded;
    WallBuffer wall(TABLE_BYTES);
    ASSERT_NE(nullptr, wall.get());
    for (char* bytes : {guarded.get(), wall.get()})
    {
        char(*table)[KEL_PATH_SIZE] = AsTable(bytes);
        ASSERT_EQ(KEL_PATH_TABLE_ENTRIES, kelReg::ListProfiles(table));
        std::set<std::string> seen;
        for (int i = 0; i < KEL_PATH_TABLE_ENTRIES; ++i)
        {
            ASSERT_GE(kelStrings::TextLength(table[i], KEL_PATH_SIZE), 0) << i;
            EXPECT_EQ(1u, folders.count(table[i])) << i;
            seen.insert(table[i]);
        }
        EXPECT_EQ((size_t)KEL_PATH_TABLE_ENTRIES, seen.size());
    }
    EXPECT_TRUE(guarded.GuardIntact());
}

TEST(ProfileList, AFolderWhoseExpansionNeedsMoreThan260CharactersStandsEmpty)
{
    char drive[MAX_PATH] = "";
    GetEnvironmentVariableA("SystemDrive", drive, sizeof drive);
    std::string fits = "%SystemDrive%\\";
    fits.append(259 - strlen(drive) - 1, 'f'); // 259 characters once expanded
    std::string tooLong = fits + "g";
    ProfileEntry fitting("S-1-5-21-1000000001-1000000002-1000000003-4001", fits, REG_EXPAND_SZ);
    ProfileEntry cut("S-1-5-21-1000000001-1000000002-1000000003-4002", tooLong, REG_EXPAND_SZ);

    PathTable table;
    int count = kelReg::ListProfiles(table);
    std::vector<std::string> listed(table, table + count);
    std::vector<std::string> expected;
    for (const auto& profile : RawProfiles())
        if (profile.first.size() > 8)
            expected.push_back(profile.second.size() < KEL_PATH_SIZE ? profile.second : "");
    EXPECT_EQ(expected, listed);
    std::string fitsExpanded = std::string(drive) + fits.substr(strlen("%SystemDrive%"));
    ASSERT_EQ(259u, fitsExpanded.size());
    EXPECT_EQ(1, std::count(listed.begin(), listed.end(), fitsExpanded));
    EXPECT_GE(std::count(listed.begin(), listed.end(), std::string()), 1);
}

TEST_F(Profiles, EachOperationWorksInsideTheProfilesOwnHive)
{
    std::string before = CurrentUserState();
    const char* folder = folderA.c_str();
    char text[KEL_TEXT_SIZE];
    DWORD number = 1;

    EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folder));
    EXPECT_STREQ("UserA", text);
    EXPECT_FALSE(HiveKeyLoaded());
    EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, folder));
    EXPECT_EQ(42u, number);
    char expanded[MAX_PATH];
    ExpandEnvironmentStringsA("%SystemRoot%\\x", expanded, sizeof expanded);
    EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Expand", text, folder));
    EXPECT_STREQ(expanded, text);
    EXPECT_TRUE(kelReg::DeleteValueForProfile(keyPath, "Doomed", folder));
    EXPECT_FALSE(HiveKeyLoaded());
    EXPECT_FALSE(kelReg::DeleteValueForProfile(keyPath, "Missing", folder));
    EXPECT_FALSE(HiveKeyLoaded());

    // The writers create every missing key of their path in the hive.
    const BYTE bytes[] = {1, 0, 2};
    EXPECT_TRUE(kelReg::SetDwordValueForProfile(newKeyPath, "Written", 0x01020304, folder));
    EXPECT_FALSE(HiveKeyLoaded());
    EXPECT_TRUE(kelReg::SetStringValueForProfile(newKeyPath, "Text", "in A's hive", folder));
    EXPECT_TRUE(kelReg::SetBinaryValueForProfile(newKeyPath, "Bytes", bytes, sizeof bytes, folder));
    EXPECT_FALSE(HiveKeyLoaded());

    // Not one of them went to the running user's hive or to another loaded one.
    EXPECT_EQ(before, CurrentUserState());
    EXPECT_FALSE(KeyExists(HKEY_USERS, std::string(sidLoggedOn) + "\\" + newKeyPath));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, newKeyPath));

    // A missing value reads as false, 0 and the empty text.
    EXPECT_FALSE(kelReg::ReadStringValueForProfile(keyPath, "Missing", text, folder));
    EXPECT_STREQ("", text);
    EXPECT_FALSE(kelReg::ReadDwordValueForProfile(keyPath, "Missing", &number, folder));
    EXPECT_EQ(0u, number);
    EXPECT_FALSE(HiveKeyLoaded());
}

TEST_F(Profiles, WhatWasWrittenIsInTheHiveFileAfterwards)
{
    ASSERT_TRUE(kelReg::SetDwordValueForProfile(newKeyPath, "Written", 77, folderB.c_str()));
    ASSERT_TRUE(kelReg::DeleteValueForProfile(keyPath, "Doomed", folderB.c_str()));
    DWORD number = 0;
    char text[KEL_TEXT_SIZE];
    bool kept = kelReg::ReadDwordValueForProfile(newKeyPath, "Written", &number, folderB.c_str());
    bool deleted = !kelReg::ReadStringValueForProfile(keyPath, "Doomed", text, folderB.c_str());
    if (!kept && !deleted && RunningUnderWine())
        GTEST_SKIP() << "Wine does not write a loaded hive back to its file on unload: the value "
                        "written and the value deleted read as before after the next load";
    EXPECT_TRUE(kept);
    EXPECT_EQ(77u, number);
    EXPECT_TRUE(deleted);
}

TEST_F(Profiles, AHiveLeftLoadedByAnInterruptedCallIsReleasedByTheNext)
{
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyA(HKEY_LOCAL_MACHINE, hiveKey, Hive(folderB).c_str()));
    ASSERT_TRUE(HiveKeyLoaded());
    char text[KEL_TEXT_SIZE];
    EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folderA.c_str()));
    EXPECT_STREQ("UserA", text);
    EXPECT_FALSE(HiveKeyLoaded());
}

// The hive cannot be loaded and the profile is neither the running user's nor logged
// on: nothing is done anywhere, and every operation says so.
TEST_F(Profiles, AProfileWhoseHiveCannotBeLoadedLeavesTheRunningUsersHiveAlone)
{
    HeldFile held(Hive(folderInUse));
    ASSERT_TRUE(held.Held());
    struct Case
    {
        const char* what;
        std::string folder;
    } cases[] = {
        {"a file that is no hive", folderBroken},
        {"a removed profile", folderRemoved},
        {"a hive in use by nobody logged on", folderInUse},
        {"a folder no profile has", root + "\\Nobody"},
    };
    const BYTE bytes[] = {9, 9};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const char* folder = c.folder.c_str();
        std::string before = CurrentUserState();
        char text[KEL_TEXT_SIZE] = "x";
        DWORD number = 5;
        EXPECT_FALSE(kelReg::SetDwordValueForProfile(keyPath, "Written", 1, folder));
        EXPECT_FALSE(HiveKeyLoaded());
        EXPECT_FALSE(kelReg::SetStringValueForProfile(keyPath, "Text", "lost", folder));
        EXPECT_FALSE(kelReg::SetBinaryValueForProfile(keyPath, "Bytes", bytes, sizeof bytes, folder));
        EXPECT_FALSE(kelReg::SetDwordValueForProfile(newKeyPath, "Written", 1, folder));
        EXPECT_FALSE(kelReg::DeleteValueForProfile(keyPath, "Doomed", folder));
        EXPECT_FALSE(HiveKeyLoaded());
        EXPECT_FALSE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folder));
        EXPECT_STREQ("", text);
        EXPECT_FALSE(kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, folder));
        EXPECT_EQ(0u, number);
        EXPECT_FALSE(HiveKeyLoaded());
        EXPECT_EQ(before, CurrentUserState());
    }
}

// Both readers empty their output before anything can fail, so no failure leaves a
// caller's stale text or number behind; only a null or over-long input is refused with
// the outputs as they were.
TEST_F(Profiles, EveryFailedReadClearsItsOutputAndOnlyARefusedInputKeepsIt)
{
    std::string tooLongKey = std::string(keyPath) + "\\";
    tooLongKey.append(KEL_PROFILE_KEY_PATH_SIZE - tooLongKey.size(), 'k');
    ASSERT_EQ(241u, tooLongKey.size());
    std::string deepFolder = root + "\\";
    deepFolder.append(259 - deepFolder.size(), 'p');
    std::string nobody = root + "\\Nobody";
    WallBuffer unterminatedName(KEL_TEXT_SIZE, 'n');
    WallBuffer unterminatedFolder(KEL_PATH_SIZE, 'p');
    struct Case
    {
        const char* what;
        const char* keyPath;
        const char* valueName;
        const char* folder;
        bool cleared;
    } cases[] = {
        {"the empty folder", keyPath, "Owner", "", true},
        {"a folder no profile has", keyPath, "Owner", nobody.c_str(), true},
        {"a removed profile", keyPath, "Owner", folderRemoved.c_str(), true},
        {"a file that is no hive", keyPath, "Owner", folderBroken.c_str(), true},
        {"a folder whose hive path does not fit", keyPath, "Owner", deepFolder.c_str(), true},
        {"a value the hive lacks", keyPath, "Missing", folderA.c_str(), true},
        {"a key the hive lacks", "Software\\KelTest\\NoSuchKey", "Owner", folderA.c_str(), true},
        {"a null key path", NULL, "Owner", folderA.c_str(), false},
        {"a key path of 241 characters", tooLongKey.c_str(), "Owner", folderA.c_str(), false},
        {"a value name without terminator", keyPath, unterminatedName.get(), folderA.c_str(), false},
        {"a null folder", keyPath, "Owner", NULL, false},
        {"a folder without terminator", keyPath, "Owner", unterminatedFolder.get(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        kelStrings::CopyText(text.get(), KEL_TEXT_SIZE, "stale");
        DWORD number = 0xDEADBEEF;
        EXPECT_FALSE(kelReg::ReadStringValueForProfile(c.keyPath, c.valueName, text.get(), c.folder));
        EXPECT_FALSE(kelReg::ReadDwordValueForProfile(c.keyPath, c.valueName, &number, c.folder));
        EXPECT_STREQ(c.cleared ? "" : "stale", text.get());
        EXPECT_EQ(c.cleared ? 0u : 0xDEADBEEFu, number);
        EXPECT_TRUE(text.GuardIntact());
        EXPECT_FALSE(HiveKeyLoaded());
    }
}

TEST_F(Profiles, ALoggedOnUsersProfileIsWorkedOnInTheHiveLoadedUnderHkeyUsers)
{
    // Windows holds a logged-on user's hive open; Wine does not, so the test does.
    HeldFile held(Hive(folderLoggedOn));
    ASSERT_TRUE(held.Held());
    std::string before = CurrentUserState();
    const char* folder = folderLoggedOn.c_str();
    std::string inHive = std::string(sidLoggedOn) + "\\" + keyPath;
    char text[KEL_TEXT_SIZE];
    DWORD number = 0;

    EXPECT_TRUE(kelReg::SetDwordValueForProfile(keyPath, "Written", 0x0A0B0C0D, folder));
    EXPECT_EQ(std::to_string(REG_DWORD) + ":\x0D\x0C\x0B\x0A",
              RawValue(HKEY_USERS, inHive, "Written"));
    EXPECT_TRUE(kelReg::SetStringValueForProfile(keyPath, "Text", "for C", folder));
    EXPECT_EQ(std::to_string(REG_SZ) + ":" + std::string("for C", 6),
              RawValue(HKEY_USERS, inHive, "Text"));
    EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folder));
    EXPECT_STREQ("UserC", text);
    EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, folder));
    EXPECT_EQ(42u, number);
    EXPECT_TRUE(kelReg::DeleteValueForProfile(keyPath, "Doomed", folder));
    EXPECT_EQ("", RawValue(HKEY_USERS, inHive, "Doomed"));
    EXPECT_FALSE(HiveKeyLoaded());
    EXPECT_EQ(before, CurrentUserState());
}

TEST_F(Profiles, TheRunningUsersOwnFolderWorksThroughHkeyCurrentUser)
{
    std::string own = RunningUserFolder();
    ASSERT_FALSE(own.empty());
    std::string ownHive = Hive(own);
    bool hiveThere = keltest::FileExists(ownHive);
    // The folder as ListProfiles gives it, and in other letter case with a backslash.
    for (const std::string& folderText : {own, keltest::UpperCase(own) + "\\"})
    {
        SCOPED_TRACE(folderText);
        const char* folder = folderText.c_str();
        char text[KEL_TEXT_SIZE];
        EXPECT_TRUE(kelReg::SetDwordValueForProfile(keyPath, "Written", 3, folder));
        EXPECT_EQ(std::to_string(REG_DWORD) + std::string(":\x03\0\0\0", 5),
                  RawValue(HKEY_CURRENT_USER, keyPath, "Written"));
        EXPECT_TRUE(kelReg::SetStringValueForProfile(keyPath, "Text", "mine", folder));
        EXPECT_EQ(std::to_string(REG_SZ) + std::string(":mine", 6),
                  RawValue(HKEY_CURRENT_USER, keyPath, "Text"));
        EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folder));
        EXPECT_STREQ("running user", text);
        EXPECT_TRUE(kelReg::DeleteValueForProfile(keyPath, "Text", folder));
        EXPECT_EQ("", RawValue(HKEY_CURRENT_USER, keyPath, "Text"));
        EXPECT_FALSE(HiveKeyLoaded());
    }

    // The DWORD reader goes to HKEY_CURRENT_USER only for a hive file in use.
    DWORD number = 1;
    if (hiveThere)
    {
        // Windows: the running user's hive is in use.
        EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, own.c_str()));
        EXPECT_EQ(7u, number);
        return;
    }
    EXPECT_FALSE(kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, own.c_str()));
    EXPECT_EQ(0u, number);
    // A stand-in for the hive file, removed again whatever happens here.
    struct StandIn
    {
        std::string file;
        ~StandIn() { DeleteFileA(file.c_str()); }
    } standIn = {ownHive};
    WriteFileText(ownHive, "held as Windows holds a loaded hive");
    HeldFile held(ownHive);
    ASSERT_TRUE(held.Held());
    EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, own.c_str()));
    EXPECT_EQ(7u, number);
    EXPECT_FALSE(HiveKeyLoaded());
}

TEST_F(Profiles, AKeyPathTooLongForTheTemporaryKeyIsRefusedAndNothingIsWritten)
{
    std::string own = RunningUserFolder();
    std::string longest = std::string(keyPath) + "\\";
    longest.append(KEL_PROFILE_KEY_PATH_SIZE - 1 - longest.size(), 'k');
    std::string tooLong = longest + "k";
    ASSERT_EQ(240u, longest.size());

    WallBuffer tooLongPath(tooLong.size() + 1);
    const char* path = tooLongPath.PutText(tooLong.c_str());
    ASSERT_NE(nullptr, path);
    char text[KEL_TEXT_SIZE] = "x";
    DWORD number = 5;
    const BYTE bytes[] = {1};
    for (const std::string& folder : {own, folderA})
    {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(kelReg::SetDwordValueForProfile(path, "Written", 1, folder.c_str()));
        EXPECT_FALSE(kelReg::SetStringValueForProfile(path, "Text", "t", folder.c_str()));
        EXPECT_FALSE(kelReg::SetBinaryValueForProfile(path, "Bytes", bytes, 1, folder.c_str()));
        EXPECT_FALSE(kelReg::DeleteValueForProfile(path, "Doomed", folder.c_str()));
        EXPECT_FALSE(kelReg::ReadStringValueForProfile(path, "Owner", text, folder.c_str()));
        EXPECT_FALSE(kelReg::ReadDwordValueForProfile(path, "Number", &number, folder.c_str()));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, tooLong));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, tooLong.substr(0, 240)));
    }
    // Refused before anything was touched: the outputs stand as they were.
    EXPECT_STREQ("x", text);
    EXPECT_EQ(5u, number);

    // The longest that fits, its terminator at the wall, works.
    WallBuffer longestPath(longest.size() + 1);
    ASSERT_NE(nullptr, longestPath.PutText(longest.c_str()));
    EXPECT_TRUE(kelReg::SetDwordValueForProfile(longestPath.get(), "Written", 9, own.c_str()));
    EXPECT_EQ(std::to_string(REG_DWORD) + std::string(":\x09\0\0\0", 5),
              RawValue(HKEY_CURRENT_USER, longest, "Written"));
    EXPECT_TRUE(kelReg::SetDwordValueForProfile(longestPath.get(), "Written", 9, folderA.c_str()));
    EXPECT_FALSE(HiveKeyLoaded());
}

TEST_F(Profiles, InputsAtTheirLargestLengthsAndOutputsAtTheirStatedSizes)
{
    std::string own = RunningUserFolder();
    // A value name and a text of 4095 characters, their terminators at the wall.
    WallBuffer name(KEL_TEXT_SIZE);
    WallBuffer text(KEL_TEXT_SIZE);
    name.FillText('n');
    text.FillText('t');
    ASSERT_TRUE(kelReg::SetStringValueForProfile(keyPath, name.get(), text.get(), folderA.c_str()));
    ASSERT_TRUE(kelReg::SetStringValueForProfile(keyPath, name.get(), text.get(), own.c_str()));
    EXPECT_EQ(std::to_string(REG_SZ) + ":" + std::string(4095, 't') + std::string(1, '\0'),
              RawValue(HKEY_CURRENT_USER, keyPath, name.get()));

    // The 4096-character text back, into a buffer of exactly that size.
    GuardedBuffer<KEL_TEXT_SIZE> guarded;
    ASSERT_TRUE(kelReg::ReadStringValueForProfile(keyPath, name.get(), guarded.get(), own.c_str()));
    EXPECT_EQ(std::string(4095, 't'), std::string(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());
    WallBuffer out(KEL_TEXT_SIZE);
    ASSERT_TRUE(kelReg::ReadStringValueForProfile(keyPath, name.get(), out.get(), own.c_str()));
    EXPECT_EQ(std::string(4095, 't'), std::string(out.get()));
    ASSERT_TRUE(kelReg::DeleteValueForProfile(keyPath, name.get(), own.c_str()));

    // A name or text without a terminator within 4096 characters is refused.
    WallBuffer unterminated(KEL_TEXT_SIZE, 'u');
    EXPECT_FALSE(kelReg::SetStringValueForProfile(keyPath, "Text", unterminated.get(), own.c_str()));
    EXPECT_FALSE(kelReg::SetDwordValueForProfile(keyPath, unterminated.get(), 1, own.c_str()));
    EXPECT_EQ("", RawValue(HKEY_CURRENT_USER, keyPath, "Text"));

    // The number at a wall, and binary data whose last byte is the wall's.
    WallBuffer numberAtWall(sizeof(DWORD));
    DWORD* number = reinterpret_cast<DWORD*>(numberAtWall.get());
    EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Number", number, folderA.c_str()));
    EXPECT_EQ(42u, *number);
    WallBuffer bytes(300, 'b');
    EXPECT_TRUE(kelReg::SetBinaryValueForProfile(keyPath, "Bytes", (const BYTE*)bytes.get(), 300,
                                                 own.c_str()));
    EXPECT_EQ(std::to_string(REG_BINARY) + ":" + std::string(300, 'b'),
              RawValue(HKEY_CURRENT_USER, keyPath, "Bytes"));

    // Profile folders of 259 characters at the wall: the hive path cannot be built,
    // so nothing is loaded, and a folder without a terminator in 260 is refused.
    WallBuffer longFolder(KEL_PATH_SIZE);
    std::string folder259 = root + "\\";
    folder259.append(259 - folder259.size(), 'p');
    longFolder.PutText(folder259.c_str());
    char read[KEL_TEXT_SIZE];
    EXPECT_FALSE(kelReg::ReadStringValueForProfile(keyPath, "Owner", read, longFolder.get()));
    WallBuffer unterminatedFolder(KEL_PATH_SIZE, 'p');
    EXPECT_FALSE(kelReg::ReadStringValueForProfile(keyPath, "Owner", read, unterminatedFolder.get()));
    EXPECT_FALSE(kelReg::ReadStringValueForProfile(keyPath, "Owner", read, ""));
    EXPECT_FALSE(HiveKeyLoaded());
}

TEST_F(Profiles, AFolderWhoseHivePathJustFitsIsLoaded)
{
    // folder + "\NTUSER.DAT" is 259 characters.
    std::string folder = root + "\\";
    folder.append(259 - strlen("\\NTUSER.DAT") - folder.size(), 'q');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << GetLastError();
    ASSERT_TRUE(MakeHiveFile(Hive(folder), "Deep"));
    WallBuffer atWall(folder.size() + 1);
    atWall.PutText(folder.c_str());
    char text[KEL_TEXT_SIZE];
    EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, atWall.get()));
    EXPECT_STREQ("Deep", text);
    EXPECT_FALSE(HiveKeyLoaded());
}

TEST(RunningUser, TheSidIsTheTokensUserIntoExactly255Characters)
{
    std::string sid = profilestest::RunningAccountSid();
    ASSERT_FALSE(sid.empty());
    GuardedBuffer<KEL_SHORT_SIZE> guarded;
    EXPECT_TRUE(kelReg::GetRunningUserSid(guarded.get()));
    EXPECT_EQ(sid, std::string(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());
    WallBuffer wall(KEL_SHORT_SIZE);
    ASSERT_NE(nullptr, wall.get());
    EXPECT_TRUE(kelReg::GetRunningUserSid(wall.get()));
    EXPECT_EQ(sid, std::string(wall.get()));
    EXPECT_FALSE(kelReg::GetRunningUserSid(NULL));
}

TEST(RunningUser, ProfileFoldersAreTheSameButForLetterCaseAndOneTrailingBackslash)
{
    std::string longest = "C:\\" + std::string(256, 'p'); // 259 characters
    std::string tooLong = longest + "\\";                 // 260 characters
    std::string upper = keltest::UpperCase(longest);
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Users\\jdoe", "C:\\Users\\jdoe", true},
        {"C:\\Users\\jdoe", "c:\\users\\JDOE\\", true},
        {"C:\\Users\\jdoe\\", "C:\\Users\\jdoe", true},
        {"C:\\Users\\jdoe", "C:\\Users\\jdoe2", false},
        {"C:\\Users\\jdoe", "C:\\Users\\jdoe\\\\", false},
        {"C:\\Users\\jdoe", "D:\\Users\\jdoe", false},
        {longest.c_str(), tooLong.c_str(), false},
        {longest.c_str(), upper.c_str(), true},
        {"", "", false},
        {"\\", "", false},
        {NULL, "C:\\Users\\jdoe", false},
        {"C:\\Users\\jdoe", NULL, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a == NULL ? "(null)" : c.a) + " | " + (c.b == NULL ? "(null)" : c.b));
        EXPECT_EQ(c.same, kelReg::SameProfileFolder(c.a, c.b));
    }
    // Folders of 259 characters at the wall, and one without a terminator in 260.
    WallBuffer left(KEL_PATH_SIZE), right(KEL_PATH_SIZE), unterminated(KEL_PATH_SIZE, 'p');
    EXPECT_TRUE(kelReg::SameProfileFolder(left.PutText(longest.c_str()),
                                          right.PutText(upper.c_str())));
    EXPECT_FALSE(kelReg::SameProfileFolder(unterminated.get(), unterminated.get()));
}

TEST_F(Profiles, TheRestorePrivilegeIsEnabledByEveryCallAndStaysSo)
{
    kelReg::EnableRestorePrivilege(false);
    EXPECT_FALSE(keltest::PrivilegeEnabled("SeRestorePrivilege"));
    kelReg::EnableRestorePrivilege(true);
    EXPECT_TRUE(keltest::PrivilegeEnabled("SeRestorePrivilege"));
    kelReg::EnableRestorePrivilege(false);
    char text[KEL_TEXT_SIZE];
    EXPECT_TRUE(kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folderA.c_str()));
    EXPECT_TRUE(keltest::PrivilegeEnabled("SeRestorePrivilege"));
}

namespace
{
// A worker process of kelProfileWorker for one profile.
struct Worker
{
    PROCESS_INFORMATION process = {};
    bool started = false;
    Worker(const std::string& folder, const char* owner, int rounds, const char* event)
    {
        std::string program = keltest::HelperPath("kelProfileWorker.exe");
        std::string line = "\"" + program + "\" \"" + folder + "\" " + owner + " " +
                           std::to_string(rounds) + " " + event;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started = CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL,
                                 &startup, &process) != FALSE;
    }
    DWORD Finish()
    {
        if (!started)
            return 0xFFFFFFFF;
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 0xFFFFFFFE);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        started = false;
        return code;
    }
    ~Worker() { Finish(); }
};
} // namespace

TEST_F(Profiles, TwoProcessesWorkingOnTwoProfilesAtOnceEachStayInTheirOwnHive)
{
    enum { ROUNDS = 50 };
    std::string eventName = "KelTestProfileWorkers-" + std::to_string(GetCurrentProcessId());
    HANDLE start = CreateEventA(NULL, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(nullptr, start);
    DWORD codeA, codeB;
    {
        Worker a(folderA, "UserA", ROUNDS, eventName.c_str());
        Worker b(folderB, "UserB", ROUNDS, eventName.c_str());
        ASSERT_TRUE(a.started && b.started);
        SetEvent(start);
        codeA = a.Finish();
        codeB = b.Finish();
    }
    CloseHandle(start);
    // The exit codes count the rounds in which a worker saw anything but its own hive.
    EXPECT_EQ(0u, codeA);
    EXPECT_EQ(0u, codeB);
    EXPECT_FALSE(HiveKeyLoaded());
    // The last round's write is in each file where Windows writes hives back.
    DWORD turn = 0;
    if (!RunningUnderWine())
    {
        EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Turn", &turn, folderA.c_str()));
        EXPECT_EQ((DWORD)ROUNDS - 1, turn);
        EXPECT_TRUE(kelReg::ReadDwordValueForProfile(keyPath, "Turn", &turn, folderB.c_str()));
        EXPECT_EQ((DWORD)ROUNDS - 1, turn);
    }
}

TEST_F(Profiles, NoCallLeavesAHandleOpen)
{
    HeldFile held(Hive(folderLoggedOn));
    std::string own = RunningUserFolder();
    char text[KEL_TEXT_SIZE];
    DWORD number = 0;
    const BYTE bytes[] = {1};
    PathTable table;
    // Every kind of hive: loaded, a logged-on user's, the running user's, none at all.
    auto everyCall = [&]() {
        kelReg::ListProfiles(table);
        for (const std::string& folder : {folderA, folderLoggedOn, own, folderBroken, folderRemoved})
        {
            const char* f = folder.c_str();
            kelReg::SetDwordValueForProfile(keyPath, "Written", 1, f);
            kelReg::SetStringValueForProfile(keyPath, "Text", "t", f);
            kelReg::SetBinaryValueForProfile(keyPath, "Bytes", bytes, 1, f);
            kelReg::DeleteValueForProfile(keyPath, "Text", f);
            kelReg::DeleteValueForProfile(keyPath, "Missing", f);
            kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, f);
            kelReg::ReadStringValueForProfile(keyPath, "Owner", text, f);
            kelReg::ReadStringValueForProfile("Software\\KelTest\\NoSuchKey", "Owner", text, f);
        }
    };
    everyCall(); // whatever the system keeps once
    int before = keltest::CountOpenHandles();
    everyCall();
    EXPECT_EQ(before, keltest::CountOpenHandles());
    EXPECT_FALSE(HiveKeyLoaded());
}
