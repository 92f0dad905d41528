#ifndef DIALOG_TEST_H
#define DIALOG_TEST_H

// Reading and answering another process's windows, as a person at the screen would:
// message boxes with their texts and styles, the installer window and its status text.

#include "installerTest.h"

#include <string>
#include <vector>

namespace dialogtest
{
// A message box as it is on the screen.
struct Box
{
    std::string title;
    std::string text;
    bool topmost;
    bool owned;               // has an owner window
    std::vector<int> buttons; // identifiers of the visible buttons, in ascending order
    std::string icon;         // "error", "question", "warning", "information", "none" or "unknown"
};

// What was seen of the installer window while the program ran.
struct InstallerWindow
{
    bool seen;
    std::string title;
    std::string className;
    LONG style;
    RECT rect;
    // Each status text in the order shown (one entry per change).
    std::vector<std::string> statuses;
    // The most child windows the installer window had at one time.
    int mostChildren;
    bool statusCoversClient; // every status window was a 600 by 75 child at 0,0
    std::string statusPlaces; // where the others were
};

struct Run
{
    std::vector<Box> boxes;
    InstallerWindow window;
    DWORD exitCode; // 0xFFFFFFFF when the program did not end in time
};

// Watches a started program until it ends: answers its message boxes in turn with the
// given button identifiers (IDOK, or IDNO where there is no OK, when they run out),
// follows its installer window, and saves a screenshot, named after shotPrefix, of
// each box and each status text.
Run Drive(installertest::RunningProgram& program, const std::vector<int>& answers,
          const std::string& shotPrefix);

// The screen area of a window as a 24-bit BMP file under the artifact folder.
bool SaveScreenshot(HWND window, const std::string& name);
} // namespace dialogtest

#endif
