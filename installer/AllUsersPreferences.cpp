#include "AllUsersPreferences.h"

#include "InstallerLog.h"
#include "VorlixProduct.h"

#include "kelFiles.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <windows.h>

#define HIVE_FILE_NAME "NTUSER.DAT"

bool WritesEveryProfile(const char* accountSid, bool allUsersSwitch)
{
    if (allUsersSwitch)
        return true;
    return kelStrings::TextLength(accountSid, KEL_SHORT_SIZE) > 0 &&
           kelStrings::EqualNoCaseAscii(accountSid, LOCAL_SYSTEM_SID);
}

// A profile-list value (ProfileImagePath of an entry, Default of the list) as an expanded
// folder of at most 259 characters; empty when there is none or it is longer.
static void ProfileListFolder(const char* entryPath, const char* valueName, char* folder)
{
    folder[0] = '\0';
    char value[KEL_TEXT_SIZE] = "";
    // The list lies in the 64-bit view; a 32-bit view that lacks the value is no answer.
    if (!kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, valueName, value) ||
        value[0] == '\0')
        kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, entryPath, valueName, value);
    if (!kelStrings::CopyText(folder, KEL_PATH_SIZE, value))
        folder[0] = '\0';
}

// The running user's profile folder, whose preferences the run has already written.
static void RunningUsersFolder(char* folder)
{
    folder[0] = '\0';
    char sid[KEL_SHORT_SIZE];
    char entryPath[KEL_SHORT_SIZE];
    if (kelReg::GetRunningUserSid(sid) &&
        kelStrings::FormatText(entryPath, sizeof entryPath, KEL_PROFILE_LIST_KEY "\\%s", sid))
        ProfileListFolder(entryPath, "ProfileImagePath", folder);
}

// Whether a logged-on user's hive for the folder is loaded under HKEY_USERS, where the
// per-profile operations write it.
static bool LoggedOnUserHolds(const char* folder)
{
    char names[kelReg::NameTableEntries][KEL_SHORT_SIZE];
    int count = kelReg::ListLoadedUserHives(names);
    char entryPath[KEL_SHORT_SIZE];
    char loadedFolder[KEL_PATH_SIZE];
    for (int i = 1; i <= count; ++i)
    {
        if (!kelStrings::FormatText(entryPath, sizeof entryPath, KEL_PROFILE_LIST_KEY "\\%s",
                                    names[i]))
            continue;
        ProfileListFolder(entryPath, "ProfileImagePath", loadedFolder);
        if (kelReg::SameProfileFolder(folder, loadedFolder))
            return true;
    }
    return false;
}

enum HiveFileState
{
    HIVE_PATH_TOO_LONG,
    HIVE_MISSING,
    HIVE_IN_USE,
    HIVE_UNREADABLE,
    HIVE_DAMAGED,
    HIVE_SOUND
};

// Why a profile whose values could not be written was not reached, as far as its hive
// file tells; reason receives Windows' text for a file that cannot be opened.
static HiveFileState HiveFileStateOf(const char* folder, char* reason)
{
    reason[0] = '\0';
    char hiveFile[KEL_PATH_SIZE];
    kelStrings::CopyText(hiveFile, sizeof hiveFile, folder);
    kelStrings::AppendBackslash(hiveFile);
    if (!kelStrings::AppendText(hiveFile, sizeof hiveFile, HIVE_FILE_NAME))
        return HIVE_PATH_TOO_LONG;
    // Windows holds a loaded hive without sharing; anyone else's reading is allowed.
    HANDLE file = CreateFileA(hiveFile, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return HIVE_MISSING;
        // A logged-on user's hive was reached: it refused the values themselves.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return LoggedOnUserHolds(folder) ? HIVE_SOUND : HIVE_IN_USE;
        kelStrings::ErrorCodeText(reason, error);
        return HIVE_UNREADABLE;
    }
    // Every registry hive file begins with the signature "regf".
    char signature[4] = {0, 0, 0, 0};
    DWORD read = 0;
    bool signed_ = ReadFile(file, signature, sizeof signature, &read, NULL) &&
                   read == sizeof signature && signature[0] == 'r' && signature[1] == 'e' &&
                   signature[2] == 'g' && signature[3] == 'f';
    CloseHandle(file);
    return signed_ ? HIVE_SOUND : HIVE_DAMAGED;
}

