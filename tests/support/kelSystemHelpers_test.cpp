/*
 * Checks kelSystem's helpers against real files, registry values, processes and windows, mostly
 * through tables of rows that give an input and its expected result. Small classes change the
 * machine's state in their constructor or methods and undo it in their destructor, so a test that
 * stops early at an ASSERT still cleans up what they hold. Buffers with guard bytes, or ending at
 * a wall, surround the calls and show a write past the end at the longest inputs. Outputs are
 * often filled with a known value first, which tells a result that was written from one that was
 * left alone. The key test also relies on shared vectors that a window procedure fills while the
 * test pumps messages.
 */
#include "kelTest.h"

#include "kelReg.h"
#include "kelStrings.h"
#include "kelSystem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// Holds no root key, because it is opened under HKEY_LOCAL_MACHINE for "Common AppData" and under
// HKEY_CURRENT_USER for the other three folders.
const char USER_SHELL_FOLDERS[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Lies under HKEY_CURRENT_USER. A record here is a value whose name is a program's full path and
// whose data is the REG_DWORD 1.
const char COMPATIBILITY_KEY[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
                                 "Compatibility Assistant\\Persisted";

// An empty text still makes a file of 0 bytes, which the folder tests need to tell an empty file
// from a missing one. A file that cannot be opened is skipped without a report, so such a failure
// shows only in the caller's later expectations.
void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the line ends as given; in text mode the "\r\n" in the test texts would
    // reach the disk as "\r\r\n".
    FILE* file = fopen(path.c_str(), "wb");
    if (file != NULL)
    {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
}

// The four folders the hand-off file is looked for in, each a real folder of its own:
// a fresh prefix's Documents and Desktop are links to one host folder, which would make
// "Personal" and "Desktop" the same place (and put the test's files into the host's).
class HandOffFolders
{
public:
    // Members are initialised in the order of their declaration, not of this list. Make reads
    // root, and the redirects take the folder paths, so root must be declared first and the
    // redirects last.
    HandOffFolders()
        : root(keltest::MakeTempFolder("handoff")), common(Make("common")),
          personal(Make("personal")), appData(Make("appdata")), desktop(Make("desktop")),
          commonRedirect(HKEY_LOCAL_MACHINE, USER_SHELL_FOLDERS, "Common AppData", common.c_str()),
          personalRedirect(HKEY_CURRENT_USER, USER_SHELL_FOLDERS, "Personal", personal.c_str()),
          appDataRedirect(HKEY_CURRENT_USER, USER_SHELL_FOLDERS, "AppData", appData.c_str()),
          desktopRedirect(HKEY_CURRENT_USER, USER_SHELL_FOLDERS, "Desktop", desktop.c_str())
    {
    }
    // This body runs before the members are destroyed, so the folders are deleted while the
    // redirects still exist.
    ~HandOffFolders() { keltest::RemoveTree(root); }
    std::string Make(const char* name)
    {
        std::string folder = root + "\\" + name;
        CreateDirectoryA(folder.c_str(), NULL);
        return folder;
    }
    // A second Put into the same folder replaces the first text, since the file is opened for
    // writing from its start.
    void Put(const std::string& folder, const std::string& text)
    {
        WriteFile(folder + "\\kucommandline.txt", text);
    }

    // Keep root first here: the other four are built from it.
    std::string root, common, personal, appData, desktop;

private:
    keltest::ValueChange commonRedirect, personalRedirect, appDataRedirect, desktopRedirect;
};

typedef char SwitchTable[kelSystem::SWITCH_ENTRIES][kelSystem::SWITCH_SIZE];
// An enumerator is a compile-time constant, as the template argument of GuardedBuffer requires.
enum { TABLE_BYTES = sizeof(SwitchTable) };

// Runs one lookup into a table filled with 't' and copies the entries out as strings, so that rows
// can be compared as vectors. The raw count is handed back as well, because the vector alone would
// hide a count larger than the table.
std::vector<std::string> ReadSwitches(int* count, bool* guardIntact)
{
    GuardedBuffer<TABLE_BYTES> table('t');
    // The buffer is flat bytes; the cast views it as rows of SWITCH_SIZE, so entry i starts at
    // byte i * SWITCH_SIZE.
    char(*entries)[kelSystem::SWITCH_SIZE] = (char(*)[kelSystem::SWITCH_SIZE])table.get();
    *count = kelSystem::ReadHandOffSwitches(entries);
    *guardIntact = table.GuardIntact();
    std::vector<std::string> switches;
    // Both limits matter: a count that is too large must not lead this loop past the table, and
    // strnlen keeps an entry without a terminator from running into the next one.
    for (int i = 0; i < *count && i < kelSystem::SWITCH_ENTRIES; ++i)
        switches.push_back(std::string(entries[i], strnlen(entries[i], kelSystem::SWITCH_SIZE)));
    // With no switches the table must stay as it was. The marker makes the vector differ from the
    // expected empty one; only the first byte is looked at.
    if (*count == 0 && table.get()[0] != 't')
        switches.push_back("(table touched)");
    return switches;
}

// The other hand-off tests rest on this one: if the redirects were not followed, they would look
// for their files in the user's real folders.
TEST(kelSystemHandOff, TheRedirectedFoldersAreUsed)
{
    HandOffFolders folders;
    // (Wine gives the redirected folders with a trailing backslash.)
    char personal[260] = "";
    ASSERT_TRUE(kelReg::GetSpecialFolderPath("Personal", personal));
    kelStrings::RemoveTrailingBackslash(personal);
    EXPECT_STREQ(folders.personal.c_str(), personal);
    char desktop[260] = "";
    ASSERT_TRUE(kelReg::GetSpecialFolderPath("Desktop", desktop));
    kelStrings::RemoveTrailingBackslash(desktop);
    EXPECT_STREQ(folders.desktop.c_str(), desktop);
}

TEST(kelSystemHandOff, FolderOrderAndContents)
{
    // One slash and 258 letters make 259 characters, the longest content that is still used.
    std::string longest = "/" + std::string(258, 'a');
    std::string tooLong(300, 'x');
    // A NULL text writes no file, while "" writes an empty one. The search passes over an empty
    // file but stops at one holding only blanks: " \n " in Personal gives no switches although
    // Desktop has one.
    const struct
    {
        const char* name;
        const char* common;
        const char* personal;
        const char* appData;
        const char* desktop;
        std::vector<std::string> switches;
    } cases[] = {
        {"Personal wins over Desktop", NULL, "/Silent /DisplayName:Vorlix", NULL, "/Desktop",
         {"/Silent", "/DisplayName:Vorlix"}},
        {"Common AppData first", "/Common", "/Personal", "/AppData", "/Desktop", {"/Common"}},
        {"an empty file is no file", "", NULL, "/AppData\n", "/Desktop", {"/AppData"}},
        {"Desktop last", NULL, NULL, NULL, "/Desktop", {"/Desktop"}},
        {"none", NULL, NULL, NULL, NULL, {}},
        {"a value with a slash splits there", NULL, "/Path:C:/Temp/x /Silent", NULL, NULL,
         {"/Path:C:", "/Temp", "/x", "/Silent"}},
        {"text before the first slash", NULL, "abc /x", NULL, NULL, {"abc", "/x"}},
        {"line breaks and blanks", NULL, "  /a 1\r\n/b 2\n\n", NULL, NULL, {"/a 1", "/b 2"}},
        {"only blanks", NULL, " \n ", NULL, "/Desktop", {}},
        {"300 characters give 0", NULL, tooLong.c_str(), NULL, "/Desktop", {}},
        // 259 characters are used; a switch is cut at 99.
        {"259 characters", NULL, longest.c_str(), NULL, NULL, {"/" + std::string(98, 'a')}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // Made anew for each row, so that a file put down for one row cannot be found by the next.
        HandOffFolders folders;
        if (cases[i].common != NULL)
            folders.Put(folders.common, cases[i].common);
        if (cases[i].personal != NULL)
            folders.Put(folders.personal, cases[i].personal);
        if (cases[i].appData != NULL)
            folders.Put(folders.appData, cases[i].appData);
        if (cases[i].desktop != NULL)
            folders.Put(folders.desktop, cases[i].desktop);
        // Neither start value is one the checks accept, so the helper has to set both.
        int count = -1;
        bool guard = false;
        std::vector<std::string> switches = ReadSwitches(&count, &guard);
        EXPECT_EQ((int)cases[i].switches.size(), count);
        EXPECT_EQ(cases[i].switches, switches);
        EXPECT_TRUE(guard);
    }
}

// 259 slashes fill every entry of the table, up to the guard bytes and up to the wall.
TEST(kelSystemHandOff, FullTable)
{
    HandOffFolders folders;
    // A slash starts a new switch even directly behind another, so 259 slashes give 259 switches
    // of one character.
    folders.Put(folders.personal, std::string(259, '/'));
    int count = 0;
    bool guard = false;
    std::vector<std::string> switches = ReadSwitches(&count, &guard);
    EXPECT_EQ(259, count);
    EXPECT_EQ(std::vector<std::string>(259, "/"), switches);
    EXPECT_TRUE(guard);
    WallBuffer walled(TABLE_BYTES);
    EXPECT_EQ(259, kelSystem::ReadHandOffSwitches((char(*)[kelSystem::SWITCH_SIZE])walled.get()));
    // Entry 258 is the last of the 259, and it is the one that lies against the wall.
    EXPECT_STREQ("/", walled.get() + 258 * kelSystem::SWITCH_SIZE);
}

// The command is changed in place: the first switch moves to the second buffer and the command
// keeps the rest, without the blanks between them.
TEST(kelSystemSplitFirstSwitch, Table)
{
    // 3 + 4000 + 4 + 88 characters make 4095, which with the terminator fills the buffer of 4096.
    // The rest is the 91 characters from "/b" on.
    std::string longRest = "/a " + std::string(4000, 'r') + " /b " + std::string(88, 's');
    // A NULL first stands for the long row's first switch, which the loop builds itself.
    const struct
    {
        std::string command;
        const char* first;
        std::string rest;
    } cases[] = {
        {"/a 1 /b 2", "/a 1", "/b 2"},
        {"abc /x", "abc", "/x"},
        {"/x", "/x", ""},
        {"  /a   /b  ", "/a", "/b"},
        {"/path:C:/Temp", "/path:C:", "/Temp"},
        {"//", "/", "/"},
        {"/Silent\r\n", "/Silent", ""},
        {"", "", ""}, // the first switch is emptied, not left as it was
        {"   ", "", ""},
        // A long text keeps its rest.
        {longRest, NULL, "/b " + std::string(88, 's')},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].command.substr(0, 40));
        GuardedBuffer<4096> command;
        kelStrings::CopyText(command.get(), 4096, cases[i].command.c_str());
        GuardedBuffer<4096> first('f');
        // Old content makes the rows with an empty first switch meaningful: a helper that returned
        // without writing would leave "old text" behind.
        kelStrings::CopyText(first.get(), 4096, "old text");
        kelSystem::SplitFirstSwitch(command.get(), first.get());
        std::string expectedFirst =
            cases[i].first != NULL ? cases[i].first : "/a " + std::string(4000, 'r');
        EXPECT_EQ(expectedFirst, std::string(first.get()));
        EXPECT_EQ(cases[i].rest, std::string(command.get()));
        EXPECT_TRUE(command.GuardIntact());
        EXPECT_TRUE(first.GuardIntact());
    }
}

// A command of 4095 characters at the wall, its first switch into 4096 at the wall; a
// command without its terminator in 4096 leaves both untouched.
TEST(kelSystemSplitFirstSwitch, LongestTexts)
{
    WallBuffer command(4096);
    char* text = command.FillText('c');
    // The only slash stands at the start, so the whole text is one switch and the command is left
    // empty.
    text[0] = '/';
    WallBuffer first(4096);
    kelSystem::SplitFirstSwitch(text, first.get());
    EXPECT_EQ("/" + std::string(4094, 'c'), std::string(first.get()));
    EXPECT_STREQ("", text);

    WallBuffer halves(4096);
    text = halves.FillText('h');
    text[0] = '/';
    // The slash at index 2048 splits the 4095 characters: indexes 0 to 2047 are the first switch,
    // a slash and 2047 letters, and 2048 to 4094 are the rest, a slash and 2046 letters.
    text[2048] = '/';
    // The first buffer still holds 4095 characters from the call before, so the shorter result is
    // right only if it gets a terminator of its own.
    kelSystem::SplitFirstSwitch(text, first.get());
    EXPECT_EQ("/" + std::string(2047, 'h'), std::string(first.get()));
    EXPECT_EQ("/" + std::string(2046, 'h'), std::string(text));

    // All 4096 bytes are slashes, so a search for the terminator that went further would run into
    // the wall.
    WallBuffer unterminated(4096, '/');
    GuardedBuffer<4096> untouched('u');
    kelSystem::SplitFirstSwitch(unterminated.get(), untouched.get());
    EXPECT_EQ('u', untouched.get()[0]);
    EXPECT_EQ('/', unterminated.get()[4095]);
}

TEST(kelSystemWindows10, VersionTexts)
{
    // The part before the first "." must count as a number: compared as text, "9.9" would come
    // after "10.0" and pass for a later version. Without a "." or without digits before it the
    // answer is false.
    const struct
    {
        const char* version;
        bool windows10;
    } cases[] = {
        {"10.0.17134.1", true},     {"10.0.18362.1350", true}, {"11.0", true},
        {"6.3.9600.17415", false},  {"6.1.7601.24545", false}, {"9.9", false},
        {"10", false}, // no "."
        {"", false},                {".10", false},            {NULL, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].version == NULL ? "(null)" : cases[i].version);
        EXPECT_EQ(cases[i].windows10, kelSystem::IsVersion10OrLater(cases[i].version));
    }
    WallBuffer longest(4096);
    char* text = longest.FillText('1');
    // The text becomes "11." followed by 4092 more digits, so the major version is 11 however long
    // the remainder is.
    text[2] = '.';
    EXPECT_TRUE(kelSystem::IsVersion10OrLater(text));
}

