#ifndef KEL_GTEST_NOTIFICATION_H
#define KEL_GTEST_NOTIFICATION_H

// The win32 thread model of MinGW has no std::mutex, which the framework's own
// Notification needs; this one stands in for it on a Windows event.
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing
{
namespace internal
{
class Notification
{
public:
    Notification() : event(CreateEventA(NULL, TRUE, FALSE, NULL)) {}
    ~Notification() { CloseHandle(event); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { SetEvent(event); }
    void WaitForNotification() { WaitForSingleObject(event, INFINITE); }

private:
    HANDLE event;
};
} // namespace internal
} // namespace testing

#endif
