// The installer's own operations, called directly.
#include "installerTest.h"

#include "AllUsersPreferences.h"
#include "InstallerRun.h"
#include "profilesTest.h"
#include "kelStrings.h"
#include "VorlixProduct.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
class VorlixDetection : public ::testing::Test
{
protected:
    installertest::CleanComputer clean;
};

TEST_F(VorlixDetection, AnyEntryNamingVorlixInEitherViewCounts)
{
    struct Case
    {
        const char* name;
        REGSAM view;
        const char* displayName;
        bool installed;
        bool only64; // the 64-bit view exists only on 64-bit Windows
    };
    const Case cases[] = {
        {"name and version", 0, "Vorlix 6.2.0", true, false},
        {"small letters", 0, "vorlix secure erase", true, false},
        {"inside a longer name", 0, "Kelmorra Vorlix Add-on", true, false},
        {"64-bit view only", KEY_WOW64_64KEY, "Vorlix (x64)", true, true},
        {"a similar name", 0, "Vorlex 6", false, false},
        {"similar name, 64-bit view", KEY_WOW64_64KEY, "Vorli x", false, true},
        {"no DisplayName", 0, NULL, false, false},
    };
    EXPECT_FALSE(IsVorlixInstalled());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].only64 && !keltest::Is64BitWindows())
            continue;
        keltest::UninstallEntry entry("KelmorraInstallerTest", cases[i].view, cases[i].displayName,
                                      "MsiExec.exe /X{00000000-0000-0000-0000-000000000000}");
        ASSERT_TRUE(entry.Created());
        EXPECT_EQ(cases[i].installed, IsVorlixInstalled());
    }
    EXPECT_FALSE(IsVorlixInstalled());
}

TEST_F(VorlixDetection, EntryOfTheRealPackageInEitherView)
{
    // On 64-bit Windows the x64 package's entry lies in the 64-bit view, the x86 one's
    // in the 32-bit view: each of the two look-ups must find its own.
    const char* const files[] = {PKG_VORLIX_X86_FILE, PKG_VORLIX_X64_FILE};
    const char* const codes[] = {PKG_VORLIX_X86_CODE, PKG_VORLIX_X64_CODE};
    for (int i = 0; i < (keltest::Is64BitWindows() ? 2 : 1); ++i)
    {
        SCOPED_TRACE(files[i]);
        ASSERT_EQ(0u, keltest::InstallPackage(keltest::PackagePath(files[i])));
        EXPECT_TRUE(IsVorlixInstalled());
        ASSERT_EQ(0u, keltest::RemovePackage(codes[i]));
        EXPECT_FALSE(IsVorlixInstalled());
    }
}

TEST(InstallerPaths, LongestPathThatFitsFillsTheBufferExactly)
{
    std::string folder = "C:\\" + std::string(240, 'f') + "\\";
    std::string name(259 - folder.size(), 'n');
    keltest::GuardedBuffer<KEL_PATH_SIZE> path;
    EXPECT_TRUE(MakePathInFolder(folder.c_str(), name.c_str(), path.get()));
    EXPECT_EQ(folder + name, std::string(path.get()));
    EXPECT_TRUE(path.GuardIntact());
    // The same with the path and both texts ending at a no-access page.
    keltest::WallBuffer walledFolder(folder.size() + 1), walledName(name.size() + 1);
    keltest::WallBuffer walledPath(KEL_PATH_SIZE);
    EXPECT_TRUE(MakePathInFolder(walledFolder.PutText(folder.c_str()),
                                 walledName.PutText(name.c_str()), walledPath.get()));
    EXPECT_EQ(folder + name, std::string(walledPath.get()));
}

TEST(InstallerPaths, PathOneCharacterTooLongIsRefusedAndEmptied)
{
    struct Case
    {
        const char* name;
        size_t folderLength;
        size_t nameLength;
    };
    // Too long in the file name, and a folder that alone fills the buffer.
    const Case cases[] = {{"name overflows", 244, 16}, {"folder overflows", 260, 11}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        std::string folder = std::string(cases[i].folderLength - 1, 'f') + "\\";
        std::string name(cases[i].nameLength, 'n');
        keltest::GuardedBuffer<KEL_PATH_SIZE> path;
        EXPECT_FALSE(MakePathInFolder(folder.c_str(), name.c_str(), path.get()));
        EXPECT_EQ('\0', path.get()[0]);
        EXPECT_TRUE(path.GuardIntact());
    }
}