// Wine's Kernel32.dll says 10.0.18362.1350 while the prefix reports Windows 7 SP1.
TEST(kelSystemWindows10, Kernel32OfThePrefix)
{
    DWORD handle = 0;
    const char* path = "C:\\Windows\\System32\\Kernel32.dll";
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_NE(0u, size);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, &block[0]));
    // VerQueryValueA points this into block rather than copying, so block must outlive its use.
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&block[0], "\\", (void**)&fixed, &length));
    // The high word holds the major version: 10.0 is stored as 0x000A0000, which gives 10.
    DWORD major = fixed->dwProductVersionMS >> 16;
    RecordProperty("kernel32_major", (int)major);
    // The expected answer comes from the file found on this system, so the test holds on older and
    // newer ones alike.
    EXPECT_EQ(major >= 10, kelSystem::IsWindows10OrLater());
    OSVERSIONINFOA reported = {};
    // GetVersionExA fails unless the size is set beforehand. What it reports is only recorded as a
    // property, with no expectation on it.
    reported.dwOSVersionInfoSize = sizeof reported;
    GetVersionExA(&reported);
    RecordProperty("reported_major", (int)reported.dwMajorVersion);
}

// The work area as this process sees it (SPI_SETWORKAREA holds only inside the process
// that sets it under Wine), put back afterwards.
class WorkArea
{
public:
    WorkArea() { SystemParametersInfoA(SPI_GETWORKAREA, 0, &saved, 0); }
    // The last argument is 0 here and in Set, so the change is neither written to the user's
    // profile nor announced to other windows.
    ~WorkArea() { SystemParametersInfoA(SPI_SETWORKAREA, 0, &saved, 0); }
    bool Set(int left, int top, int right, int bottom)
    {
        RECT area = {left, top, right, bottom};
        return SystemParametersInfoA(SPI_SETWORKAREA, 0, &area, 0) != FALSE;
    }
    RECT saved;
};

