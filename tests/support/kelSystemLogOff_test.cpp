// Runs only in a prefix of its own: the forced log-off ends every program in it,
// this one included. ctest passes it on the line printed before the log-off when
// no failure was printed, whatever its exit code (it has none of its own to give).
#include "kelTest.h"

#include "kelSystem.h"

#include <stdio.h>

TEST(ForceLogOff, IsAcceptedAndEndsThisProgram)
{
    BOOL accepted = kelSystem::ForceLogOff();
    ASSERT_NE(FALSE, accepted);
    printf("kelSystem::ForceLogOff accepted; waiting to be ended\n");
    fflush(stdout);
    // A log-off that forces programs to close never lets this one reach the failure.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000)
        Sleep(100);
    FAIL() << "still running 60 s after a forced log-off";
}
