/*
 * Checks process lookup, process ending and window searches against programs started for the
 * purpose, with expected answers taken from the Windows API. Process tests first copy a helper
 * under a name holding this process's id, then start the copy, so a search by name cannot meet
 * somebody else's program. Window tests start another helper and wait for its event before looking
 * up its top-level window. Declaration order matters: the copy's folder is removed by a destructor
 * that has to run after the started programs have ended. Length tests put text directly before an
 * unreadable page, so reading past the bound faults instead of passing unnoticed.
 */
#include "kelTest.h"

#include "kelModules.h"
#include "kelStrings.h"

#include <psapi.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

using keltest::WallBuffer;

namespace
{
// Takes its argument by value, so the caller's string keeps its letter case while the copy is
// changed in place. The length is passed along, so the conversion doesn't depend on a terminator.
std::string Lower(std::string text)
{
    CharLowerBuffA(&text[0], (DWORD)text.size());
    return text;
}

// A program started for a test and ended with the object unless it ended before.
class Started
{
public:
    explicit Started(const std::string& program, const std::string& arguments = "")
    {
        // Quotes keep a path with spaces together as the first argument: C:\a b\x.exe with the
        // arguments t 1 becomes "C:\a b\x.exe" t 1. The line is a local string because
        // CreateProcessA takes a writable buffer.
        std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        // A failed start leaves the structure zeroed, and the NULL process handle is what Ok and
        // the destructor test. The constructor reports nothing itself, so a test has to assert Ok
        // before it uses the other methods.
        if (!CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                            &process))
            process = PROCESS_INFORMATION();
    }
    ~Started()
    {
        if (process.hProcess == NULL)
            return;
        // Ending a process that has already ended merely fails, so tests that killed it need no
        // special case. The wait matters because termination is asynchronous and Windows refuses
        // to delete the file of a program that is still running.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Polls with a zero timeout instead of reading the exit code, since 259 is both STILL_ACTIVE
    // and the code that KillProcess leaves behind. An exit code alone couldn't tell a running
    // process from a killed one.
    bool Running() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code once the process has ended (within 10 s), else 0xFFFFFFFF.
    DWORD ExitCode() const
    {
        // The code is read after the wait has succeeded, so a 259 returned here is a real exit
        // code. A process still running after the wait gives 0xFFFFFFFF, which makes the
        // comparison in the test fail.
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
    // The identifier stays tied to this process while the object holds its handle, even after the
    // process has ended, because Windows doesn't reuse it until the last handle is closed.
    DWORD Id() const { return process.dwProcessId; }
    bool Ok() const { return process.hProcess != NULL; }

private:
    // Copying is ruled out because two objects would terminate the same process and close the same
    // handles twice.
    Started(const Started&);
    Started& operator=(const Started&);
    PROCESS_INFORMATION process = {};
};

// A copy of a helper under a name no other process has, deleted afterwards.
class ProgramCopy
{
public:
    // Members are initialised in the order they are declared, and path is built from folder and
    // name, so those two must stay ahead of it. With the tag kelSleepTwice and process id 4321 the
    // name becomes kelSleepTwice-4321.exe.
    ProgramCopy(const char* helper, const char* tag)
        : folder(keltest::MakeTempFolder(tag)),
          name(std::string(tag) + "-" + std::to_string(GetCurrentProcessId()) + ".exe"),
          path(folder + "\\" + name)
    {
        copied = CopyFileA(keltest::HelperPath(helper).c_str(), path.c_str(), FALSE) != FALSE;
    }
    ~ProgramCopy() { keltest::RemoveTree(folder); }
    std::string folder, name, path;
    // Kept as a result for the test to assert, because a fatal googletest assertion cannot be used
    // in a constructor.
    bool copied;
};

// The position of id in the list K32EnumProcesses gives, -1 when absent.
int ListPosition(DWORD id)
{
    // The call reports bytes, not entries: 800 bytes mean 200 identifiers of four bytes. The loop
    // stops there, as the rest of the vector holds zeros that would otherwise match an id of 0.
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    if (!K32EnumProcesses(&ids[0], (DWORD)(ids.size() * sizeof(DWORD)), &bytes))
        return -1;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i)
        if (ids[i] == id)
            return (int)i;
    return -1;
}

std::string OwnName()
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string path = self;
    // Adding 1 skips the backslash. Without a backslash, rfind gives npos, the sum wraps to 0 and
    // the whole text is returned.
    return path.substr(path.rfind('\\') + 1);
}
} // namespace

