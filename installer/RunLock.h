#ifndef RUN_LOCK_H
#define RUN_LOCK_H

#include <windows.h>

// One installer run at a time on the computer, in any session: the run holds the named
// mutex "Global\KelmorraVorlixSetup" from its start to its end. A run that finds it held
// waits a bounded time (RUN_LOCK_WAIT_MS); then also for Windows Installer, while another
// product's installation holds its "Global\_MSIExecute" mutex. Busy() tells a run that
// must give up: the other installation did not end within the wait.
class RunLock
{
public:
    enum { RUN_LOCK_WAIT_MS = 30000 };
    RunLock();
    ~RunLock();
    bool Busy() const { return busy; }

private:
    RunLock(const RunLock&);
    RunLock& operator=(const RunLock&);
    HANDLE mutex;
    bool busy;
};

#endif
