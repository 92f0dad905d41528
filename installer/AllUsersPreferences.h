#ifndef ALL_USERS_PREFERENCES_H
#define ALL_USERS_PREFERENCES_H

// Vorlix's preferences for every user of the computer: the profiles of the profile
// list and the Default profile, from which Windows makes the profiles of new users.

// The local system account's security identifier.
#define LOCAL_SYSTEM_SID "S-1-5-18"

// Whether a run writes every profile: asked with /AllUsers, or run by the local system
// account (accountSid, as text), which has no user of its own whose preferences alone
// could be wanted. A null or empty identifier (the account unknown) is no such account.
bool WritesEveryProfile(const char* accountSid, bool allUsersSwitch);

// After the running user's preferences: when WritesEveryProfile holds for the running
// account, writes the same values into every listed profile and the Default profile and
// logs each profile's outcome to logPath. One profile's failure stops none of the others.
void WriteEveryProfilesPreferences(const char* logPath, bool allUsersSwitch);

#endif