TEST(kelSystemTaskbarEdge, ThePrefixAndArrangedWorkAreas)
{
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    WorkArea area;
    // Without a window manager the work area is the whole screen.
    EXPECT_EQ(0, area.saved.left);
    EXPECT_EQ(0, area.saved.top);
    EXPECT_EQ(width, area.saved.right);
    EXPECT_EQ(height, area.saved.bottom);
    // 0 is not the code of an edge; the codes expected below are 1 top, 2 bottom, 3 left and 4
    // right.
    int edge = 0;
    EXPECT_EQ(0, kelSystem::GetTaskbarEdge(&edge));
    EXPECT_EQ(2, edge);

    // The distance is measured from the far side of the screen, not as the bar's thickness: height
    // minus the work area's bottom for top and bottom, width minus its right for left and right. A
    // bar of 30 at the top therefore gives 0, and 5 once there is a gap of 5 below.
    const struct
    {
        const char* name;
        RECT work;
        int edge;
        int distance;
    } cases[] = {
        {"bottom", {0, 0, width, height - 40}, 2, 40},
        {"top", {0, 30, width, height}, 1, 0},
        {"top, and a gap below", {0, 30, width, height - 5}, 1, 5},
        {"right", {0, 0, width - 60, height}, 4, 60},
        {"left", {60, 0, width, height}, 3, 0},
        {"left, and a gap on the right", {60, 0, width - 7, height}, 3, 7},
    };
    // The last row's area stays set after the loop, and the call with NULL relies on it for its 7.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const RECT& w = cases[i].work;
        // If setting failed, the row would be measured against the area of the row before.
        ASSERT_TRUE(area.Set(w.left, w.top, w.right, w.bottom));
        edge = 0;
        EXPECT_EQ(cases[i].distance, kelSystem::GetTaskbarEdge(&edge));
        EXPECT_EQ(cases[i].edge, edge);
    }
    // Without a place for the edge, the distance alone.
    EXPECT_EQ(7, kelSystem::GetTaskbarEdge(NULL));
}