// Wine cannot run a program as the local system account: the decision is given the
// account here, and the real program's runs show that it asks Windows for its own.
TEST(EveryProfile, TheLocalSystemAccountOrTheSwitchWritesEveryProfile)
{
    struct Case
    {
        const char* account;
        bool allUsers;
        bool everyProfile;
    };
    const Case cases[] = {
        {"S-1-5-18", false, true},
        {"S-1-5-18", true, true},
        {"s-1-5-18", false, true},
        {"S-1-5-19", false, false}, // a service account has a hive of its own
        {"S-1-5-20", false, false},
        {"S-1-5-180", false, false},
        {"S-1-5-18-1", false, false},
        {"S-1-5-21-1000000001-1000000002-1000000003-1001", false, false},
        {"S-1-5-21-1000000001-1000000002-1000000003-1001", true, true},
        {"", false, false},
        {"", true, true},
        {NULL, false, false},
        {NULL, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.account == NULL ? "(null)" : c.account) +
                     (c.allUsers ? " /AllUsers" : ""));
        EXPECT_EQ(c.everyProfile, WritesEveryProfile(c.account, c.allUsers));
    }
    // An identifier without a terminator within 255 characters is no account.
    keltest::WallBuffer unterminated(KEL_SHORT_SIZE, 'S');
    EXPECT_FALSE(WritesEveryProfile(unterminated.get(), false));
}

// What a hive loaded as HKEY_LOCAL_MACHINE\kelRegTempKey holds at each moment it is
// unloaded: its marker value and the preferences, as stored.
struct UnloadSnapshot
{
    std::string owner;
    std::map<std::string, installertest::StoredValue> values;
};

std::vector<UnloadSnapshot> unloadSnapshots;
LONG(WINAPI* realUnLoadKey)(HKEY, LPCSTR) = NULL;

LONG WINAPI SpyingUnLoadKey(HKEY root, LPCSTR name)
{
    std::string inHive = "kelRegTempKey\\";
    if (root == HKEY_LOCAL_MACHINE && name != NULL && _stricmp(name, "kelRegTempKey") == 0 &&
        profilestest::TemporaryHiveLoaded())
    {
        UnloadSnapshot snapshot;
        snapshot.owner =
            installertest::ReadValue(HKEY_LOCAL_MACHINE, (inHive + "Software\\KelTest").c_str(),
                                     "Owner")
                .bytes;
        for (int i = 0; i < VORLIX_PREFERENCE_COUNT; ++i)
            snapshot.values[vorlixPreferences[i].valueName] = installertest::ReadValue(
                HKEY_LOCAL_MACHINE, (inHive + vorlixPreferences[i].keyPath).c_str(),
                vorlixPreferences[i].valueName);
        snapshot.values["Kept"] = installertest::ReadValue(
            HKEY_LOCAL_MACHINE, (inHive + "Software\\Vorlix\\Vorlix 6\\Acceler").c_str(), "Kept");
        unloadSnapshots.push_back(snapshot);
    }
    return realUnLoadKey(root, name);
}