TEST(Processes, TheSearchesFindARunningProgramByNameAndPathInAnyLetterCase)
{
    ProgramCopy sleeper("kelSleeper.exe", "kelSleepSearch");
    ASSERT_TRUE(sleeper.copied);
    Started running(sleeper.path);
    ASSERT_TRUE(running.Ok());

    // The name is turned to capitals here and to small letters below, so a comparison that
    // respects letter case would fail in at least one of the calls.
    EXPECT_TRUE(kelModules::IsProcessRunning(keltest::UpperCase(sleeper.name).c_str()));
    EXPECT_TRUE(kelModules::IsProcessRunning(Lower(OwnName()).c_str()));
    EXPECT_FALSE(kelModules::IsProcessRunning("kelNoSuchProgram.exe"));
    EXPECT_FALSE(kelModules::IsProcessRunning(sleeper.path.c_str())); // a path is no base name
    EXPECT_FALSE(kelModules::IsProcessRunning(""));
    EXPECT_FALSE(kelModules::IsProcessRunning(NULL));

    EXPECT_TRUE(kelModules::IsProcessPathRunning(keltest::UpperCase(sleeper.path).c_str()));
    EXPECT_TRUE(kelModules::IsProcessPathRunning(Lower(sleeper.path).c_str()));
    EXPECT_FALSE(kelModules::IsProcessPathRunning(sleeper.name.c_str()));
    // The base name matches but the folder doesn't, which shows that the path search compares the
    // whole path.
    EXPECT_FALSE(kelModules::IsProcessPathRunning((sleeper.folder + "\\other\\" + sleeper.name).c_str()));
    EXPECT_FALSE(kelModules::IsProcessPathRunning(NULL));

    // The id from CreateProcessA is the reference. This holds because the copy's name is unique
    // and one instance of it runs; zero stands for not found.
    EXPECT_EQ(running.Id(), kelModules::FindProcessId(Lower(sleeper.name).c_str()));
    EXPECT_EQ(0u, kelModules::FindProcessId("kelNoSuchProgram.exe"));
    EXPECT_EQ(0u, kelModules::FindProcessId(NULL));
    EXPECT_EQ(GetCurrentProcessId(), kelModules::FindProcessId(keltest::UpperCase(OwnName()).c_str()));
}

// With two processes of the same name, one call may end one of them, and it must be the one listed
// earlier. Exit code 259 equals STILL_ACTIVE, which is why the tests wait on the process before
// trusting the code.
TEST(Processes, KillProcessEndsOnlyTheFirstListedOfTwoWithExitCode259)
{
    ProgramCopy sleeper("kelSleeper.exe", "kelSleepTwice");
    ASSERT_TRUE(sleeper.copied);
    Started one(sleeper.path);
    Started two(sleeper.path);
    ASSERT_TRUE(one.Ok() && two.Ok());
    // Start order doesn't settle list order, so both positions are looked up. This has to happen
    // before the first kill, while both processes are still listed.
    int positionOne = ListPosition(one.Id());
    int positionTwo = ListPosition(two.Id());
    ASSERT_GE(positionOne, 0);
    ASSERT_GE(positionTwo, 0);
    // Positions 212 for one and 198 for two make two the first. References are used because
    // Started cannot be copied.
    Started& first = positionOne < positionTwo ? one : two;
    Started& second = positionOne < positionTwo ? two : one;

    EXPECT_TRUE(kelModules::KillProcess(keltest::UpperCase(sleeper.name).c_str()));
    EXPECT_EQ((DWORD)STILL_ACTIVE, first.ExitCode());
    // Checked after the first process is known to have ended, so a call that ended both would be
    // noticed here.
    EXPECT_TRUE(second.Running());
    // The other name of the same operation ends the second.
    EXPECT_TRUE(kelModules::EndProcess(Lower(sleeper.name).c_str()));
    EXPECT_EQ((DWORD)STILL_ACTIVE, second.ExitCode());
    // Nothing left to end.
    EXPECT_TRUE(kelModules::KillProcess(sleeper.name.c_str()));
    EXPECT_FALSE(kelModules::IsProcessRunning(sleeper.name.c_str()));
    EXPECT_FALSE(kelModules::KillProcess(NULL));
}

