// Works on one profile's hive in a loop, for the test of two processes at once:
//   kelProfileWorker FOLDER OWNER COUNT EVENT
// waits (at most 20 s) for the named event, so that both workers start together, then
// COUNT times reads the hive's "Owner" (which must be OWNER: another process's hive
// loaded under the same name would give the other owner or nothing), writes the
// round's number as "Turn" and reads the file's "Number" (42). The exit code counts
// the rounds that went wrong; 1000 and up for a bad start.
#include "kelReg.h"

#include <stdlib.h>
#include <string.h>

static const char keyPath[] = "Software\\KelTest\\Profiles";

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc != 5)
        return 1000;
    const char* folder = __argv[1];
    const char* owner = __argv[2];
    long count = strtol(__argv[3], NULL, 10);
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, __argv[4]);
    if (start == NULL)
        return 1001;
    DWORD wait = WaitForSingleObject(start, 20000);
    CloseHandle(start);
    if (wait != WAIT_OBJECT_0)
        return 1002;
    int wrong = 0;
    char text[KEL_TEXT_SIZE];
    for (long round = 0; round < count; ++round)
    {
        bool ownerRead = kelReg::ReadStringValueForProfile(keyPath, "Owner", text, folder);
        bool written = kelReg::SetDwordValueForProfile(keyPath, "Turn", (DWORD)round, folder);
        DWORD number = 0;
        bool numberRead = kelReg::ReadDwordValueForProfile(keyPath, "Number", &number, folder);
        if (!ownerRead || strcmp(text, owner) != 0 || !written || !numberRead || number != 42)
            ++wrong;
    }
    return wrong;
}
