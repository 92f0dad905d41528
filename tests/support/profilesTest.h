#ifndef PROFILES_TEST_H
#define PROFILES_TEST_H

// User profiles made for a test: profile-list entries, hive files built in the prefix by
// saving a filled scratch key, hives loaded where Windows holds a logged-on user's, and
// files held open as Windows holds a loaded hive's.

#include "kelTest.h"

#include <string>
#include <vector>

namespace profilestest
{
extern const char profileList[];

// A profile-list entry made for a test and deleted with the object; one that was there
// before (a service account's, the running user's) stays as it was.
class ProfileEntry
{
public:
    ProfileEntry(const std::string& sid, const std::string& imagePath, DWORD type = REG_SZ);
    ~ProfileEntry();
    bool Made() const { return made; }

private:
    ProfileEntry(const ProfileEntry&);
    ProfileEntry& operator=(const ProfileEntry&);
    std::string path;
    bool made;
};

// A value to put into a fixture hive, relative to the hive's root.
struct HiveValue
{
    std::string keyPath;
    std::string name;
    DWORD type;
    std::string bytes;
};

// A hive file holding exactly these values, made with RegSaveKey.
bool MakeHiveFile(const std::string& file, const std::vector<HiveValue>& values);

// A hive file loaded under HKEY_USERS\<name> for the object's life, as Windows loads a
// logged-on user's; its file is held as well, since Wine does not hold it.
class LoadedHive
{
public:
    LoadedHive(const std::string& name, const std::string& file);
    ~LoadedHive();
    bool Loaded() const { return loaded; }

private:
    LoadedHive(const LoadedHive&);
    LoadedHive& operator=(const LoadedHive&);
    std::string name;
    bool loaded;
    keltest::HeldFile* held;
};

// The names of HKEY_USERS' keys, and whether HKEY_LOCAL_MACHINE\kelRegTempKey is there.
std::vector<std::string> LoadedHiveNames();
bool TemporaryHiveLoaded();

// The running account's identifier as text, asked of the token here; "" when unknown.
std::string RunningAccountSid();
// A profile-list value expanded; "" when there is none.
std::string ProfileListFolder(const std::string& entry, const char* valueName);

bool RunningUnderWine();
} // namespace profilestest

#endif
