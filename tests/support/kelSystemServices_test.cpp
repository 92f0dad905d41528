#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <stdio.h>
#include <string.h>

#include <string>

using keltest::GuardedBuffer;
using keltest::HelperPath;
using keltest::WallBuffer;

namespace
{
// A name no other test program of the prefix uses, since a deleted service may linger.
std::string UniqueServiceName()
{
    static int count = 0;
    char name[64];
    snprintf(name, sizeof name, "kelTestSvc%lu_%d", GetCurrentProcessId(), ++count);
    return name;
}

DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

// The test service program registered for one test, in the given mode (see the
// program), and stopped and deleted afterwards, whatever the test did.
class TestService
{
public:
    explicit TestService(const std::string& modeArguments, DWORD startType = SERVICE_DEMAND_START,
                         const char* program = "kelTestService.exe")
        : serviceName(UniqueServiceName())
    {
        std::string path = "\"" + HelperPath(program) + "\" " + serviceName + " " + modeArguments;
        SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = NULL;
        if (manager != NULL)
            service = CreateServiceA(manager, serviceName.c_str(), serviceName.c_str(),
                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, startType,
                                     SERVICE_ERROR_NORMAL, path.c_str(), NULL, NULL, NULL, NULL,
                                     NULL);
        createError = service == NULL ? GetLastError() : 0;
        if (service != NULL)
            CloseServiceHandle(service);
        if (manager != NULL)
            CloseServiceHandle(manager);
    }

    // Stops the service (its program ends when it has stopped; one that does not is
    // ended) and deletes it.
    ~TestService()
    {
        SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
        if (manager == NULL)
            return;
        SC_HANDLE service = OpenServiceA(manager, serviceName.c_str(), SERVICE_ALL_ACCESS);
        if (service != NULL)
        {
            SERVICE_STATUS_PROCESS status = {};
            DWORD needed = 0;
            HANDLE process = NULL;
            if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&status,
                                     sizeof status, &needed) &&
                status.dwProcessId != 0)
                process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, status.dwProcessId);
            SERVICE_STATUS ignored;
            ControlService(service, SERVICE_CONTROL_STOP, &ignored);
            if (process != NULL)
            {
                if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0)
                {
                    TerminateProcess(process, 1);
                    WaitForSingleObject(process, 5000);
                }
                CloseHandle(process);
            }
            DeleteService(service);
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
    }

    bool Created() const { return createError == 0; }
    DWORD CreateError() const { return createError; }
    const char* name() const { return serviceName.c_str(); }

    // The state as the service control manager reports it, 0 when it cannot tell.
    DWORD State() const
    {
        SERVICE_STATUS status = {};
        SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
        SC_HANDLE service =
            manager != NULL ? OpenServiceA(manager, serviceName.c_str(), SERVICE_QUERY_STATUS)
                            : NULL;
        if (service != NULL)
        {
            QueryServiceStatus(service, &status);
            CloseServiceHandle(service);
        }
        if (manager != NULL)
            CloseServiceHandle(manager);
        return status.dwCurrentState;
    }

    // Starts it through Windows itself, for tests that need it running beforehand.
    bool StartDirectly() const
    {
        SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
        SC_HANDLE service =
            manager != NULL ? OpenServiceA(manager, serviceName.c_str(), SERVICE_START) : NULL;
        bool started = service != NULL && StartServiceA(service, 0, NULL);
        // Windows may answer before the service reports running (Wine does not).
        for (int i = 0; started && i < 250 && State() != SERVICE_RUNNING; ++i)
            Sleep(20);
        if (service != NULL)
            CloseServiceHandle(service);
        if (manager != NULL)
            CloseServiceHandle(manager);
        return started;
    }

private:
    TestService(const TestService&);
    TestService& operator=(const TestService&);
    std::string serviceName;
    DWORD createError;
};

#define ASSERT_CREATED(service) \
    ASSERT_TRUE((service).Created()) << "CreateServiceA failed with " << (service).CreateError()

const char missingName[] = "kelNoSuchService";

std::string SystemText(DWORD code)
{
    char text[KEL_ERROR_SIZE];
    kelStrings::ErrorCodeText(text, code);
    return text;
}

TEST(ServiceQueries, ExistsAndRunningFollowTheService)
{
    TestService service("run");
    ASSERT_CREATED(service);
    EXPECT_TRUE(kelSystem::ServiceExists(NULL, service.name()));
    EXPECT_FALSE(kelSystem::IsServiceRunning(NULL, service.name()));
    ASSERT_TRUE(service.StartDirectly());
    EXPECT_TRUE(kelSystem::IsServiceRunning(NULL, service.name()));
    // This computer by its own name is this computer.
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &size));
    EXPECT_TRUE(kelSystem::ServiceExists(computer, service.name()));
    EXPECT_TRUE(kelSystem::IsServiceRunning(computer, service.name()));

    EXPECT_FALSE(kelSystem::ServiceExists(NULL, missingName));
    EXPECT_FALSE(kelSystem::IsServiceRunning(NULL, missingName));
    EXPECT_FALSE(kelSystem::ServiceExists(NULL, NULL));
    EXPECT_FALSE(kelSystem::IsServiceRunning(NULL, ""));
}

