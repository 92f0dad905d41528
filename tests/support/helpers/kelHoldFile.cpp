// kelHoldFile MODE EVENT PATH: opens the existing file PATH and holds it until ended.
// MODE "none" opens it for reading and writing without sharing; "write" opens it for
// writing and shares reading and writing, as a program writing a log does. The named
// event EVENT is set once the file is held. Ends with 1 when the file cannot be opened.
#include <windows.h>

#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    char line[1024];
    lstrcpynA(line, commandLine, sizeof line);
    char* eventName = strchr(line, ' ');
    if (eventName == NULL)
        return 2;
    *eventName++ = '\0';
    char* path = strchr(eventName, ' ');
    if (path == NULL)
        return 2;
    *path++ = '\0';
    bool shared = strcmp(line, "write") == 0;
    HANDLE file = CreateFileA(path, shared ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE,
                              shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (ready != NULL)
    {
        SetEvent(ready);
        CloseHandle(ready);
    }
    Sleep(INFINITE);
    CloseHandle(file);
    return 0;
}
