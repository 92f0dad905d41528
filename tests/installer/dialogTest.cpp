/*
 * Finds the visible top-level windows of another process by polling, reads what they show through
 * window calls and screen pixels, and answers its message boxes. Drive runs the loop: a dialog
 * goes through ReadBox, a screenshot and one posted click, while a top-level Static window goes to
 * FollowInstallerWindow, which adds to the same Run on each pass. Icons and screenshots come from
 * CaptureScreen, which copies what the screen shows, so a window has to be painted and uncovered
 * by then. A global test environment sets a Wine option before the tests and takes it back
 * afterwards.
 */
#include "dialogTest.h"

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>

namespace dialogtest
{
static std::string ClassOf(HWND window)
{
    // Starts empty so that a window that has gone yields "", which matches none of the class names
    // compared here.
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

static std::string TextOf(HWND window)
{
    // A text longer than 8191 bytes is cut to fit; a failed read leaves the empty string.
    char text[8192] = "";
    // A window of another process gives its stored text without a message, so a
    // program that does not serve its messages cannot block the test.
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Passed through the LPARAM of both callbacks. Only CollectTopLevel looks at processId;
// CollectChildren takes whatever it is given.
struct WindowList
{
    DWORD processId;
    std::vector<HWND> windows;
};

static BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context)
{
    WindowList* list = (WindowList*)context;
    // Stays 0 when the window vanished during the enumeration, so a dead handle does not match the
    // program's identifier.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == list->processId && IsWindowVisible(window))
        list->windows.push_back(window);
    // TRUE asks for the next window; FALSE would end the enumeration here.
    return TRUE;
}

static BOOL CALLBACK CollectChildren(HWND window, LPARAM context)
{
    ((WindowList*)context)->windows.push_back(window);
    return TRUE;
}

static std::vector<HWND> Children(HWND parent)
{
    WindowList list = {0, std::vector<HWND>()};
    // The enumeration descends into children of children, so the result is not limited to direct
    // children.
    EnumChildWindows(parent, CollectChildren, (LPARAM)&list);
    return list.windows;
}

// The pixels of a screen area, top-down rows of BGR bytes without padding.
// A top-down 32-bit bitmap of width by height that the caller selects and deletes.
static HBITMAP MakeBitmap(HDC memory, int width, int height, void** bits)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, which is the order that ToRgb and
    // WriteBitmap count rows in.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel a row needs no padding, so ToRgb can walk the whole bitmap as one run.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(memory, &info, DIB_RGB_COLORS, bits, NULL, 0);
}

// The bitmap's pixels as blue-green-red triples, the order the .bmp files keep.
static std::vector<unsigned char> ToRgb(const unsigned char* bits, int width, int height)
{
    std::vector<unsigned char> pixels((size_t)width * height * 3);
    // The fourth byte of each pixel is dropped: pixel 5 is read from bytes 20 to 22 and lands in
    // bytes 15 to 17.
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c)
            pixels[(size_t)i * 3 + c] = bits[i * 4 + c];
    return pixels;
}