TEST(Processes, KillProcessByIdEndsWithExitCode0)
{
    // Identifier 0 is answered with true although no process is ended, unlike the unknown
    // identifier at the end of this test.
    EXPECT_TRUE(kelModules::KillProcessById(0));
    Started sleeper(keltest::HelperPath("kelSleeper.exe"));
    ASSERT_TRUE(sleeper.Ok());
    EXPECT_TRUE(kelModules::KillProcessById(sleeper.Id()));
    // Ending by identifier leaves exit code 0, whereas ending by name leaves 259. The two must not
    // be merged without keeping that difference.
    EXPECT_EQ(0u, sleeper.ExitCode());
    // An identifier no process has cannot be opened.
    EXPECT_FALSE(kelModules::KillProcessById(0xFFFFFFF0));
}

// A 32-bit process cannot list a 64-bit process's modules; the searches and the end
// must still see the 64-bit program.
TEST(Processes, A64BitProgramIsFoundAndEnded)
{
    if (!keltest::Is64BitWindows())
        GTEST_SKIP() << "32-bit Windows runs no 64-bit programs";
    ProgramCopy sleeper("kelSleeper64.exe", "kelSleep64");
    ASSERT_TRUE(sleeper.copied);
    Started running(sleeper.path);
    ASSERT_TRUE(running.Ok());

    // What the module listing answers here, for the record.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, running.Id());
    HMODULE module = NULL;
    DWORD needed = 0;
    // One HMODULE of room is enough, since the question is whether the listing works and not what
    // it contains. A process that couldn't be opened counts as not listed.
    BOOL listed = process != NULL && K32EnumProcessModules(process, &module, sizeof module, &needed);
    // Saved before CloseHandle, which could replace the thread's last error. The value has meaning
    // when the listing failed.
    DWORD error = GetLastError();
    if (process != NULL)
        CloseHandle(process);
    // Either outcome is recorded and neither fails the test; the expectations that follow must
    // hold both ways.
    RecordProperty("EnumProcessModulesOf64Bit", listed ? "listed" : std::to_string(error));
    printf("K32EnumProcessModules of a 64-bit process: %s, error %lu\n", listed ? "listed" : "failed",
           error);

    EXPECT_TRUE(kelModules::IsProcessRunning(keltest::UpperCase(sleeper.name).c_str()));
    EXPECT_TRUE(kelModules::IsProcessPathRunning(Lower(sleeper.path).c_str()));
    EXPECT_EQ(running.Id(), kelModules::FindProcessId(sleeper.name.c_str()));
    EXPECT_TRUE(kelModules::KillProcess(sleeper.name.c_str()));
    EXPECT_EQ((DWORD)STILL_ACTIVE, running.ExitCode());
    EXPECT_FALSE(kelModules::IsProcessRunning(sleeper.name.c_str()));
}

