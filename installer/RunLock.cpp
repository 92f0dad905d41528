#include "RunLock.h"

#define RUN_MUTEX "Global\\KelmorraVorlixSetup"
// Windows Installer holds this while it carries out an installation.
#define INSTALLER_MUTEX "Global\\_MSIExecute"

// Waits up to milliseconds for the mutex; an abandoned one (its holder ended without
// letting it go) is taken as free.
static bool Taken(HANDLE mutex, DWORD milliseconds)
{
    DWORD waited = WaitForSingleObject(mutex, milliseconds);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

// Whether Windows Installer is free within milliseconds: its mutex is missing, or could
// be taken (and is let go at once, so that Windows Installer can take it).
static bool InstallerFree(DWORD milliseconds)
{
    HANDLE installer = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, INSTALLER_MUTEX);
    if (installer == NULL)
        return true;
    bool free = Taken(installer, milliseconds);
    if (free)
        ReleaseMutex(installer);
    CloseHandle(installer);
    return free;
}

RunLock::RunLock() : mutex(NULL), busy(false)
{
    DWORD start = GetTickCount();
    mutex = CreateMutexA(NULL, FALSE, RUN_MUTEX);
    // Made by a run of another account, whose default access list leaves us less.
    if (mutex == NULL && GetLastError() == ERROR_ACCESS_DENIED)
        mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, RUN_MUTEX);
    // Where no such object can be had at all, the run goes on as runs always did.
    if (mutex != NULL && !Taken(mutex, RUN_LOCK_WAIT_MS))
    {
        CloseHandle(mutex);
        mutex = NULL;
        busy = true;
        return;
    }
    DWORD spent = GetTickCount() - start;
    busy = !InstallerFree(spent < RUN_LOCK_WAIT_MS ? RUN_LOCK_WAIT_MS - spent : 0);
}

RunLock::~RunLock()
{
    if (mutex == NULL)
        return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
