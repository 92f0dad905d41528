// A Windows service for the service-control tests. Its command line, as registered:
//   kelTestService.exe NAME MODE [WAITHINT [STEPS [STEPMS]]]
// MODE says how it starts and stops:
//   run       reports running at once; stops at once when asked.
//   progress  reports start-pending with WAITHINT and checkpoints 1..STEPS, one every
//             STEPMS milliseconds, then running.
//   stall     reports start-pending with WAITHINT and checkpoint STEPS, then no more
//             progress; ends by itself after 60 s so that no test leaves it behind.
//   fail      reports stopped with the exit code WAITHINT; with STEPS, after reporting
//             start-pending (checkpoint 1, hint 1 s) for STEPS milliseconds.
//   slowstop  runs; when asked to stop reports stop-pending with WAITHINT and
//             checkpoints 1..STEPS, one every STEPMS milliseconds, then stopped.
// Every mode accepts the stop control at any time, so a test's clean-up can stop it;
// all but slowstop report stopped from the stop request itself.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

namespace
{
char serviceName[256] = "kelTestService";
char mode[32] = "run";
DWORD waitHint = 0;
DWORD steps = 0;
DWORD stepMs = 0;

SERVICE_STATUS_HANDLE statusHandle = NULL;
HANDLE stopEvent = NULL;

void Report(DWORD state, DWORD checkPoint, DWORD hint, DWORD exitCode)
{
    SERVICE_STATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP;
    status.dwWin32ExitCode = exitCode;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = hint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN)
    {
        // The stop request's own answer already tells how the stop goes on.
        if (strcmp(mode, "slowstop") == 0)
            Report(SERVICE_STOP_PENDING, 1, waitHint, 0);
        else
            Report(SERVICE_STOPPED, 0, 0, 0);
        SetEvent(stopEvent);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// Sleeps ms milliseconds; true when a stop came in meanwhile.
bool StopWithin(DWORD ms) { return WaitForSingleObject(stopEvent, ms) == WAIT_OBJECT_0; }

void WINAPI ServiceMain(DWORD, char**)
{
    statusHandle = RegisterServiceCtrlHandlerExA(serviceName, Handler, NULL);
    if (statusHandle == NULL)
        return;
    if (strcmp(mode, "fail") == 0)
    {
        if (steps > 0)
        {
            Report(SERVICE_START_PENDING, 1, 1000, 0);
            Sleep(steps);
        }
        Report(SERVICE_STOPPED, 0, 0, waitHint);
        return;
    }
    bool stopped = false;
    if (strcmp(mode, "progress") == 0)
    {
        for (DWORD checkPoint = 1; checkPoint <= steps && !stopped; ++checkPoint)
        {
            Report(SERVICE_START_PENDING, checkPoint, waitHint, 0);
            stopped = StopWithin(stepMs);
        }
    }
    else if (strcmp(mode, "stall") == 0)
    {
        Report(SERVICE_START_PENDING, steps, waitHint, 0);
        if (!StopWithin(60000))
            Report(SERVICE_STOPPED, 0, 0, 0);
        return;
    }
    if (stopped)
        return;
    Report(SERVICE_RUNNING, 0, 0, 0);
    WaitForSingleObject(stopEvent, INFINITE);
    if (strcmp(mode, "slowstop") == 0)
    {
        for (DWORD checkPoint = 2; checkPoint <= steps; ++checkPoint)
        {
            Sleep(stepMs);
            Report(SERVICE_STOP_PENDING, checkPoint, waitHint, 0);
        }
        Sleep(stepMs);
        Report(SERVICE_STOPPED, 0, 0, 0);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        lstrcpynA(serviceName, argv[1], sizeof serviceName);
    if (argc > 2)
        lstrcpynA(mode, argv[2], sizeof mode);
    if (argc > 3)
        waitHint = strtoul(argv[3], NULL, 10);
    if (argc > 4)
        steps = strtoul(argv[4], NULL, 10);
    if (argc > 5)
        stepMs = strtoul(argv[5], NULL, 10);
    stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    SERVICE_TABLE_ENTRYA table[] = {{serviceName, ServiceMain}, {NULL, NULL}};
    BOOL dispatched = StartServiceCtrlDispatcherA(table);
    CloseHandle(stopEvent);
    return dispatched ? 0 : 1;
}
