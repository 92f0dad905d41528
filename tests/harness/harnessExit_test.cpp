// The harness's own end: a test program whose last act, once its tests are over, starts
// threads, and one that faults after its tests have passed. tests/harness/exit-checks
// runs both through the wrappers and reads what this program writes:
//   "[ STARTED  ] N"   threads started just before the harness's wait at exit
//   "[ ATTACHED ] id"  a thread reached its attach (written by the loader's callback)
// With KELTEST_FAULT_AT_EXIT=1 the program starts the same threads and writes to
// address 0 once the framework has given its verdict, so that the wrappers must report
// a program that faults after it, with the fault's own code.
#include "kelTest.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// Written with WriteFile rather than stdio: the loader calls this under its lock, and
// the lines must be out before the process ends, whatever stdio still buffers.
void WriteLine(const char* text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out != NULL && out != INVALID_HANDLE_VALUE)
        WriteFile(out, text, (DWORD)strlen(text), &written, NULL);
}

void NTAPI ReportAttach(PVOID, DWORD reason, PVOID)
{
    if (reason != DLL_THREAD_ATTACH)
        return;
    char line[64];
    snprintf(line, sizeof line, "[ ATTACHED ] %lu\n", (unsigned long)GetCurrentThreadId());
    WriteLine(line);
}

DWORD WINAPI Park(void*)
{
    Sleep(INFINITE);
    return 0;
}

// The last thing before the harness's wait at exit: the handlers of atexit run in the
// reverse order of their registration, and the harness registers its own before main.
void StartThreadsLast()
{
    enum { THREADS = 32 };
    int started = 0;
    for (int i = 0; i < THREADS; ++i)
    {
        HANDLE thread = CreateThread(NULL, 0, Park, NULL, 0, NULL);
        if (thread != NULL)
        {
            ++started;
            CloseHandle(thread);
        }
    }
    char line[64];
    snprintf(line, sizeof line, "[ STARTED  ] %d\n", started);
    WriteLine(line);
}
} // namespace

// Ahead of the harness's own callback (.CRT$XLK), which lets the program end once every
// thread has passed it: a thread's line is written before it counts as arrived.
extern "C" __attribute__((section(".CRT$XLE"), used))
const PIMAGE_TLS_CALLBACK harnessExitAttach = ReportAttach;

// The framework's watcher for this thread starts with the SCOPED_TRACE, a moment before
// the program ends, and 32 more threads start once the tests are over.
TEST(HarnessExit, ThreadsStartedAtTheEndReachTheirAttachFirst)
{
    SCOPED_TRACE("threads started at the end");
    ASSERT_EQ(0, atexit(StartThreadsLast));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    const char* fault = getenv("KELTEST_FAULT_AT_EXIT");
    if (fault != NULL && strcmp(fault, "1") == 0)
    {
        fflush(stdout);
        StartThreadsLast();
        volatile int* volatile nowhere = NULL;
        *nowhere = 1;
    }
    return result;
}