// Writes every preference into one profile and logs the outcome; true when all were set.
static bool WriteProfile(const char* logPath, const char* folder)
{
    char message[KEL_TEXT_SIZE];
    int written = 0;
    const char* failed = NULL;
    // A value that fails does not keep the others from being tried, as for the running user.
    for (int i = 0; i < VORLIX_PREFERENCE_COUNT; ++i)
    {
        if (WriteVorlixPreference(vorlixPreferences[i], folder))
            ++written;
        else if (failed == NULL)
            failed = vorlixPreferences[i].valueName;
    }
    if (failed == NULL)
    {
        kelStrings::FormatText(message, sizeof message, "Profile %s: written.", folder);
        Log(logPath, message);
        return true;
    }
    if (written > 0)
    {
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: written in part, the value \"%s\" could not be written.",
                               folder, failed);
        Log(logPath, message);
        return false;
    }
    char reason[KEL_ERROR_SIZE];
    switch (HiveFileStateOf(folder, reason))
    {
    case HIVE_PATH_TOO_LONG:
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: not reached, the path of its hive file is longer "
                               "than 259 characters.",
                               folder);
        Log(logPath, message);
        break;
    case HIVE_MISSING:
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: not reached, its hive file is missing.", folder);
        Log(logPath, message);
        break;
    case HIVE_IN_USE:
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: not reached, its hive is in use and no logged-on "
                               "user holds it.",
                               folder);
        Log(logPath, message);
        break;
    case HIVE_UNREADABLE:
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: not reached, its hive file cannot be opened: %s",
                               folder, reason);
        Log(logPath, message);
        break;
    case HIVE_DAMAGED:
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: not reached, its hive file is damaged.", folder);
        Log(logPath, message);
        break;
    default:
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: not reached, the value \"%s\" could not be written.",
                               folder, failed);
        Log(logPath, message);
        break;
    }
    return false;
}

// The running user's own folder was written through HKEY_CURRENT_USER before.
static void VisitProfile(const char* logPath, const char* folder, const char* ownFolder,
                         int* profiles, int* reached)
{
    char message[KEL_TEXT_SIZE];
    ++*profiles;
    if (kelReg::SameProfileFolder(folder, ownFolder))
    {
        kelStrings::FormatText(message, sizeof message,
                               "Profile %s: the running user's own, written above.", folder);
        Log(logPath, message);
        ++*reached;
        return;
    }
    if (WriteProfile(logPath, folder))
        ++*reached;
}

void WriteEveryProfilesPreferences(const char* logPath, bool allUsersSwitch)
{
    char sid[KEL_SHORT_SIZE];
    kelReg::GetRunningUserSid(sid);
    if (!WritesEveryProfile(sid, allUsersSwitch))
        return;
    char message[KEL_TEXT_SIZE];
    Log(logPath, allUsersSwitch ? "Updating Vorlix Settings for every profile (/AllUsers)."
                                : "Updating Vorlix Settings for every profile (the local "
                                  "system account runs the installer).");
    char ownFolder[KEL_PATH_SIZE];
    RunningUsersFolder(ownFolder);
    char table[KEL_PATH_TABLE_ENTRIES][KEL_PATH_SIZE];
    int count = kelReg::ListProfiles(table);
    int profiles = 0;
    int reached = 0;
    for (int i = 0; i < count; ++i)
    {
        // A profile without a folder has no hive to write.
        if (table[i][0] != '\0')
            VisitProfile(logPath, table[i], ownFolder, &profiles, &reached);
    }
    char defaultFolder[KEL_PATH_SIZE];
    ProfileListFolder(KEL_PROFILE_LIST_KEY, "Default", defaultFolder);
    if (defaultFolder[0] != '\0')
        VisitProfile(logPath, defaultFolder, ownFolder, &profiles, &reached);
    kelStrings::FormatText(message, sizeof message, "Vorlix Settings written for %d of %d profiles.",
                           reached, profiles);
    Log(logPath, message);
}
