// Records how it was started: its command line, its current folder, the window
// request it was given and whether it runs elevated, one per line, into the file
// that KELTEST_LAUNCH_RECORD names. When KELTEST_LAUNCH_HOLD names an event, it
// first waits (at most 20 s) until the test sets it, so a test can tell a launch
// that returned at once from one that waited.
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void Append(char* text, size_t size, const char* piece)
{
    size_t used = strlen(text);
    if (used + 1 < size)
        snprintf(text + used, size - used, "%s", piece);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char record[MAX_PATH];
    if (GetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record, sizeof record) == 0)
        return 2;
    char hold[MAX_PATH];
    if (GetEnvironmentVariableA("KELTEST_LAUNCH_HOLD", hold, sizeof hold) > 0)
    {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, hold);
        if (event != NULL)
        {
            WaitForSingleObject(event, 20000);
            CloseHandle(event);
        }
    }

    static char text[40000];
    text[0] = '\0';
    Append(text, sizeof text, GetCommandLineA());
    Append(text, sizeof text, "\n");
    char folder[MAX_PATH * 2] = "";
    GetCurrentDirectoryA(sizeof folder, folder);
    Append(text, sizeof text, folder);
    Append(text, sizeof text, "\n");
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    char line[128];
    snprintf(line, sizeof line, "flags=%lu show=%u\n", startup.dwFlags & STARTF_USESHOWWINDOW,
             startup.wShowWindow);
    Append(text, sizeof text, line);
    HANDLE token;
    TOKEN_ELEVATION elevation = {0};
    DWORD size = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    {
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
        CloseHandle(token);
    }
    snprintf(line, sizeof line, "elevated=%lu\n", elevation.TokenIsElevated);
    Append(text, sizeof text, line);

    // Written under another name and renamed, so a reader never sees half of it.
    char partial[MAX_PATH + 8];
    snprintf(partial, sizeof partial, "%s.part", record);
    HANDLE file = CreateFileA(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    WriteFile(file, text, (DWORD)strlen(text), &written, NULL);
    CloseHandle(file);
    return MoveFileExA(partial, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