TEST(kelSystemCaptureCommandOutput, EchoLongOutputAndNoStart)
{
    GuardedBuffer<4096> output;
    EXPECT_TRUE(kelSystem::CaptureCommandOutput("cmd /c echo hello", output.get()));
    // The command writes "hello\r\n"; the captured text has each CR LF turned into a single LF.
    EXPECT_STREQ("hello\n", output.get());
    EXPECT_TRUE(output.GuardIntact());

    // More than 4096 characters: cut at 4095, read to its end all the same.
    std::string folder = keltest::MakeTempFolder("capture");
    std::string lines;
    // 500 lines of 12 bytes are 6000 bytes in the file and 5500 characters once CR LF has become
    // LF, still well beyond the buffer.
    for (int i = 0; i < 500; ++i)
        lines += "0123456789\r\n";
    WriteFile(folder + "\\lines.txt", lines);
    std::string type = "cmd /c type \"" + folder + "\\lines.txt\"";
    GuardedBuffer<4096> cut;
    EXPECT_TRUE(kelSystem::CaptureCommandOutput(type.c_str(), cut.get()));
    std::string text = cut.get();
    EXPECT_EQ(4095u, text.size());
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "0123456789\n";
    // 4095 is 372 lines of 11 characters plus 3, so the text breaks off inside a line, after
    // "012".
    EXPECT_EQ(expected.substr(0, 4095), text);
    EXPECT_TRUE(cut.GuardIntact());
    WallBuffer walled(4096);
    EXPECT_TRUE(kelSystem::CaptureCommandOutput(type.c_str(), walled.get()));
    EXPECT_EQ(text, std::string(walled.get()));
    keltest::RemoveTree(folder);

    // The longest command line, at the wall.
    WallBuffer command(4096);
    // "cmd /c echo " has 12 characters, so the 4083 letters bring the command line to 4095.
    std::string echo = "cmd /c echo " + std::string(4095 - 12, 'e');
    GuardedBuffer<4096> echoed;
    EXPECT_TRUE(kelSystem::CaptureCommandOutput(command.PutText(echo.c_str()), echoed.get()));
    EXPECT_EQ(std::string(4095 - 12, 'e') + "\n", std::string(echoed.get()));

    // The runtime starts commands through the shell COMSPEC names: one that cannot start.
    {
        char comspec[MAX_PATH] = "";
        GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
        SetEnvironmentVariableA("COMSPEC", "C:\\no\\such\\shell.exe");
        GuardedBuffer<4096> none;
        bool got = kelSystem::CaptureCommandOutput("cmd /c echo hello", none.get());
        // Put back before the results are checked. An empty comspec is taken to mean that the
        // variable was not set, and NULL removes it again.
        SetEnvironmentVariableA("COMSPEC", comspec[0] != '\0' ? comspec : NULL);
        EXPECT_FALSE(got);
        EXPECT_STREQ("", none.get());
    }
    // A command that is refused, NULL or without a terminator in 4096, leaves the output as it
    // was, whereas the failed start above emptied it.
    GuardedBuffer<4096> untouched('u');
    EXPECT_FALSE(kelSystem::CaptureCommandOutput(NULL, untouched.get()));
    WallBuffer tooLong(4096, 'x');
    EXPECT_FALSE(kelSystem::CaptureCommandOutput(tooLong.get(), untouched.get()));
    EXPECT_EQ('u', untouched.get()[0]);
}