TEST(Processes, NamesAndPathsAtTheirLargestLengthsAreReadNoFurther)
{
    // The largest accepted name has 254 characters, so 255 bytes put its terminator on the last
    // readable byte.
    WallBuffer name(254 + 1);
    name.FillText('n');
    EXPECT_FALSE(kelModules::IsProcessRunning(name.get()));
    // IsProcessRunning gives false for an unknown name and for a refused one alike. KillProcess
    // tells them apart: true here means the length was accepted, false further down means it was
    // refused.
    EXPECT_TRUE(kelModules::KillProcess(name.get())); // no process has it
    // FindProcessId has its own bound: 259 characters and a terminator in MAX_PATH bytes.
    WallBuffer snapshotName(MAX_PATH);
    snapshotName.FillText('s');
    EXPECT_EQ(0u, kelModules::FindProcessId(snapshotName.get()));
    WallBuffer path(4095 + 1);
    path.FillText('p');
    // Copies three characters without a terminator over the start of the text, so it keeps its
    // length of 4095 and now begins like a full path.
    memcpy(path.get(), "C:\\", 3);
    EXPECT_FALSE(kelModules::IsProcessPathRunning(path.get()));

    // One character more, or no terminator within the bound: refused, KillProcess too.
    WallBuffer longName(255 + 1);
    longName.FillText('n');
    EXPECT_FALSE(kelModules::IsProcessRunning(longName.get()));
    EXPECT_FALSE(kelModules::KillProcess(longName.get()));
    // Fills the 255 bytes completely, so looking for a terminator at the 256th byte would touch
    // the unreadable page.
    WallBuffer unterminated(255, 'n');
    EXPECT_FALSE(kelModules::IsProcessRunning(unterminated.get()));
    EXPECT_FALSE(kelModules::KillProcess(unterminated.get()));
    WallBuffer unterminatedPath(4096, 'p');
    EXPECT_FALSE(kelModules::IsProcessPathRunning(unterminatedPath.get()));
    WallBuffer unterminatedSnapshotName(MAX_PATH, 's');
    EXPECT_EQ(0u, kelModules::FindProcessId(unterminatedSnapshotName.get()));
}

namespace
{
// The window program with its top-level window standing, ended with the object.
class WindowOwner
{
public:
    // Leaves top NULL when the event, the program, the wait or the lookup fails. Tests assert top
    // before they search, so a failed setup isn't mistaken for a failed search.
    explicit WindowOwner(const std::string& windowTitle) : title(windowTitle), top(NULL)
    {
        std::string eventName = "KelTestWindowOwner-" + std::to_string(GetCurrentProcessId());
        // The event exists before the program starts, because the program receives its name as an
        // argument. Manual reset keeps it signalled once set, so it doesn't matter whether that
        // happens before or after the wait begins.
        HANDLE ready = CreateEventA(NULL, TRUE, FALSE, eventName.c_str());
        // The title contains spaces and is quoted to arrive as one argument; the event name has
        // none and follows bare.
        program.reset(new Started(keltest::HelperPath("kelWindowOwner.exe"), "\"" + title + "\" " + eventName));
        if (ready != NULL && program->Ok() && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0)
            top = FindWindowA(NULL, title.c_str());
        if (ready != NULL)
            CloseHandle(ready);
    }
    std::string title;
    HWND top;

private:
    // Held by pointer because the program has to start in the constructor body, after the event
    // has been created.
    std::unique_ptr<Started> program;
};
} // namespace

