#ifndef INSTALLER_WINDOW_H
#define INSTALLER_WINDOW_H

#include <windows.h>

// The installer's user interface: one window with a one-line status text, and
// message boxes. It lives for the whole process and shows nothing when silent.

#define INSTALLER_WINDOW_TITLE "Kelmorra University Vorlix Installer"

void SetSilent(bool silent);
bool IsSilent();

// The window with its title bar; the instance handle is kept for the status texts.
void CreateInstallerWindow(HINSTANCE instance);

// Replaces the status text shown in the installer window. An empty text changes nothing.
void ShowStatus(const char* text);

// The short pause after a status text, in which the status window appears; none when
// silent, as there is no window to wait for.
void PauseForStatus();

// A message box without owner; 0 in silent mode, where nothing may be shown.
int ShowMessage(const char* text, const char* title, UINT style);

#endif