// Gives an empty vector when the area has no extent or no bitmap could be made; callers test for
// that before they use the pixels.
static std::vector<unsigned char> CaptureScreen(const RECT& area)
{
    int width = area.right - area.left, height = area.bottom - area.top;
    std::vector<unsigned char> pixels;
    if (width <= 0 || height <= 0)
        return pixels;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = NULL;
    HBITMAP bitmap = MakeBitmap(memory, width, height, &bits);
    if (bitmap != NULL)
    {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        // GDI may hold drawing calls back in a batch. Reading the bitmap's memory directly is only
        // valid once they have been carried out.
        GdiFlush();
        pixels = ToRgb((const unsigned char*)bits, width, height);
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// An icon drawn here on the background the box shows, to compare with the box's.
static std::vector<unsigned char> RenderIcon(HICON icon, int width, int height,
                                             const unsigned char* background)
{
    std::vector<unsigned char> pixels;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = NULL;
    HBITMAP bitmap = MakeBitmap(memory, width, height, &bits);
    if (bitmap != NULL)
    {
        HGDIOBJ old = SelectObject(memory, bitmap);
        unsigned char* target = (unsigned char*)bits;
        // Filling every pixel first matters because the icon's transparent parts leave the target
        // as it was.
        for (int i = 0; i < width * height; ++i)
        {
            target[i * 4] = background[0];
            target[i * 4 + 1] = background[1];
            target[i * 4 + 2] = background[2];
            target[i * 4 + 3] = 0;
        }
        // Zero sizes with DI_DEFAULTSIZE draw at the system icon size, and whatever exceeds the
        // bitmap is clipped.
        DrawIconEx(memory, 0, 0, icon, 0, 0, 0, NULL, DI_NORMAL | DI_DEFAULTSIZE);
        GdiFlush();
        pixels = ToRgb(target, width, height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// Which system icon the box's icon control shows, by its pixels: the handle itself
// belongs to the other process.
static std::string IdentifyIcon(HWND box)
{
    std::vector<HWND> children = Children(box);
    HWND iconControl = NULL;
    // The static control's type is a number within the style, not a separate bit, so it is masked
    // out and compared whole. If several controls match, the last one counts.
    for (size_t i = 0; i < children.size(); ++i)
        if (ClassOf(children[i]) == "Static" && IsWindowVisible(children[i]) &&
            (GetWindowLongA(children[i], GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            iconControl = children[i];
    if (iconControl == NULL)
        return "none";
    RECT area;
    GetWindowRect(iconControl, &area);
    // RenderIcon draws at the system icon size, so a larger control is cut down to that from its
    // top-left corner; otherwise its margin would enter the comparison.
    int width = std::min<LONG>(area.right - area.left, GetSystemMetrics(SM_CXICON));
    int height = std::min<LONG>(area.bottom - area.top, GetSystemMetrics(SM_CYICON));
    area.right = area.left + width;
    area.bottom = area.top + height;
    std::vector<unsigned char> shown = CaptureScreen(area);
    if (shown.empty())
        return "unknown";
    struct Candidate
    {
        const char* name;
        LPCSTR id;
    };
    const Candidate candidates[] = {{"error", IDI_HAND},
                                    {"question", IDI_QUESTION},
                                    {"warning", IDI_EXCLAMATION},
                                    {"information", IDI_ASTERISK}};
    std::string best = "unknown";
    // Starts as if all bytes differed, so a candidate has to do better than that to be named. For
    // a 32 by 32 icon there are 3072 bytes: 307 differing bytes still pass the final test (3070 <
    // 3072), 308 do not.
    size_t bestDifferent = shown.size();
    for (size_t c = 0; c < sizeof candidates / sizeof candidates[0]; ++c)
    {
        // The first three captured bytes, the top-left pixel, serve as the background colour. This
        // relies on the icon leaving that corner transparent.
        std::vector<unsigned char> drawn =
            RenderIcon(LoadIconA(NULL, candidates[c].id), width, height, &shown[0]);
        // RenderIcon returns nothing when its bitmap could not be made, and the loop below indexes
        // both vectors alike.
        if (drawn.size() != shown.size())
            continue;
        size_t different = 0;
        // Each colour byte is compared by itself, and a distance of up to 8 counts as equal.
        for (size_t i = 0; i < shown.size(); ++i)
            if (abs((int)shown[i] - (int)drawn[i]) > 8)
                ++different;
        if (different < bestDifferent)
        {
            bestDifferent = different;
            best = candidates[c].name;
        }
    }
    // A close match only: a tenth of the bytes may differ (edges drawn with blending).
    return bestDifferent * 10 < shown.size() ? best : "unknown";
}

// Takes a snapshot of a box that must still be open and already painted, since the icon is read
// from the screen.
static Box ReadBox(HWND box)
{
    Box contents;
    contents.title = TextOf(box);
    contents.topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    contents.owned = GetWindow(box, GW_OWNER) != NULL;
    std::vector<HWND> children = Children(box);
    // The box's text is the last visible, non-empty Static that is not an icon; buttons are known
    // by their control identifiers, not their captions.
    for (size_t i = 0; i < children.size(); ++i)
    {
        if (!IsWindowVisible(children[i]))
            continue;
        std::string className = ClassOf(children[i]);
        LONG style = GetWindowLongA(children[i], GWL_STYLE);
        if (className == "Button")
            contents.buttons.push_back(GetDlgCtrlID(children[i]));
        else if (className == "Static" && (style & SS_TYPEMASK) != SS_ICON &&
                 !TextOf(children[i]).empty())
            contents.text = TextOf(children[i]);
    }
    // Enumeration follows the window order, so sorting lets a case compare against a fixed list.
    std::sort(contents.buttons.begin(), contents.buttons.end());
    contents.icon = IdentifyIcon(box);
    return contents;
}

static void WriteBitmap(const std::string& path, const std::vector<unsigned char>& pixels,
                        int width, int height)
{
    // Rows in a .bmp file are padded to a multiple of four bytes: a width of 5 needs 15 bytes and
    // takes 16, a width of 4 takes exactly 12.
    int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = (DWORD)stride * height;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    FILE* out = fopen(path.c_str(), "wb");
    if (out == NULL)
        return;
    fwrite(&file, sizeof file, 1, out);
    fwrite(&header, sizeof header, 1, out);
    // One row buffer serves all rows. Only its first width * 3 bytes are overwritten, so the
    // padding at its end stays zero.
    std::vector<unsigned char> row((size_t)stride, 0);
    for (int y = 0; y < height; ++y)
    {
        std::copy(pixels.begin() + (size_t)y * width * 3, pixels.begin() + (size_t)(y + 1) * width * 3,
                  row.begin());
        fwrite(&row[0], 1, row.size(), out);
    }
    fclose(out);
}

// Gives false when the window is gone or has no area to capture. The same rectangle sizes both the
// capture and the file, so a window that moves in between cannot upset the row arithmetic.
bool SaveScreenshot(HWND window, const std::string& name)
{
    RECT area;
    if (!GetWindowRect(window, &area))
        return false;
    std::vector<unsigned char> pixels = CaptureScreen(area);
    if (pixels.empty())
        return false;
    WriteBitmap(keltest::ArtifactDir() + "\\" + name + ".bmp", pixels, area.right - area.left,
                area.bottom - area.top);
    return true;
}

static bool HasButton(const Box& box, int id)
{
    return std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end();
}

// Called on every pass of Drive with the same record, so it has to add to what earlier passes
// found. Each window may disappear between any two calls here.
static void FollowInstallerWindow(HWND window, InstallerWindow& seen, const std::string& shotPrefix)
{
    // Title, class, style and place are taken at the first sighting only; later changes to them
    // are not recorded.
    if (!seen.seen)
    {
        seen.seen = true;
        seen.title = TextOf(window);
        seen.className = ClassOf(window);
        seen.style = GetWindowLongA(window, GWL_STYLE);
        GetWindowRect(window, &seen.rect);
    }
    std::vector<HWND> children = Children(window);
    // Counts hidden and nested children too, because it is taken before the visibility check
    // below.
    seen.mostChildren = std::max(seen.mostChildren, (int)children.size());
    for (size_t i = 0; i < children.size(); ++i)
    {
        if (!IsWindowVisible(children[i]))
            continue;
        std::string text = TextOf(children[i]);
        // The installer never shows an empty status: an empty read is a window going
        // away with the program.
        if (text.empty() || !IsWindow(children[i]))
            continue;
        // Only the latest entry is compared: a status that stays is kept once, while A, B, A gives
        // three entries.
        if (!seen.statuses.empty() && seen.statuses.back() == text)
            continue;
        seen.statuses.push_back(text);
        // The status window's place in its parent's client area; read only while both
        // windows exist, since the program may end at any moment.
        RECT rect;
        // The client area's corner converted to screen coordinates, so that it can be compared
        // with the child's window rectangle.
        POINT origin = {0, 0};
        LONG style = GetWindowLongA(children[i], GWL_STYLE);
        std::string className = ClassOf(children[i]);
        if (GetWindowRect(children[i], &rect) && ClientToScreen(window, &origin) &&
            IsWindow(children[i]) && IsWindow(window))
        {
            if (className != "Static" || rect.left != origin.x || rect.top != origin.y ||
                rect.right - rect.left != 600 || rect.bottom - rect.top != 75 ||
                (style & WS_CHILD) == 0)
            {
                // Not set back to true by a later status in its proper place; the details gather
                // in statusPlaces for the failure message.
                seen.statusCoversClient = false;
                char found[256];
                snprintf(found, sizeof found,
                         "%s style %#lx at %ld,%ld size %ld by %ld, client origin %ld,%ld; ",
                         className.c_str(), (unsigned long)style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, origin.x, origin.y);
                seen.statusPlaces += found;
            }
        }
        // The installer paints each status once, right after showing it.
        Sleep(50);
        char name[64];
        // The text has already been added, so the first picture ends in "-status-1".
        snprintf(name, sizeof name, "-status-%u", (unsigned)seen.statuses.size());
        SaveScreenshot(window, shotPrefix + name);
        // A status that changed while the screen was taken would be kept under the wrong
        // name: such a picture goes.
        if (!IsWindow(children[i]) || TextOf(children[i]) != text)
            keltest::RemoveFile(keltest::ArtifactDir() + "\\" + shotPrefix + name + ".bmp");
    }
}

Run Drive(installertest::RunningProgram& program, const std::vector<int>& answers,
          const std::string& shotPrefix)
{
    Run run;
    run.window.seen = false;
    run.window.style = 0;
    run.window.rect = RECT();
    run.window.mostChildren = 0;
    run.window.statusCoversClient = true;
    run.exitCode = 0xFFFFFFFF;
    // A box can stay open for some passes after its click was posted; remembering its handle
    // prevents a second reading and answer.
    std::vector<HWND> answered;
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32.
    while (!program.Ended() && GetTickCount() - start < installertest::RUN_TIMEOUT_MS)
    {
        WindowList list = {program.Id(), std::vector<HWND>()};
        EnumWindows(CollectTopLevel, (LPARAM)&list);
        for (size_t i = 0; i < list.windows.size(); ++i)
        {
            HWND window = list.windows[i];
            // A window that closed since the enumeration has an empty class name here and falls
            // through both branches.
            std::string className = ClassOf(window);
            if (className == "#32770")
            {
                if (std::find(answered.begin(), answered.end(), window) != answered.end())
                    continue;
                // Let the box finish painting, then read it as it stands.
                DWORD_PTR ignored;
                // WM_NULL does nothing in the box, but its return shows that the box's thread is
                // handling messages. A hung program costs at most five seconds.
                SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
                Sleep(100);
                Box box = ReadBox(window);
                run.boxes.push_back(box);
                char name[64];
                snprintf(name, sizeof name, "-box-%u", (unsigned)run.boxes.size());
                SaveScreenshot(window, shotPrefix + name);
                // The box is already in the list, hence the minus one: the first box takes
                // answers[0].
                size_t index = run.boxes.size() - 1;
                int answer = index < answers.size() ? answers[index]
                                                    : (HasButton(box, IDOK) ? IDOK : IDNO);
                HWND button = GetDlgItem(window, answer);
                answered.push_back(window);
                // Posting does not wait for the box to act on the click, so the loop is free to
                // meet another box that the click brings up.
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), (LPARAM)button);
            }
            else if (className == "Static")
            {
                FollowInstallerWindow(window, run.window, shotPrefix);
            }
        }
        Sleep(5);
    }
    // Returns at once if the program has ended. After a timeout it grants ten more seconds, then
    // yields 0xFFFFFFFF.
    run.exitCode = program.Wait(10000);
    return run;
}

// Wine's title bars are drawn by the window manager, which the prefix's display
// lacks; Wine draws them itself when told that windows are not decorated. The
// screenshots then show each box and window with its title.
class WineDrawsTitleBars : public ::testing::Environment
{
public:
    // A value the user already has is left alone. The size of 2 counts the letter and its
    // terminating null.
    void SetUp() override
    {
        hadValue = installertest::ReadValue(HKEY_CURRENT_USER, driverKey, "Decorated").found;
        if (!hadValue)
            RegSetKeyValueA(HKEY_CURRENT_USER, driverKey, "Decorated", REG_SZ, "N", 2);
    }
    void TearDown() override
    {
        if (!hadValue)
            RegDeleteKeyValueA(HKEY_CURRENT_USER, driverKey, "Decorated");
    }

private:
    static const char driverKey[];
    // Carries SetUp's finding to TearDown, so that only a value written here is deleted.
    bool hadValue = false;
};
const char WineDrawsTitleBars::driverKey[] = "Software\\Wine\\X11 Driver";
::testing::Environment* const titleBars =
    ::testing::AddGlobalTestEnvironment(new WineDrawsTitleBars);
} // namespace dialogtest