// A window that records the keys it receives.
std::vector<UINT> keysDown;
std::vector<UINT> keysUp;
// Not reset between the rows: one key without the flag keeps it false until the check after the
// loop.
bool allExtended = true;

// A window procedure has no argument for the test's own data, so what it sees goes into the
// variables above.
LRESULT CALLBACK RecordKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP)
    {
        (message == WM_KEYDOWN ? keysDown : keysUp).push_back((UINT)wParam);
        // Bit 24 of lParam marks an extended key in both key messages.
        allExtended = allExtended && (lParam & (1 << 24)) != 0;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Pumps until count key releases have come or nothing more comes for a while.
void PumpUntil(size_t count)
{
    // The 5 seconds count from here for the whole wait. The difference of two unsigned tick counts
    // stays right when the counter wraps to 0.
    DWORD start = GetTickCount();
    while (keysUp.size() < count && GetTickCount() - start < 5000)
    {
        // Returns when input arrives or after 200 ms, so the time limit is looked at again even if
        // nothing comes.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 200, QS_ALLINPUT);
        MSG message;
        // Not translated: the key messages alone are what is looked at.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
}

TEST(kelSystemTypeText, KeysReachTheFocusedWindow)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = RecordKeys;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "kelTypeTextWindow";
    RegisterClassA(&windowClass);
    // Without WS_VISIBLE the window is created hidden.
    HWND window = CreateWindowExA(0, "kelTypeTextWindow", "keys", WS_POPUP, 0, 0, 200,
                                  100, NULL, NULL, windowClass.hInstance, NULL);
    ASSERT_TRUE(window != NULL);
    // Focus without showing: a shown window costs Wine two seconds to hide again when
    // there is no window manager.
    SetForegroundWindow(window);
    SetFocus(window);
    PumpUntil(0);

    // Capital letters and digits have virtual key codes equal to their character codes, so 'A' and
    // '9' can be written as they are.
    const struct
    {
        const char* text;
        std::vector<UINT> keys;
    } cases[] = {
        {"AZ09", {'A', 'Z', '0', '9'}},
        // Other characters give the keys of their codes: "a" is VK_NUMPAD1, " " VK_SPACE.
        {"a b", {0x61, VK_SPACE, 0x62}},
        {"", {}},
        {NULL, {}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].text == NULL ? "(null)" : cases[i].text);
        keysDown.clear();
        keysUp.clear();
        kelSystem::TypeText(cases[i].text);
        // Waiting for the releases is enough, since a key's press comes before its release.
        PumpUntil(cases[i].keys.size());
        EXPECT_EQ(cases[i].keys, keysDown);
        EXPECT_EQ(cases[i].keys, keysUp);
    }
    EXPECT_TRUE(allExtended) << "every key sent as an extended key";

    // The longest text at the wall is typed whole; one without its terminator in 4096
    // is not typed at all.
    WallBuffer longest(4096);
    keysDown.clear();
    keysUp.clear();
    kelSystem::TypeText(longest.FillText('K'));
    PumpUntil(4095);
    EXPECT_EQ(std::vector<UINT>(4095, 'K'), keysDown);
    WallBuffer unterminated(4096, 'K');
    keysDown.clear();
    keysUp.clear();
    kelSystem::TypeText(unterminated.get());
    // "Q" marks the end of the wait: keys arrive in the order they were sent, so any 'K' from the
    // refused text would stand before it in keysDown.
    kelSystem::TypeText("Q");
    PumpUntil(1);
    EXPECT_EQ(std::vector<UINT>(1, 'Q'), keysDown);
    DestroyWindow(window);
}

