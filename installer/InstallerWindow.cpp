/*
 * Shows status texts in one plain window and messages in message boxes, all governed by a single
 * silent flag. The flag has to be set before the window is created, since each display function
 * tests it on entry and a silent run leaves both window handles NULL.
 */
#include "InstallerWindow.h"

// The run is single-threaded and never destroys its windows: they go with the process.
static bool silentMode = false;
static HINSTANCE instanceHandle = NULL;
static HWND installerWindow = NULL;
static HWND statusWindow = NULL;

void SetSilent(bool silent) { silentMode = silent; }

bool IsSilent() { return silentMode; }

void CreateInstallerWindow(HINSTANCE instance)
{
    if (silentMode)
        return;
    instanceHandle = instance;
    installerWindow = CreateWindowExA(0, "STATIC", INSTALLER_WINDOW_TITLE, WS_OVERLAPPED, 0, 0, 600,
                                      75, NULL, NULL, instanceHandle, NULL);
    ShowWindow(installerWindow, SW_SHOWNORMAL);
    ShowWindow(installerWindow, SW_SHOWNOACTIVATE);
    UpdateWindow(installerWindow);
}

void ShowStatus(const char* text)
{
    if (silentMode || text == NULL || text[0] == '\0')
        return;
    // At most one status window at a time; it covers the installer's client area.
    if (statusWindow != NULL)
        DestroyWindow(statusWindow);
    statusWindow = CreateWindowExA(0, "STATIC", text, WS_CHILD, 0, 0, 600, 75, installerWindow,
                                   NULL, instanceHandle, NULL);
    // A WS_CHILD window cannot be created without a parent, so with no installer window
    // statusWindow is NULL here.
    if (installerWindow != NULL)
    {
        ShowWindow(statusWindow, SW_SHOWNORMAL);
        ShowWindow(statusWindow, SW_SHOWNOACTIVATE);
        UpdateWindow(statusWindow);
    }
}

void PauseForStatus()
{
    if (!silentMode)
        Sleep(10);
}

int ShowMessage(const char* text, const char* title, UINT style)
{
    // 0 is no button's id, IDOK being 1, so it cannot pass for an answer.
    if (silentMode)
        return 0;
    return MessageBoxA(NULL, text, title, style);
}