// Each operation connects afresh. A prefix served by two managers (as a first boot
// leaves it, until the harness restarts the server) answers in turn from two lists.
TEST(ServiceQueries, EveryConnectionSeesARegisteredService)
{
    TestService service("run");
    ASSERT_CREATED(service);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(kelSystem::ServiceExists(NULL, service.name()))
            << "connection " << i << ": a second service manager serves this prefix";
}

TEST(ServiceQueries, AnUnknownMachineIsNotReached)
{
    const char unknown[] = "\\\\kel-no-such-host";
    SC_HANDLE manager = OpenSCManagerA(unknown, NULL, SC_MANAGER_CONNECT);
    if (manager != NULL)
    {
        CloseServiceHandle(manager);
        GTEST_SKIP() << "Wine's OpenSCManagerA ignores the machine name and opens this "
                        "computer's manager for " << unknown;
    }
    TestService service("run");
    ASSERT_CREATED(service);
    EXPECT_FALSE(kelSystem::ServiceExists(unknown, service.name()));
    EXPECT_FALSE(kelSystem::IsServiceRunning(unknown, service.name()));
}

TEST(ServiceStartType, EachStartTypeAWin32ServiceTakesIsSetAndRead)
{
    TestService service("run");
    ASSERT_CREATED(service);
    EXPECT_EQ(SERVICE_DEMAND_START, kelSystem::GetServiceStartType(service.name()));
    const DWORD types[] = {SERVICE_AUTO_START, SERVICE_DISABLED, SERVICE_DEMAND_START};
    for (DWORD type : types)
    {
        EXPECT_TRUE(kelSystem::SetServiceStartType(service.name(), type)) << type;
        EXPECT_EQ((int)type, kelSystem::GetServiceStartType(service.name())) << type;
    }
    // Boot and system start are for drivers, and no start type lies beyond disabled.
    const DWORD refused[] = {SERVICE_BOOT_START, SERVICE_SYSTEM_START, 5};
    for (DWORD type : refused)
    {
        EXPECT_FALSE(kelSystem::SetServiceStartType(service.name(), type)) << type;
        EXPECT_EQ(SERVICE_DEMAND_START, kelSystem::GetServiceStartType(service.name())) << type;
    }
}

TEST(ServiceStartType, MissingOrRefusedNamesGiveNoStartType)
{
    EXPECT_EQ(-1, kelSystem::GetServiceStartType(missingName));
    EXPECT_FALSE(kelSystem::SetServiceStartType(missingName, SERVICE_DEMAND_START));
    EXPECT_EQ(-1, kelSystem::GetServiceStartType(NULL));
    EXPECT_EQ(-1, kelSystem::GetServiceStartType(""));
    EXPECT_FALSE(kelSystem::SetServiceStartType(NULL, SERVICE_DEMAND_START));
    EXPECT_FALSE(kelSystem::SetServiceStartType("", SERVICE_DEMAND_START));
}

// Every operation that takes a name, with the longest name accepted and with a name
// whose terminator lies beyond the bound, both against a no-access page.
TEST(ServiceNames, LongestNameIsLookedUpAndAnUnterminatedOneRefused)
{
    WallBuffer longest(KEL_TEXT_SIZE);
    const char* name = longest.FillText('s');
    ASSERT_NE(nullptr, name);
    EXPECT_FALSE(kelSystem::ServiceExists(NULL, name));
    EXPECT_FALSE(kelSystem::IsServiceRunning(NULL, name));
    EXPECT_EQ(-1, kelSystem::GetServiceStartType(name));
    EXPECT_FALSE(kelSystem::SetServiceStartType(name, SERVICE_DEMAND_START));
    EXPECT_FALSE(kelSystem::StopService(name));
    char errorText[KEL_ERROR_SIZE];
    EXPECT_FALSE(kelSystem::StartService(name, SERVICE_DEMAND_START, errorText));
    EXPECT_STREQ("OpenService failed", errorText);

    WallBuffer unterminated(KEL_TEXT_SIZE, 's');
    ASSERT_NE(nullptr, unterminated.get());
    EXPECT_FALSE(kelSystem::ServiceExists(NULL, unterminated.get()));
    EXPECT_FALSE(kelSystem::IsServiceRunning(NULL, unterminated.get()));
    EXPECT_EQ(-1, kelSystem::GetServiceStartType(unterminated.get()));
    EXPECT_FALSE(kelSystem::SetServiceStartType(unterminated.get(), SERVICE_DEMAND_START));
    EXPECT_FALSE(kelSystem::StopService(unterminated.get()));
    kelStrings::CopyText(errorText, sizeof errorText, "stale");
    EXPECT_FALSE(kelSystem::StartService(unterminated.get(), SERVICE_DEMAND_START, errorText));
    EXPECT_STREQ("", errorText);
}