// Records of the Compatibility Assistant made for a test; the key goes too when the
// test made it.
class CompatibilityRecords
{
public:
    // Must be built before anything writes a record, because it notes whether the key was there
    // beforehand.
    CompatibilityRecords()
    {
        HKEY key;
        existed = RegOpenKeyExA(HKEY_CURRENT_USER, COMPATIBILITY_KEY, 0, KEY_READ, &key) ==
                  ERROR_SUCCESS;
        if (existed)
            RegCloseKey(key);
    }
    // Deleting a value that is already gone merely fails, and the result is ignored, so names that
    // the tested code removed may stay in the list.
    ~CompatibilityRecords()
    {
        for (size_t i = 0; i < names.size(); ++i)
            RegDeleteKeyValueA(HKEY_CURRENT_USER, COMPATIBILITY_KEY, names[i].c_str());
        if (!existed)
            RegDeleteKeyA(HKEY_CURRENT_USER, COMPATIBILITY_KEY);
    }
    // RegSetKeyValueA creates the key when it is missing, so no separate step is needed on a fresh
    // profile.
    void Add(const std::string& name)
    {
        names.push_back(name);
        DWORD one = 1;
        RegSetKeyValueA(HKEY_CURRENT_USER, COMPATIBILITY_KEY, name.c_str(), REG_DWORD, &one,
                        sizeof one);
    }
    // For a value that the tested code writes itself: nothing is stored now, but the destructor
    // will delete it.
    void Track(const std::string& name) { names.push_back(name); }
    // Both outputs are optional. If the value is missing, its data is reported as 0.
    static bool Has(const std::string& name, DWORD* type = NULL, DWORD* data = NULL)
    {
        DWORD value = 0, size = sizeof value, kind = 0;
        // Any type is accepted, so that the caller can check the type itself. Data longer than a
        // DWORD does not fit and counts as not found.
        bool found = RegGetValueA(HKEY_CURRENT_USER, COMPATIBILITY_KEY, name.c_str(),
                                  RRF_RT_ANY, &kind, &value, &size) == ERROR_SUCCESS;
        if (type != NULL)
            *type = kind;
        if (data != NULL)
            *data = value;
        return found;
    }

private:
    bool existed;
    std::vector<std::string> names;
};