TEST(Windows, TheWindowSearchesFindTheTopLevelWindowAndItsDirectChildren)
{
    WindowOwner owner("KelTest Window Owner " + std::to_string(GetCurrentProcessId()));
    ASSERT_NE(nullptr, owner.top);
    const char* title = owner.title.c_str();

    EXPECT_EQ(owner.top, kelModules::FindTopWindow(keltest::UpperCase(owner.title).c_str()));
    EXPECT_EQ(nullptr, kelModules::FindTopWindow("KelTest No Such Window"));
    EXPECT_EQ(nullptr, kelModules::FindTopWindow("KelTest Window Owner")); // part of the title
    EXPECT_EQ(nullptr, kelModules::FindTopWindow(NULL));

    // Both texts differ from the real ones in letter case, and the answer is the top-level window,
    // not the child that matched.
    EXPECT_EQ(owner.top, kelModules::FindTopWindowWithChild(Lower(owner.title).c_str(),
                                                            "CHILD CONTROL TEXT"));
    EXPECT_EQ(nullptr, kelModules::FindTopWindowWithChild(title, "Grandchild Control Text"));
    // A part of the child's text isn't enough here, unlike in HasChildWindowText with exact set to
    // false.
    EXPECT_EQ(nullptr, kelModules::FindTopWindowWithChild(title, "Child Control"));
    EXPECT_EQ(nullptr, kelModules::FindTopWindowWithChild("KelTest No Such Window",
                                                          "Child Control Text"));

    struct Case
    {
        const char* text;
        // NULL makes the search run over the top-level windows instead of one window's children.
        HWND parent;
        // True compares the whole text, false accepts a part of it. CONTROL is therefore found
        // within Child Control Text in the second row and not in the third.
        bool exact;
        bool found;
    } cases[] = {
        {"child control text", owner.top, true, true},
        {"CONTROL", owner.top, false, true},
        {"CONTROL", owner.top, true, false},
        {"Grandchild Control Text", owner.top, false, false}, // two levels down
        {"keltest window owner", NULL, false, true},           // the top-level windows
        {"Child Control Text", NULL, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.found, kelModules::HasChildWindowText(c.text, c.parent, c.exact));
    }
    EXPECT_TRUE(kelModules::HasChildWindowText(keltest::UpperCase(owner.title).c_str(), NULL, true));
    EXPECT_FALSE(kelModules::HasChildWindowText(NULL, owner.top, false));
    // An empty text is refused even for a partial match, where it would otherwise be contained in
    // any title.
    EXPECT_FALSE(kelModules::HasChildWindowText("", owner.top, false));
}