TEST(ServiceStart, DisabledServiceGivenDemandStartIsChangedAndStarted)
{
    TestService service("run", SERVICE_DISABLED);
    ASSERT_CREATED(service);
    GuardedBuffer<KEL_ERROR_SIZE> errorText;
    EXPECT_TRUE(kelSystem::StartService(service.name(), SERVICE_DEMAND_START, errorText.get()));
    EXPECT_STREQ("", errorText.get());
    EXPECT_TRUE(errorText.GuardIntact());
    EXPECT_EQ((DWORD)SERVICE_RUNNING, service.State());
    EXPECT_EQ(SERVICE_DEMAND_START, kelSystem::GetServiceStartType(service.name()));
}

TEST(ServiceStart, DisabledServiceGivenDisabledStaysDisabledAndStopped)
{
    TestService service("run", SERVICE_DISABLED);
    ASSERT_CREATED(service);
    WallBuffer errorText(KEL_ERROR_SIZE);
    ASSERT_NE(nullptr, errorText.get());
    EXPECT_FALSE(kelSystem::StartService(service.name(), SERVICE_DISABLED, errorText.get()));
    EXPECT_STREQ("Service disabled", errorText.get());
    EXPECT_EQ((DWORD)SERVICE_STOPPED, service.State());
    EXPECT_EQ(SERVICE_DISABLED, kelSystem::GetServiceStartType(service.name()));
}

TEST(ServiceStart, RunningServiceIsLeftAsItIs)
{
    TestService service("run", SERVICE_DEMAND_START);
    ASSERT_CREATED(service);
    ASSERT_TRUE(service.StartDirectly());
    char errorText[KEL_ERROR_SIZE];
    EXPECT_TRUE(kelSystem::StartService(service.name(), SERVICE_DISABLED, errorText));
    EXPECT_STREQ("", errorText);
    EXPECT_EQ((DWORD)SERVICE_RUNNING, service.State());
    EXPECT_EQ(SERVICE_DEMAND_START, kelSystem::GetServiceStartType(service.name()));
}

TEST(ServiceStart, MissingOrRefusedNames)
{
    GuardedBuffer<KEL_ERROR_SIZE> errorText;
    EXPECT_FALSE(kelSystem::StartService(missingName, SERVICE_DEMAND_START, errorText.get()));
    EXPECT_STREQ("OpenService failed", errorText.get());
    EXPECT_TRUE(errorText.GuardIntact());
    for (const char* name : {(const char*)NULL, ""})
    {
        kelStrings::CopyText(errorText.get(), KEL_ERROR_SIZE, "stale");
        EXPECT_FALSE(kelSystem::StartService(name, SERVICE_DEMAND_START, errorText.get()));
        EXPECT_STREQ("", errorText.get());
    }
    EXPECT_FALSE(kelSystem::StartService(missingName, SERVICE_DEMAND_START, NULL));
}

// Starts that fail without a text from the start table are failures all the same,
// told with Windows' own message:
// - Windows refuses the start with a code the table lacks (the program file is missing);
// - the service reports itself stopped with a failure code during its start, though
//   Windows accepted the start request;
// - the same at its first report: Windows accepts the start and the stop tells why,
//   where Wine refuses the start itself with 1053, a table text.
TEST(ServiceStart, StartsThatFailOutsideTheTableAreFailures)
{
    const struct
    {
        const char* mode;
        const char* program;
        DWORD code;
        const char* wineText;
    } cases[] = {
        {"run", "kelNoSuchServiceProgram.exe", ERROR_FILE_NOT_FOUND, NULL},
        {"fail 13 300", "kelTestService.exe", ERROR_INVALID_DATA, NULL},
        {"fail 13", "kelTestService.exe", ERROR_INVALID_DATA, "Service request timeout"},
    };
    for (const auto& c : cases)
    {
        TestService service(c.mode, SERVICE_DEMAND_START, c.program);
        ASSERT_CREATED(service);
        WallBuffer errorText(KEL_ERROR_SIZE);
        ASSERT_NE(nullptr, errorText.get());
        EXPECT_FALSE(kelSystem::StartService(service.name(), SERVICE_DEMAND_START,
                                             errorText.get()))
            << c.mode;
        std::string text = errorText.get();
        EXPECT_TRUE(text == SystemText(c.code) || (c.wineText != NULL && text == c.wineText))
            << c.mode << ": " << text;
        EXPECT_EQ((DWORD)SERVICE_STOPPED, service.State()) << c.mode;
    }
}