TEST(kelSystemCompatibility, MarkThenRemove)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string program = self;
    // With no backslash in the path, npos + 1 wraps to 0 and the whole text is taken.
    std::string fileName = program.substr(program.rfind('\\') + 1);
    std::string upper = fileName;
    // The cast matters for characters above 127: a negative char is outside what toupper accepts.
    for (size_t i = 0; i < upper.size(); ++i)
        upper[i] = (char)toupper((unsigned char)upper[i]);

    CompatibilityRecords records;
    // Tracked before the call, so the record is removed even if the ASSERT below ends the test.
    records.Track(program);
    kelSystem::MarkCompatibilityHandled();
    DWORD type = 0, data = 0;
    ASSERT_TRUE(CompatibilityRecords::Has(program, &type, &data));
    EXPECT_EQ((DWORD)REG_DWORD, type);
    EXPECT_EQ(1u, data);

    std::string elsewhere = "C:\\Program Files\\Old\\" + fileName;
    std::string otherCase = "D:\\Copies\\" + upper;
    std::string unrelated = "C:\\Tools\\other.exe";
    // This path ends in the program's file name, but its last part has an "x" in front; comparing
    // only the end of the text would wrongly remove it.
    std::string sameEnding = "C:\\Tools\\x" + fileName; // not the same file name
    records.Add(elsewhere);
    records.Add(otherCase);
    records.Add(unrelated);
    records.Add(sameEnding);
    // Removal goes by file name, ignoring folder and case, so copies recorded elsewhere go as well
    // as this program's own record.
    kelSystem::RemoveCompatibilityEntries();
    EXPECT_FALSE(CompatibilityRecords::Has(program));
    EXPECT_FALSE(CompatibilityRecords::Has(elsewhere));
    EXPECT_FALSE(CompatibilityRecords::Has(otherCase));
    EXPECT_TRUE(CompatibilityRecords::Has(unrelated));
    EXPECT_TRUE(CompatibilityRecords::Has(sameEnding));
}
} // namespace