TEST(Windows, TheSearchesEnableTheDebugPrivilege)
{
    WindowOwner owner("KelTest Window Privilege " + std::to_string(GetCurrentProcessId()));
    ASSERT_NE(nullptr, owner.top);
    const char* title = owner.title.c_str();
    struct Case
    {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing. The title is
        // passed in for the window searches, and the others ignore it.
        void (*call)(const char* title);
    } cases[] = {
        {"EnableDebugPrivilege", [](const char*) { kelModules::EnableDebugPrivilege(); }},
        {"IsProcessRunning", [](const char*) { kelModules::IsProcessRunning("kelNoSuch.exe"); }},
        {"IsProcessPathRunning",
         [](const char*) { kelModules::IsProcessPathRunning("C:\\kelNoSuch.exe"); }},
        {"KillProcess", [](const char*) { kelModules::KillProcess("kelNoSuch.exe"); }},
        {"FindTopWindow", [](const char* t) { kelModules::FindTopWindow(t); }},
        {"FindTopWindowWithChild",
         [](const char* t) { kelModules::FindTopWindowWithChild(t, "Child Control Text"); }},
        {"HasChildWindowText", [](const char* t) { kelModules::HasChildWindowText(t, NULL, true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Switched off again before each call, since the previous one left it on. The assertion
        // that follows makes sure that a privilege found enabled afterwards comes from the call
        // under test.
        keltest::SetPrivilege("SeDebugPrivilege", false);
        ASSERT_FALSE(keltest::PrivilegeEnabled("SeDebugPrivilege"));
        c.call(title);
        EXPECT_TRUE(keltest::PrivilegeEnabled("SeDebugPrivilege"));
    }
}

TEST(Windows, TitlesAndTextsAtTheirLargestLengthsAreReadNoFurther)
{
    // A window whose title has the longest length a search takes.
    std::string longest = "KelTest " + std::to_string(GetCurrentProcessId()) + " ";
    // Fills up to exactly 254 characters. With process id 4321 the start has 13 characters, so 241
    // letters are added.
    longest.append(254 - longest.size(), 't');
    WindowOwner owner(longest);
    ASSERT_NE(nullptr, owner.top);
    WallBuffer title(255);
    ASSERT_NE(nullptr, title.PutText(longest.c_str()));
    WallBuffer child(strlen("Child Control Text") + 1);
    child.PutText("Child Control Text");
    EXPECT_EQ(owner.top, kelModules::FindTopWindow(title.get()));
    EXPECT_EQ(owner.top, kelModules::FindTopWindowWithChild(title.get(), child.get()));
    // Exact and partial matching are both tried, so each way of comparing meets a title that ends
    // at the wall.
    EXPECT_TRUE(kelModules::HasChildWindowText(title.get(), NULL, true));
    EXPECT_TRUE(kelModules::HasChildWindowText(title.get(), NULL, false));

    // 255 characters, or none terminated within 255: no window is searched for.
    WallBuffer tooLong(256);
    // One letter more than the window's real title. The partial search below would also miss if
    // the text were merely compared, so the length refusal shows in its not faulting.
    tooLong.PutText((longest + "t").c_str());
    EXPECT_EQ(nullptr, kelModules::FindTopWindow(tooLong.get()));
    EXPECT_FALSE(kelModules::HasChildWindowText(tooLong.get(), NULL, false));
    WallBuffer unterminated(255, 't');
    EXPECT_EQ(nullptr, kelModules::FindTopWindow(unterminated.get()));
    // The bad text is tried in either position while the other argument is valid, so both
    // parameters need their own length check.
    EXPECT_EQ(nullptr, kelModules::FindTopWindowWithChild(unterminated.get(), child.get()));
    EXPECT_EQ(nullptr, kelModules::FindTopWindowWithChild(title.get(), unterminated.get()));
    EXPECT_FALSE(kelModules::HasChildWindowText(unterminated.get(), NULL, false));
    EXPECT_FALSE(kelModules::HasChildWindowText(unterminated.get(), owner.top, true));
}

TEST(Processes, NoOperationLeavesAHandleOrSnapshotOpen)
{
    ProgramCopy sleeper("kelSleeper.exe", "kelSleepHandles");
    ASSERT_TRUE(sleeper.copied);
    WindowOwner owner("KelTest Window Handles " + std::to_string(GetCurrentProcessId()));
    ASSERT_NE(nullptr, owner.top);
    // The two programs are local to the lambda, so their handles are closed before the count is
    // taken. Results are ignored because other tests check them; here the calls matter for
    // covering both found and not found paths.
    auto everyCall = [&]() {
        Started one(sleeper.path);
        Started two(sleeper.path);
        kelModules::IsProcessRunning(sleeper.name.c_str());
        kelModules::IsProcessRunning("kelNoSuchProgram.exe");
        kelModules::IsProcessPathRunning(sleeper.path.c_str());
        kelModules::IsProcessPathRunning("C:\\kelNoSuchProgram.exe");
        kelModules::FindProcessId(sleeper.name.c_str());
        kelModules::FindProcessId("kelNoSuchProgram.exe");
        kelModules::KillProcess(sleeper.name.c_str());
        kelModules::KillProcess("kelNoSuchProgram.exe");
        // KillProcess may have ended either program, so this call may meet a live process or one
        // that has already ended.
        kelModules::KillProcessById(two.Id());
        kelModules::KillProcessById(0xFFFFFFF0);
        kelModules::FindTopWindow(owner.title.c_str());
        kelModules::FindTopWindowWithChild(owner.title.c_str(), "Child Control Text");
        kelModules::HasChildWindowText("Control", owner.top, false);
        kelModules::HasChildWindowText("KelTest", NULL, false);
        one.ExitCode();
        two.ExitCode();
    };
    everyCall(); // whatever the system keeps once
    // Counted after a first full run, so handles that the system opens once and keeps don't look
    // like a leak. Anything a call leaves open on each run raises the second count.
    int before = keltest::CountOpenHandles();
    everyCall();
    EXPECT_EQ(before, keltest::CountOpenHandles());
}
