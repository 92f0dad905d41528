// Opens a titled top-level window with one child control, which holds a grandchild
// control, for the window searches:
//   kelWindowOwner TITLE EVENT
// sets the named event once the windows stand and runs until it is ended.
#include <windows.h>

static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (__argc != 3)
        return 2;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "KelTestWindowOwner";
    if (RegisterClassA(&windowClass) == 0)
        return 3;
    HWND top = CreateWindowExA(0, windowClass.lpszClassName, __argv[1], WS_OVERLAPPEDWINDOW,
                               10, 10, 400, 200, NULL, NULL, instance, NULL);
    HWND child = CreateWindowExA(0, "STATIC", "Child Control Text", WS_CHILD | WS_VISIBLE, 5, 5,
                                 380, 150, top, NULL, instance, NULL);
    HWND grandchild = CreateWindowExA(0, "STATIC", "Grandchild Control Text",
                                      WS_CHILD | WS_VISIBLE, 5, 5, 300, 40, child, NULL,
                                      instance, NULL);
    if (top == NULL || child == NULL || grandchild == NULL)
        return 4;
    ShowWindow(top, SW_SHOWNORMAL);
    UpdateWindow(top);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, __argv[2]);
    if (ready == NULL)
        return 5;
    SetEvent(ready);
    CloseHandle(ready);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