TEST(ServiceStop, RunningServiceIsStopped)
{
    TestService service("run");
    ASSERT_CREATED(service);
    ASSERT_TRUE(service.StartDirectly());
    ASSERT_EQ((DWORD)SERVICE_RUNNING, service.State());
    EXPECT_TRUE(kelSystem::StopService(service.name()));
    EXPECT_EQ((DWORD)SERVICE_STOPPED, service.State());
}

TEST(ServiceStop, StoppedServiceIsAnsweredAtOnce)
{
    TestService service("run");
    ASSERT_CREATED(service);
    DWORD start = GetTickCount();
    EXPECT_TRUE(kelSystem::StopService(service.name()));
    EXPECT_LT(Elapsed(start), 1000u) << "a stopped service must not be waited for";
    EXPECT_EQ((DWORD)SERVICE_STOPPED, service.State());
}

TEST(ServiceStop, MissingOrRefusedNames)
{
    EXPECT_FALSE(kelSystem::StopService(missingName));
    EXPECT_FALSE(kelSystem::StopService(NULL));
    EXPECT_FALSE(kelSystem::StopService(""));
}

// The look between two status queries: a tenth of the wait hint, 1 s to 10 s.
TEST(ServiceWait, IntervalIsATenthOfTheHintWithinOneToTenSeconds)
{
    const struct
    {
        DWORD hint;
        DWORD interval;
    } cases[] = {
        {0, 1000},      {200, 1000},     {2000, 1000},      {9999, 1000},
        {10000, 1000},  {10010, 1001},   {15000, 1500},     {30000, 3000},
        {99999, 9999},  {100000, 10000}, {200000, 10000},   {0xFFFFFFFF, 10000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.interval, kelSystem::ServiceWaitInterval(c.hint)) << c.hint;
}

// How long a start waits for a service that is start-pending (each looked at every
// second, the cadence of hints up to 10 s):
// - progress: hint 1 s, a new checkpoint every 0.4 s for 2.4 s, then running: waited
//   for past its hint, for as long as the checkpoint rises, until it runs;
// - stall at checkpoint 1, hint 1 s: the first look sees the rise, the wait goes on for
//   one hint without one and then gives up, the service still pending;
// - stall at checkpoint 0, hint 5 s: progress is measured from tick 0, so a service
//   without a rise at the first look is given that look only, since the computer has
//   been up far longer than its hint.
TEST(ServiceWait, StartIsWaitedForWhileTheCheckpointRises)
{
    if (GetTickCount() < 60000)
        GTEST_SKIP() << "the computer has been up for less than a minute";
    const struct
    {
        const char* mode;
        DWORD state;
        DWORD atLeast;
        DWORD below;
    } cases[] = {
        {"progress 1000 6 400", SERVICE_RUNNING, 2400, 4500},
        {"stall 1000 1", SERVICE_START_PENDING, 1900, 4000},
        {"stall 5000 0", SERVICE_START_PENDING, 950, 1900},
    };
    // One after another. Wine's service manager handles one start at a time anyway, and
    // run side by side on a loaded machine these waits once ended at their first look.
    for (const auto& c : cases)
    {
        TestService service(c.mode);
        ASSERT_CREATED(service);
        char errorText[KEL_ERROR_SIZE];
        DWORD start = GetTickCount();
        EXPECT_TRUE(kelSystem::StartService(service.name(), SERVICE_DEMAND_START, errorText))
            << c.mode;
        DWORD elapsed = Elapsed(start);
        EXPECT_STREQ("", errorText) << c.mode;
        EXPECT_EQ(c.state, service.State()) << c.mode;
        EXPECT_GE(elapsed, c.atLeast) << c.mode;
        EXPECT_LT(elapsed, c.below) << c.mode;
    }
}

// A service that stops slowly (hint 1 s, checkpoints every 0.4 s, stopped after 1.2 s)
// is waited for until it has stopped.
TEST(ServiceWait, StopIsWaitedForWhileItMakesProgress)
{
    TestService service("slowstop 1000 3 400");
    ASSERT_CREATED(service);
    ASSERT_TRUE(service.StartDirectly());
    DWORD start = GetTickCount();
    EXPECT_TRUE(kelSystem::StopService(service.name()));
    DWORD elapsed = Elapsed(start);
    EXPECT_EQ((DWORD)SERVICE_STOPPED, service.State());
    EXPECT_GE(elapsed, 1200u);
    EXPECT_LT(elapsed, 3500u);
}
} // namespace
