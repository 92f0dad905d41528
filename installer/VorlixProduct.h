#ifndef VORLIX_PRODUCT_H
#define VORLIX_PRODUCT_H

// What the installer knows about the application Vorlix.

#include <windows.h>

// True when an Uninstall entry of either registry view has a DisplayName that
// contains "Vorlix" in any letter case.
bool IsVorlixInstalled();

// One of the organisation's standard preferences, under a key path relative to a
// user's hive: a REG_SZ text, a REG_DWORD number or REG_BINARY bytes, by type.
struct VorlixPreference
{
    const char* keyPath;
    const char* valueName;
    DWORD type;
    const char* text;
    DWORD number;
    const BYTE* bytes;
    DWORD size;
};

// The preferences, in the order they are written, for the running user and for every
// profile alike.
enum { VORLIX_PREFERENCE_COUNT = 5 };
extern const VorlixPreference vorlixPreferences[VORLIX_PREFERENCE_COUNT];

// Writes one preference into the running user's hive (HKEY_CURRENT_USER) when
// profileFolder is NULL, else into that profile's hive through the per-profile
// operations. True when the value was set.
bool WriteVorlixPreference(const VorlixPreference& preference, const char* profileFolder);

// The organisation's standard preferences, written for the current user; on
// 32-bit Windows the Recycle Bin verbs are removed afterwards.
void WriteVorlixPreferences();

// Deletes the application's context-menu verbs from the Recycle Bin's class keys.
void RemoveShellVerbs();

#endif
