// Runs only in a prefix of its own: it restarts that prefix.
#include "kelTest.h"

#include "kelSystem.h"

#include <stdio.h>

#include <string>

namespace
{
bool ShutdownPrivilegeEnabled()
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    LUID shutdown;
    PRIVILEGE_SET wanted = {};
    BOOL enabled = FALSE;
    if (LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &shutdown))
    {
        wanted.PrivilegeCount = 1;
        wanted.Control = PRIVILEGE_SET_ALL_NECESSARY;
        wanted.Privilege[0].Luid = shutdown;
        PrivilegeCheck(token, &wanted, &enabled);
    }
    CloseHandle(token);
    return enabled != FALSE;
}
} // namespace

TEST(RestartComputer, RestartsWindowsWhichCarriesOutPendingRenames)
{
    char windows[MAX_PATH];
    ASSERT_NE(0u, GetWindowsDirectoryA(windows, sizeof windows));
    // Under the Windows folder, so it outlives whatever the restart clears.
    std::string pending = std::string(windows) + "\\Temp\\kelRestartPending.txt";
    std::string renamed = std::string(windows) + "\\Temp\\kelRestartDone.txt";
    keltest::RemoveFile(renamed);
    CreateDirectoryA((std::string(windows) + "\\Temp").c_str(), NULL);
    HANDLE file = CreateFileA(pending.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    ASSERT_TRUE(MoveFileExA(pending.c_str(), renamed.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_FALSE(keltest::FileExists(renamed));

    kelSystem::RestartComputer();
    // The privilege it needed stays enabled.
    EXPECT_TRUE(ShutdownPrivilegeEnabled());

    // ExitWindowsEx only starts the restart; it comes in its own time.
    DWORD start = GetTickCount();
    while (!keltest::FileExists(renamed) && GetTickCount() - start < 90000)
        Sleep(100);
    EXPECT_TRUE(keltest::FileExists(renamed));
    EXPECT_FALSE(keltest::FileExists(pending));
    printf("pending rename carried out %lu ms after the restart request\n",
           GetTickCount() - start);
    keltest::RemoveFile(renamed);
}