// The test program's import of RegUnLoadKeyA, which the library linked into it calls,
// pointed at the spy for the object's life.
class UnloadSpy
{
public:
    UnloadSpy() : slot(NULL)
    {
        ULONG_PTR target = reinterpret_cast<ULONG_PTR>(
            GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegUnLoadKeyA"));
        BYTE* base = (BYTE*)GetModuleHandleA(NULL);
        IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
        IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (IMAGE_IMPORT_DESCRIPTOR* d = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
             target != 0 && d->Name != 0 && slot == NULL; ++d)
            for (IMAGE_THUNK_DATA* t = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
                 t->u1.Function != 0; ++t)
                if (t->u1.Function == target)
                {
                    slot = &t->u1.Function;
                    break;
                }
        if (slot != NULL)
        {
            realUnLoadKey = reinterpret_cast<LONG(WINAPI*)(HKEY, LPCSTR)>(target);
            Point(reinterpret_cast<ULONG_PTR>(&SpyingUnLoadKey));
        }
    }
    ~UnloadSpy()
    {
        if (slot != NULL)
            Point(reinterpret_cast<ULONG_PTR>(realUnLoadKey));
    }
    bool Set() const { return slot != NULL; }

private:
    void Point(ULONG_PTR to)
    {
        DWORD old = 0;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
        *slot = to;
        VirtualProtect(slot, sizeof *slot, old, &old);
    }
    ULONG_PTR* slot;
};

// A profile not logged on: its hive is loaded as HKEY_LOCAL_MACHINE\kelRegTempKey, written
// and unloaded again, once for each value. Wine writes no unloaded hive back to its file,
// so the file cannot show the values afterwards; what the hive held is read at each
// unload instead, before the library lets it go.
TEST(EveryProfile, AProfileNotLoggedOnIsLoadedWrittenAndUnloadedForEachValue)
{
    installertest::CleanComputer clean;
    std::string root = keltest::MakeTempFolder("notloggedon");
    std::string folder = root + "\\user";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    const std::string marker("not logged on", 14);
    ASSERT_TRUE(profilestest::MakeHiveFile(
        folder + "\\NTUSER.DAT",
        {{"Software\\KelTest", "Owner", REG_SZ, marker},
         {"Software\\Vorlix\\Vorlix 6\\Acceler", "Erase", REG_SZ, std::string("old value", 10)},
         {"Software\\Vorlix\\Vorlix 6\\Acceler", "Kept", REG_SZ, std::string("K", 2)}}));
    {
        profilestest::ProfileEntry entry("S-1-5-21-1000000001-1000000002-1000000003-6001", folder);
        ASSERT_TRUE(entry.Made());
        unloadSnapshots.clear();
        UnloadSpy spy;
        ASSERT_TRUE(spy.Set()) << "the test program imports no RegUnLoadKeyA";
        WriteVorlixPreferences();
        WriteEveryProfilesPreferences((root + "\\every.log").c_str(), true);
    }
    EXPECT_FALSE(profilestest::TemporaryHiveLoaded());
    std::vector<std::string> logLines = installertest::LogMessages(root + "\\every.log");
    EXPECT_EQ(1, std::count(logLines.begin(), logLines.end(), "Profile " + folder + ": written."));

    // One load for each value, every one of them this profile's hive.
    std::vector<UnloadSnapshot> ours;
    for (const UnloadSnapshot& snapshot : unloadSnapshots)
        if (snapshot.owner == marker)
            ours.push_back(snapshot);
    EXPECT_EQ(unloadSnapshots.size(), ours.size());
    ASSERT_EQ((size_t)VORLIX_PREFERENCE_COUNT, ours.size());
    for (int i = 0; i < VORLIX_PREFERENCE_COUNT; ++i)
    {
        const VorlixPreference& p = vorlixPreferences[i];
        SCOPED_TRACE(p.valueName);
        installertest::StoredValue own =
            installertest::ReadValue(HKEY_CURRENT_USER, p.keyPath, p.valueName);
        ASSERT_TRUE(own.found);
        // The hive of the i-th load holds the i-th value as the running user's.
        installertest::StoredValue held = ours[i].values[p.valueName];
        EXPECT_TRUE(held.found);
        EXPECT_EQ(own.type, held.type);
        EXPECT_EQ(own.bytes, held.bytes);
        EXPECT_EQ(std::string("K", 2), ours[i].values["Kept"].bytes);
    }
    keltest::RemoveTree(root);
}

// A lab or a terminal server: 200 profiles with small hives, every twentieth logged
// on, written in one pass; the time goes into the test's record.
TEST(EveryProfile, TwoHundredProfilesAreEachWrittenOnce)
{
    enum { PROFILES = 200, LOGGED_ON_EVERY = 20 };
    std::string root = keltest::MakeTempFolder("profiles200");
    std::string model = root + "\\model.dat";
    ASSERT_TRUE(profilestest::MakeHiveFile(
        model, {{"Software\\KelTest", "Owner", REG_SZ, std::string("model", 6)}}));
    std::vector<std::unique_ptr<profilestest::ProfileEntry>> entries;
    std::vector<std::unique_ptr<profilestest::LoadedHive>> hives;
    std::vector<std::string> folders;
    for (int i = 0; i < PROFILES; ++i)
    {
        std::string sid = "S-1-5-21-1000000001-1000000002-1000000003-" + std::to_string(7000 + i);
        std::string folder = root + "\\user" + std::to_string(i);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        ASSERT_TRUE(CopyFileA(model.c_str(), (folder + "\\NTUSER.DAT").c_str(), FALSE));
        entries.emplace_back(new profilestest::ProfileEntry(sid, folder));
        ASSERT_TRUE(entries.back()->Made());
        if (i % LOGGED_ON_EVERY == 0)
        {
            hives.emplace_back(new profilestest::LoadedHive(sid, folder + "\\NTUSER.DAT"));
            ASSERT_TRUE(hives.back()->Loaded()) << sid;
        }
        folders.push_back(folder);
    }
    std::string log = root + "\\every.log";
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    WriteEveryProfilesPreferences(log.c_str(), true);
    QueryPerformanceCounter(&end);
    double seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    ::testing::Test::RecordProperty("milliseconds", std::to_string((long long)(seconds * 1000)));
    printf("%d profiles (%d logged on): %.2f s\n", PROFILES, PROFILES / LOGGED_ON_EVERY, seconds);

    std::vector<std::string> lines = installertest::LogMessages(log);
    for (const std::string& folder : folders)
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Profile " + folder + ": written."))
            << folder;
    EXPECT_FALSE(profilestest::TemporaryHiveLoaded());
    // A logged-on profile holds the running user's values.
    installertest::StoredValue library = installertest::ReadValue(
        HKEY_USERS,
        "S-1-5-21-1000000001-1000000002-1000000003-7000\\Software\\Vorlix\\Vorlix 6", "Library");
    EXPECT_EQ(std::string("\x82\x82\xFF\x01\x00\x01\x00\x00", 8), library.bytes);
    hives.clear();
    entries.clear();
    keltest::RemoveTree(root);
}
} // namespace
