#ifndef VORLIX_PRODUCT_H
#define VORLIX_PRODUCT_H

// What the installer knows about the application Vorlix.

// True when an Uninstall entry of either registry view has a DisplayName that
// contains "Vorlix" in any letter case.
bool IsVorlixInstalled();

// The organisation's standard preferences, written for the current user; on
// 32-bit Windows the Recycle Bin verbs are removed afterwards.
void WriteVorlixPreferences();

// Deletes the application's context-menu verbs from the Recycle Bin's class keys.
void RemoveShellVerbs();

#endif
