/*
 * Launches real helper programs through the kelFiles launch functions and compares what happened
 * with what was asked. A launched recorder writes its command line, folder, window request and
 * elevation to a record file, whose path it gets from an environment variable set by the fixture.
 * Tests go through Launch, which puts the launch functions behind one signature, then read the
 * record with TakeRecord and inspect a guarded error buffer. TakeRecord deletes what it reads, so
 * the next launch starts without a record. Missing programs, length limits and refused inputs are
 * judged by the error text and by the absence of a record.
 */
#include "kelTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <stdio.h>
#include <string.h>

#include <string>

using keltest::GuardedBuffer;

namespace
{
// The launch functions get a buffer of exactly KEL_ERROR_SIZE bytes, so one byte written beyond it
// shows up in GuardIntact.
typedef GuardedBuffer<KEL_ERROR_SIZE> ErrorBuffer;

// The expected failure text is rebuilt from these two pieces, blanks included, so a changed space
// or colon in the product's wording fails the comparisons.
const char launchFrame[] = "Unable to run the program: ";
const char messageFrame[] = " Error Message: ";

// Windows splits an unquoted command line at blanks when it looks for the program, so a helper
// path with a blank in it needs the quotes to be started.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The system's wording depends on the language of Windows, so the expected text is fetched at run
// time instead of being written into the tests.
std::string SystemText(DWORD code)
{
    char text[KEL_ERROR_SIZE];
    kelStrings::ErrorCodeText(text, code);
    return text;
}

// named is the command line or the program path, whichever the operation was given. For
// C:\t\missing.exe the result reads "Unable to run the program: C:\t\missing.exe Error Message: "
// followed by the system text.
std::string LaunchFailure(const std::string& named, DWORD code)
{
    return launchFrame + named + messageFrame + SystemText(code);
}

// True while all N bytes still hold the fill they were given.
bool Untouched(const ErrorBuffer& buffer, char fill = 'x')
{
    // The whole buffer is compared, not just its first byte, so a refusal that stored an empty
    // string or wrote further in is noticed too. It relies on a new ErrorBuffer being filled with
    // 'x'.
    for (size_t i = 0; i < KEL_ERROR_SIZE; ++i)
        if (buffer.bytes[i] != fill)
            return false;
    return buffer.GuardIntact();
}

// text padded with 'a' behind a blank to exactly length characters.
std::string PadTo(const std::string& text, size_t length)
{
    // length must be at least text.size() + 1, because the subtraction below is unsigned and would
    // wrap. A text of 60 characters padded to 259 gets one blank and 198 times 'a'. The blank
    // keeps the padding a separate argument.
    std::string padded = text + " ";
    padded.append(length - padded.size(), 'a');
    return padded;
}

// A path of exactly length characters under folder that names no file.
std::string MissingPathOf(const std::string& folder, size_t length)
{
    // length must be at least folder.size() + 5, for the backslash and ".exe". With a folder of 40
    // characters and a length of 259, 214 times 'p' are added: 41 + 214 + 4 = 259.
    std::string path = folder + "\\";
    path.append(length - path.size() - 4, 'p');
    return path + ".exe";
}

// What the recording helper wrote about its start.
struct Record
{
    // False when there was no record file, which is how a test tells a program that never reported
    // from one that reported empty values.
    bool present;
    std::string commandLine;
    std::string folder;
    // Has the form "flags=1 show=0". A flags value of 0 means that the launch made no window
    // request.
    std::string window;
    std::string elevated;
};

// Every launch operation behind one signature, so tables can name them.
enum Operation
{
    RUN,
    RUN_HIDDEN,
    RUN_IN_FOLDER,
    RUN_FOR_EXIT_CODE,
    RUN_WITH_ARGS,
    RUN_WITH_ARGS_HIDDEN,
    RUN_ELEVATED,
    SHELL_OPEN
};

const char* OperationName(Operation operation)
{
    // Indexed by the enum value, so the names must stay in the order of Operation. A new operation
    // needs an entry here and a case in Launch, and one in TakesProgramPath if its text is a
    // program path.
    static const char* names[] = {"RunProgram",         "RunProgramHidden",
                                  "RunProgramInFolder", "RunProgramForExitCode",
                                  "RunProgramWithArgs", "RunProgramWithArgsHidden",
                                  "RunProgramElevated", "ShellOpen"};
    return names[operation];
}

// text is the command line, or the program path for the operations that take one;
// arguments and folder go where the operation takes them.
bool Launch(Operation operation, const char* text, const char* arguments, const char* folder,
            bool wait, char* errorText, DWORD* exitCode = NULL)
{
    // Stands in when the caller passes no exitCode, so Launch never hands on a null pointer for
    // it. The refusal of a null exit code pointer is therefore tested by calling
    // RunProgramForExitCode directly.
    DWORD ignored = 0;
    switch (operation)
    {
    case RUN:
        return kelFiles::RunProgram(text, wait, errorText);
    case RUN_HIDDEN:
        return kelFiles::RunProgramHidden(text, wait, errorText);
    case RUN_IN_FOLDER:
        return kelFiles::RunProgramInFolder(text, folder, wait, errorText);
    // There is no wait flag to pass on here: wait is dropped, as arguments, folder and wait are
    // for SHELL_OPEN.
    case RUN_FOR_EXIT_CODE:
        return kelFiles::RunProgramForExitCode(text, errorText,
                                               exitCode != NULL ? exitCode : &ignored);
    case RUN_WITH_ARGS:
        return kelFiles::RunProgramWithArgs(text, arguments, wait, errorText);
    case RUN_WITH_ARGS_HIDDEN:
        return kelFiles::RunProgramWithArgsHidden(text, arguments, wait, errorText);
    case RUN_ELEVATED:
        return kelFiles::RunProgramElevated(text, arguments, wait, SW_SHOWNORMAL, errorText);
    case SHELL_OPEN:
        return kelFiles::ShellOpen(text, errorText);
    }
    return false;
}

// Decides what a test has to pass as text: the bare path, with the arguments apart, for these
// three, and a complete command line for the other Run operations. ShellOpen also takes a bare
// path but is left out, so tests that include it handle it themselves.
bool TakesProgramPath(Operation operation)
{
    return operation == RUN_WITH_ARGS || operation == RUN_WITH_ARGS_HIDDEN ||
           operation == RUN_ELEVATED;
}

// Each test gets a scratch folder and a record file that the recording helper
// finds through the environment it inherits.
class Launching : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = keltest::MakeTempFolder("launch");
        record = folder + "\\record.txt";
        recorder = keltest::HelperPath("kelRecordLaunch.exe");
        exitWith = keltest::HelperPath("kelExitWith.exe");
        // Without the helpers a later launch would fail with a misleading message, so the test
        // stops here and names the path that is missing.
        ASSERT_TRUE(keltest::FileExists(recorder)) << recorder;
        ASSERT_TRUE(keltest::FileExists(exitWith)) << exitWith;
        // A child process inherits the environment as it is at launch, so this has to be set
        // before a test starts anything. Passing NULL removes a variable, and with the hold
        // removed the recorder reports at once.
        SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record.c_str());
        SetEnvironmentVariableA("KELTEST_LAUNCH_HOLD", NULL);
    }
    void TearDown() override
    {
        // The environment belongs to the whole test process, so values left behind would reach
        // programs started by later tests.
        SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", NULL);
        SetEnvironmentVariableA("KELTEST_LAUNCH_HOLD", NULL);
        keltest::RemoveTree(folder);
    }

    // The recording helper's own command line with a tail of arguments.
    std::string RecorderCommand(const char* tail) const
    {
        return Quoted(recorder) + " " + tail;
    }

    // For launches that do not wait. It returns as soon as the file exists; TakeRecord copes with
    // a file that cannot be read completely yet.
    bool WaitForRecord(DWORD milliseconds) const
    {
        DWORD start = GetTickCount();
        while (!keltest::FileExists(record))
        {
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 0x20, which is 32 milliseconds.
            if (GetTickCount() - start > milliseconds)
                return false;
            Sleep(20);
        }
        return true;
    }

    // Reads and removes the record.
    Record TakeRecord() const
    {
        Record result;
        result.present = keltest::FileExists(record);
        // The helper renames a complete record into place; a read that meets the
        // rename half done is tried again.
        std::string content = keltest::ReadFileBytes(record);
        // "elevated=" starts the last of the four lines, so finding it behind a line break means
        // that the lines before it have arrived. A hundred tries of 20 milliseconds bound the wait
        // to about two seconds; a record that was absent from the start is not waited for.
        for (int tries = 0; result.present && tries < 100 &&
                            content.find("\nelevated=") == std::string::npos;
             ++tries)
        {
            Sleep(20);
            content = keltest::ReadFileBytes(record);
        }
        // Removed so that the next launch in a loop cannot be judged by this record, and so that a
        // later check for "no record" means something.
        keltest::RemoveFile(record);
        // The order of these pointers is the order of the lines in the record. The prefixes
        // "flags=" and "elevated=" are kept in the values, which is why tests compare with texts
        // such as "elevated=1".
        std::string* fields[] = {&result.commandLine, &result.folder, &result.window,
                                 &result.elevated};
        size_t start = 0;
        for (std::string* field : fields)
        {
            // A line counts only with its line break. If the content ends early, the remaining
            // fields stay empty and the comparison in the test fails.
            size_t end = content.find('\n', start);
            if (end == std::string::npos)
                break;
            *field = content.substr(start, end - start);
            start = end + 1;
        }
        return result;
    }

    // A program started without a folder of its own inherits this one, so it is the expected
    // folder for the operations other than RunProgramInFolder.
    static std::string CurrentFolder()
    {
        char current[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof current, current);
        return current;
    }

    std::string folder;
    std::string record;
    std::string recorder;
    std::string exitWith;
};
} // namespace

TEST_F(Launching, WaitingLaunchesStartTheCommandLineWithTheirWindowRequest)
{
    struct Case
    {
        Operation operation;
        // True when the program should start in the scratch folder. The folder is passed to Launch
        // in each case, but only RunProgramInFolder receives it.
        bool inFolder;
        const char* window;
    } cases[] = {
        {RUN, false, "flags=1 show=1"},
        {RUN_HIDDEN, false, "flags=1 show=0"},
        // No request of its own: the program's default.
        {RUN_IN_FOLDER, true, "flags=0 show=0"},
        {RUN_FOR_EXIT_CODE, false, "flags=1 show=0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(OperationName(c.operation));
        std::string command = RecorderCommand("/first \"second word\"");
        ErrorBuffer error;
        ASSERT_TRUE(Launch(c.operation, command.c_str(), NULL, folder.c_str(), true, error.get()));
        // It waited: the helper's record is complete the moment the call returns.
        Record seen = TakeRecord();
        ASSERT_TRUE(seen.present);
        // The comparison includes the quotes around the helper path and around "second word", so
        // the command line must arrive character for character.
        EXPECT_EQ(command, seen.commandLine);
        // Windows paths ignore case, and the program may report its folder in another case than
        // the one asked for.
        EXPECT_STRCASEEQ((c.inFolder ? folder : CurrentFolder()).c_str(), seen.folder.c_str());
        EXPECT_EQ(c.window, seen.window);
        EXPECT_STREQ("", error.get());
        EXPECT_TRUE(error.GuardIntact());
    }
}

TEST_F(Launching, ProgramWithArgsGetsTheArgumentTextAloneAsItsCommandLine)
{
    char tooLong[300];
    memset(tooLong, 'a', sizeof tooLong);
    // KEL_PATH_SIZE counts the terminator, so the longest argument text accepted is one character
    // shorter, the 259 of the label below.
    char longest[KEL_PATH_SIZE];
    memset(longest, 'b', sizeof longest - 1);
    longest[sizeof longest - 1] = '\0';
    struct Case
    {
        const char* label;
        const char* arguments;
        std::string commandLine;
    } cases[] = {
        {"two words", "first second", "first second"},
        {"259 characters", longest, longest},
    };
    const struct
    {
        Operation operation;
        const char* window;
    } operations[] = {{RUN_WITH_ARGS, "flags=1 show=1"}, {RUN_WITH_ARGS_HIDDEN, "flags=1 show=0"}};
    for (const auto& op : operations)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(OperationName(op.operation)) + ", " + c.label);
            ErrorBuffer error;
            ASSERT_TRUE(
                Launch(op.operation, recorder.c_str(), c.arguments, NULL, true, error.get()));
            Record seen = TakeRecord();
            ASSERT_TRUE(seen.present);
            // The program path is not put in front: arguments of "first second" give exactly that
            // command line, so the started program sees "first" where the program name usually
            // stands.
            EXPECT_EQ(c.commandLine, seen.commandLine);
            EXPECT_EQ(op.window, seen.window);
            EXPECT_STRCASEEQ(CurrentFolder().c_str(), seen.folder.c_str());
            EXPECT_STREQ("", error.get());
            EXPECT_TRUE(error.GuardIntact());
        }
    }
}

TEST_F(Launching, ProgramWithArgsOfNoArgumentTextGetsAnEmptyCommandLine)
{
    // All 300 bytes are 'a' and no terminator follows, so the length check must stop by itself at
    // its limit. Unlike an overlong program path, such an argument text does not refuse the
    // launch; it counts as no arguments.
    char tooLong[300];
    memset(tooLong, 'a', sizeof tooLong);
    struct Case
    {
        const char* label;
        const char* arguments;
    } cases[] = {{"null", NULL}, {"empty", ""}, {"no terminator within 260", tooLong}};
    const Operation operations[] = {RUN_WITH_ARGS, RUN_WITH_ARGS_HIDDEN};
    bool wineNamesTheProgram = false;
    for (Operation operation : operations)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(OperationName(operation)) + ", " + c.label);
            ErrorBuffer error;
            ASSERT_TRUE(Launch(operation, recorder.c_str(), c.arguments, NULL, true, error.get()));
            Record seen = TakeRecord();
            ASSERT_TRUE(seen.present);
            EXPECT_STREQ("", error.get());
            EXPECT_TRUE(error.GuardIntact());
            // The program was started with the empty text; Wine alone puts the
            // quoted program path in its place.
            if (seen.commandLine == Quoted(recorder))
                wineNamesTheProgram = true;
            else
                EXPECT_EQ("", seen.commandLine);
        }
    }
    // Reported only after both loops, so the launches and their error texts have been checked by
    // then and only the command line comparison is given up.
    if (wineNamesTheProgram)
        GTEST_SKIP() << "Wine's CreateProcessW gives a program started with an application name "
                        "and an empty command line the quoted application name as its command "
                        "line, where Windows passes the empty text";
}

TEST_F(Launching, LaunchesWithoutTheWaitFlagReturnWhileTheProgramStillRuns)
{
    // The helper waits for this event before it writes its record.
    char eventName[64];
    // The process id in the name keeps two test runs at the same time from releasing each other's
    // helpers.
    kelStrings::FormatText(eventName, sizeof eventName, "kelLaunchHold-%lu",
                           GetCurrentProcessId());
    // A manual-reset event that starts unsignalled. Once set it stays set, so a helper that begins
    // to wait only after SetEvent still gets through.
    HANDLE hold = CreateEventA(NULL, TRUE, FALSE, eventName);
    ASSERT_NE((HANDLE)NULL, hold);
    SetEnvironmentVariableA("KELTEST_LAUNCH_HOLD", eventName);
    const Operation operations[] = {RUN,           RUN_HIDDEN,           RUN_IN_FOLDER,
                                    RUN_WITH_ARGS, RUN_WITH_ARGS_HIDDEN, RUN_ELEVATED};
    for (Operation operation : operations)
    {
        SCOPED_TRACE(OperationName(operation));
        std::string command = RecorderCommand("/nowait");
        const char* text = TakesProgramPath(operation) ? recorder.c_str() : command.c_str();
        ErrorBuffer error;
        // Has to come before the launch: the event is still set from the previous pass, and the
        // helper would write its record without being held.
        ResetEvent(hold);
        EXPECT_TRUE(Launch(operation, text, "/nowait", folder.c_str(), false, error.get()));
        // The helper is still held here, so there can be no record. A launch that wrongly waited
        // for its program would not get this far, since the event is set only afterwards.
        EXPECT_FALSE(keltest::FileExists(record));
        SetEvent(hold);
        EXPECT_TRUE(WaitForRecord(20000));
        // Searched for instead of compared whole, because the operations build different command
        // lines: some carry the helper path in front and some the arguments alone.
        EXPECT_NE(std::string::npos, TakeRecord().commandLine.find("/nowait"));
        EXPECT_TRUE(error.GuardIntact());
    }
    CloseHandle(hold);
}

TEST_F(Launching, TextsOfTheLargestLengthAreTakenAndOneMoreIsRefused)
{
    // RunProgramForExitCode is left out because it takes up to 4095 characters and has a test of
    // its own.
    const Operation operations[] = {RUN,           RUN_HIDDEN,           RUN_IN_FOLDER,
                                    RUN_WITH_ARGS, RUN_WITH_ARGS_HIDDEN, RUN_ELEVATED,
                                    SHELL_OPEN};
    for (Operation operation : operations)
    {
        SCOPED_TRACE(OperationName(operation));
        // A command line can start the helper at its longest; a path of that length
        // names no file, so an accepted one shows in the failure text.
        bool commandLine = operation == RUN || operation == RUN_HIDDEN;
        std::string longest = commandLine ? PadTo(Quoted(recorder), 259)
                                          : MissingPathOf(folder, 259);
        std::string tooLong = commandLine ? PadTo(Quoted(recorder), 260)
                                          : MissingPathOf(folder, 260);
        ASSERT_EQ(259u, longest.size());

        ErrorBuffer error;
        bool started = Launch(operation, longest.c_str(), NULL, folder.c_str(), true, error.get());
        EXPECT_TRUE(error.GuardIntact());
        if (commandLine)
        {
            EXPECT_TRUE(started);
            EXPECT_EQ(longest, TakeRecord().commandLine);
            EXPECT_STREQ("", error.get());
        }
        else if (operation == SHELL_OPEN)
        {
            EXPECT_FALSE(started);
            EXPECT_FALSE(Untouched(error));
            // ShellOpen reports the system text without the launch frame, so its failure is
            // recognised by text being there that does not begin with the frame.
            EXPECT_NE(0, strncmp(error.get(), launchFrame, strlen(launchFrame)));
        }
        else
        {
            EXPECT_FALSE(started);
            // Only the frame and the full path are pinned, with some system text required after
            // them. Which error Windows gives for so long a path is left open.
            std::string frame = launchFrame + longest + messageFrame;
            EXPECT_EQ(0, strncmp(error.get(), frame.c_str(), frame.size())) << error.get();
            EXPECT_GT(strlen(error.get()), frame.size());
        }

        // Refusal differs from failure: at 260 characters the function returns false without
        // writing to the buffer, whereas a failed start at 259 explains itself there.
        ErrorBuffer refused;
        EXPECT_FALSE(Launch(operation, tooLong.c_str(), NULL, folder.c_str(), true, refused.get()));
        EXPECT_TRUE(Untouched(refused));
        EXPECT_FALSE(keltest::FileExists(record));
    }

    // The current folder has the same bounds; the longest names no folder.
    std::string command = RecorderCommand("/folder");
    // The command line is good this time, so only the folder can make the start fail. The failure
    // text still names the command line and not the folder.
    std::string longestFolder = folder + "\\";
    longestFolder.append(259 - longestFolder.size(), 'f');
    ErrorBuffer error;
    EXPECT_FALSE(kelFiles::RunProgramInFolder(command.c_str(), longestFolder.c_str(), true,
                                              error.get()));
    std::string frame = launchFrame + command + messageFrame;
    EXPECT_EQ(0, strncmp(error.get(), frame.c_str(), frame.size())) << error.get();
    EXPECT_TRUE(error.GuardIntact());
    ErrorBuffer refused;
    EXPECT_FALSE(kelFiles::RunProgramInFolder(command.c_str(), (longestFolder + "f").c_str(),
                                              true, refused.get()));
    EXPECT_TRUE(Untouched(refused));
}

TEST_F(Launching, ExitCodeCommandLineTakes4095CharactersAndRefuses4096)
{
    // The exit code comes first and the padding follows as a second argument, so the helper still
    // ends with 7. One more 'a' makes 4096 characters.
    std::string longest = PadTo(Quoted(exitWith) + " 7", 4095);
    ErrorBuffer error;
    DWORD exitCode = 0xDEADBEEF;
    EXPECT_TRUE(kelFiles::RunProgramForExitCode(longest.c_str(), error.get(), &exitCode));
    EXPECT_EQ(7u, exitCode);
    EXPECT_STREQ("", error.get());
    EXPECT_TRUE(error.GuardIntact());

    std::string tooLong = longest + "a";
    ErrorBuffer refused;
    // A value that the helper would not return, so finding it unchanged shows that a refused
    // launch leaves the exit code alone.
    exitCode = 0xDEADBEEF;
    EXPECT_FALSE(kelFiles::RunProgramForExitCode(tooLong.c_str(), refused.get(), &exitCode));
    EXPECT_EQ(0xDEADBEEFu, exitCode);
    EXPECT_TRUE(Untouched(refused));
}

TEST_F(Launching, ExitCodeIsTheProgramsOwn)
{
    // The last two have the top bit set and would turn negative in a signed type. 0x80000001 is
    // passed to the helper as 2147483649 and must come back unchanged.
    const DWORD codes[] = {0, 3, 1603, 3010, 0x80000001u, 0xFFFFFFFFu};
    for (DWORD code : codes)
    {
        SCOPED_TRACE(code);
        char command[KEL_PATH_SIZE];
        kelStrings::FormatText(command, sizeof command, "\"%s\" %lu", exitWith.c_str(), code);
        ErrorBuffer error;
        // Flipping bits guarantees a start value different from the expected one, so a function
        // that never stored the code fails even for 0, where the start value is 0x5A5A5A5A.
        DWORD exitCode = code ^ 0x5A5A5A5Au;
        EXPECT_TRUE(kelFiles::RunProgramForExitCode(command, error.get(), &exitCode));
        EXPECT_EQ(code, exitCode);
        EXPECT_STREQ("", error.get());
        EXPECT_TRUE(error.GuardIntact());
    }
}

TEST_F(Launching, MissingProgramGivesTheLaunchFailureText)
{
    std::string missing = folder + "\\missing.exe";
    std::string command = Quoted(missing) + " /Silent";
    const Operation operations[] = {RUN,           RUN_HIDDEN,          RUN_IN_FOLDER,
                                    RUN_FOR_EXIT_CODE, RUN_WITH_ARGS, RUN_WITH_ARGS_HIDDEN};
    for (Operation operation : operations)
    {
        SCOPED_TRACE(OperationName(operation));
        // The text names the command line as passed, or the program path alone.
        std::string named = TakesProgramPath(operation) ? missing : command;
        ErrorBuffer error;
        DWORD exitCode = 0xDEADBEEF;
        EXPECT_FALSE(Launch(operation, named.c_str(), "/Silent", folder.c_str(), true,
                            error.get(), &exitCode));
        EXPECT_EQ(LaunchFailure(named, ERROR_FILE_NOT_FOUND), error.get());
        // System messages usually end with a line break; the text must have it removed so that it
        // stays on one line.
        EXPECT_EQ(NULL, strpbrk(error.get(), "\r\n"));
        EXPECT_TRUE(error.GuardIntact());
        // Only RunProgramForExitCode receives this variable. For it, a failed start must not look
        // like an exit code.
        EXPECT_EQ(0xDEADBEEFu, exitCode);
    }
    ::testing::Test::RecordProperty("missingFileMessage", SystemText(ERROR_FILE_NOT_FOUND));
}

TEST_F(Launching, FailureTextLongerThanTheBufferIsCutAt2047Characters)
{
    // 4095 characters is the longest command line accepted, so the start is really attempted and
    // fails on the missing file. The front frame takes 27 characters, so 2020 characters of the
    // command fit into the 2047 and the system text is lost entirely.
    std::string command = PadTo(Quoted(folder + "\\missing.exe"), 4095);
    ErrorBuffer error;
    DWORD exitCode = 0xDEADBEEF;
    EXPECT_FALSE(kelFiles::RunProgramForExitCode(command.c_str(), error.get(), &exitCode));
    std::string whole = LaunchFailure(command, ERROR_FILE_NOT_FOUND);
    ASSERT_GT(whole.size(), 2047u);
    EXPECT_EQ(whole.substr(0, 2047), error.get());
    EXPECT_EQ(2047u, strlen(error.get()));
    EXPECT_TRUE(error.GuardIntact());
    EXPECT_EQ(0xDEADBEEFu, exitCode);
}

TEST_F(Launching, RefusedInputsStartNothingAndLeaveTheErrorTextAlone)
{
    std::string command = RecorderCommand("/refused");
    // Each row leaves out one required pointer. The rows without a folder belong to operations
    // that do not take one, so the null text is the only reason for refusal there.
    struct Case
    {
        const char* label;
        Operation operation;
        const char* text;
        const char* folder;
    } cases[] = {
        {"null command line", RUN, NULL, NULL},
        {"null command line", RUN_HIDDEN, NULL, NULL},
        {"null command line", RUN_IN_FOLDER, NULL, folder.c_str()},
        {"null current folder", RUN_IN_FOLDER, command.c_str(), NULL},
        {"null command line", RUN_FOR_EXIT_CODE, NULL, NULL},
        {"null program path", RUN_WITH_ARGS, NULL, NULL},
        {"null program path", RUN_WITH_ARGS_HIDDEN, NULL, NULL},
        {"null program path", RUN_ELEVATED, NULL, NULL},
        {"null path", SHELL_OPEN, NULL, NULL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(OperationName(c.operation)) + ", " + c.label);
        ErrorBuffer error;
        EXPECT_FALSE(Launch(c.operation, c.text, "/refused", c.folder, true, error.get()));
        EXPECT_TRUE(Untouched(error));
    }

    // Without a buffer for its failure text (or for the exit code) a launch is
    // refused too, rather than started with nowhere to report.
    const Operation operations[] = {RUN,           RUN_HIDDEN,          RUN_IN_FOLDER,
                                    RUN_FOR_EXIT_CODE, RUN_WITH_ARGS, RUN_WITH_ARGS_HIDDEN,
                                    RUN_ELEVATED,  SHELL_OPEN};
    for (Operation operation : operations)
    {
        SCOPED_TRACE(std::string(OperationName(operation)) + ", null error text");
        const char* text = TakesProgramPath(operation) || operation == SHELL_OPEN
                               ? recorder.c_str()
                               : command.c_str();
        EXPECT_FALSE(Launch(operation, text, "/refused", folder.c_str(), true, NULL));
    }
    ErrorBuffer error;
    // Called directly because Launch would replace the null exit code pointer with a variable of
    // its own.
    EXPECT_FALSE(kelFiles::RunProgramForExitCode(command.c_str(), error.get(), NULL));
    EXPECT_TRUE(Untouched(error));
    // Anything wrongly started would have written its record by now.
    EXPECT_FALSE(WaitForRecord(1500));
}

// A file type of our own whose "open" and "runas" verbs start the recording helper
// with different first arguments, so the record tells which verb the shell used.
class ShellVerbs : public Launching
{
protected:
    void SetUp() override
    {
        Launching::SetUp();
        // The keys were created when the fixture was constructed, before SetUp. They lie under
        // HKEY_LOCAL_MACHINE, so the test process needs the right to write there.
        ASSERT_TRUE(extension.Created());
        // The default value of the extension key names the file type, which leads the shell from
        // .kellaunch to the verbs stored under kelLaunchTestFile.
        ASSERT_TRUE(extension.SetString("", "kelLaunchTestFile"));
        ASSERT_TRUE(type.Created());
        ASSERT_TRUE(SetVerb("open"));
        ASSERT_TRUE(SetVerb("runas"));
        document = folder + "\\document.kellaunch";
        ASSERT_EQ(0, kelFiles::WriteTextFile(document.c_str(), "text"));
    }

    bool SetVerb(const char* verb)
    {
        std::string path = std::string("Software\\Classes\\kelLaunchTestFile\\shell\\") + verb +
                           "\\command";
        // The shell replaces %1 with the path of the document. The quotes keep a path with blanks
        // together and reappear in the recorded command line.
        std::string command = Quoted(recorder) + " " + verb + " \"%1\"";
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL,
                            &key, NULL) != ERROR_SUCCESS)
            return false;
        // The empty name writes the key's default value, where the shell looks for a verb's
        // command. The stored size of a REG_SZ includes the terminator, hence the + 1.
        bool set = RegSetValueExA(key, "", 0, REG_SZ, (const BYTE*)command.c_str(),
                                  (DWORD)command.size() + 1) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }

    keltest::TempKey extension{HKEY_LOCAL_MACHINE, "Software\\Classes\\.kellaunch", 0};
    keltest::TempKey type{HKEY_LOCAL_MACHINE, "Software\\Classes\\kelLaunchTestFile", 0};
    std::string document;
};

TEST_F(ShellVerbs, ShellOpenUsesTheOpenVerbShownAndDoesNotWait)
{
    ErrorBuffer error;
    ASSERT_TRUE(kelFiles::ShellOpen(document.c_str(), error.get()));
    EXPECT_STREQ("", error.get());
    EXPECT_TRUE(error.GuardIntact());
    // ShellOpen returns without waiting for the program, so the record has to be waited for before
    // it is taken.
    ASSERT_TRUE(WaitForRecord(20000));
    Record seen = TakeRecord();
    EXPECT_EQ(Quoted(recorder) + " open " + Quoted(document), seen.commandLine);
    EXPECT_EQ("flags=1 show=5", seen.window);
}

TEST_F(ShellVerbs, RunProgramElevatedUsesTheRunAsVerb)
{
    ErrorBuffer error;
    // Started on a document instead of a program, because only the registered verbs can then tell
    // "runas" from "open". The wait flag is set, so the record can be taken right after the call.
    ASSERT_TRUE(kelFiles::RunProgramElevated(document.c_str(), NULL, true, SW_SHOWNORMAL,
                                             error.get()));
    Record seen = TakeRecord();
    ASSERT_TRUE(seen.present);
    EXPECT_EQ(Quoted(recorder) + " runas " + Quoted(document), seen.commandLine);
}

TEST_F(Launching, RunProgramElevatedStartsElevatedWithTheShowCommandAndKeepsTheErrorText)
{
    const int showCommands[] = {SW_SHOWNORMAL, SW_HIDE, SW_SHOWMINNOACTIVE};
    for (int show : showCommands)
    {
        SCOPED_TRACE(show);
        ErrorBuffer error;
        // A successful elevated start leaves the caller's text as it was, while the other waiting
        // launches leave an empty text. The copy is taken after the text is stored, and the whole
        // buffer is compared with it later.
        kelStrings::CopyText(error.get(), KEL_ERROR_SIZE, "what the caller had");
        ErrorBuffer before = error;
        ASSERT_TRUE(kelFiles::RunProgramElevated(recorder.c_str(), "/Silent /DisplayName:Vorlix",
                                                 true, show, error.get()));
        // It waited: the record is there when the call returns.
        Record seen = TakeRecord();
        ASSERT_TRUE(seen.present);
        EXPECT_EQ(0, memcmp(before.bytes, error.bytes, sizeof error.bytes));
        // The shell puts the program in front of the arguments in its own way, so only the end of
        // the command line and the presence of the path are checked.
        EXPECT_EQ(" /Silent /DisplayName:Vorlix",
                  seen.commandLine.substr(seen.commandLine.size() -
                                          strlen(" /Silent /DisplayName:Vorlix")));
        EXPECT_NE(std::string::npos, seen.commandLine.find(recorder)) << seen.commandLine;
        char window[32];
        kelStrings::FormatText(window, sizeof window, "flags=1 show=%d", show);
        EXPECT_EQ(window, seen.window);
        EXPECT_EQ("elevated=1", seen.elevated);
        printf("started through RunAs as: %s (in %s)\n", seen.commandLine.c_str(),
               seen.folder.c_str());
    }
}

// Runs a failing shell start on a thread of its own, so that an error box the shell
// might show ends the test instead of hanging it: the box is saved and closed.
struct ShellFailure
{
    std::string path;
    bool elevated;
    // Written by the thread and read by the test without a lock. This works because the test looks
    // at it only after FailWithoutABox has returned true, which means that the thread has ended.
    ErrorBuffer error;
    bool result;
};

static DWORD WINAPI StartThroughTheShell(void* parameter)
{
    ShellFailure* failure = (ShellFailure*)parameter;
    failure->result =
        failure->elevated
            ? kelFiles::RunProgramElevated(failure->path.c_str(), "/Silent", true, SW_SHOWNORMAL,
                                           failure->error.get())
            : kelFiles::ShellOpen(failure->path.c_str(), failure->error.get());
    return 0;
}

static BOOL CALLBACK CloseOwnWindow(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // EnumWindows visits the top-level windows of other programs as well, so the process id keeps
    // them from being closed. Hidden windows are passed over because they are not boxes shown to
    // the user.
    if (process == GetCurrentProcessId() && IsWindowVisible(window))
    {
        char title[256] = "";
        GetWindowTextA(window, title, sizeof title);
        *(std::string*)found += std::string("[") + title + "] ";
        // Posted and not sent, so the enumeration does not block on the thread that owns the box.
        // Returning TRUE goes on to further windows.
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// False when the start did not come back by itself within 15 seconds.
static bool FailWithoutABox(ShellFailure& failure, std::string& boxes)
{
    // Also returns false when the thread cannot be created; boxes is then empty.
    HANDLE thread = CreateThread(NULL, 0, StartThroughTheShell, &failure, 0, NULL);
    if (thread == NULL)
        return false;
    bool returned = WaitForSingleObject(thread, 15000) == WAIT_OBJECT_0;
    if (!returned)
    {
        EnumWindows(CloseOwnWindow, (LPARAM)&boxes);
        // Closing the box should let the shell call return, so the thread gets another 15 seconds
        // to end. The result stays false even if it does, because a box or a hang is itself the
        // failure.
        WaitForSingleObject(thread, 15000);
    }
    CloseHandle(thread);
    return returned;
}

TEST_F(Launching, RunProgramElevatedOfAMissingProgramGivesTheLaunchFailureTextWithoutABox)
{
    ShellFailure failure;
    failure.path = folder + "\\missing.exe";
    failure.elevated = true;
    // Starts as the opposite of the expected result, so the later check passes only if the thread
    // stored false.
    failure.result = true;
    std::string boxes;
    ASSERT_TRUE(FailWithoutABox(failure, boxes)) << "the shell showed " << boxes;
    EXPECT_FALSE(failure.result);
    EXPECT_TRUE(failure.error.GuardIntact());
    // Names the program path, not the argument text.
    EXPECT_EQ(LaunchFailure(failure.path, ERROR_FILE_NOT_FOUND), failure.error.get());
    EXPECT_EQ(NULL, strpbrk(failure.error.get(), "\r\n"));
}

TEST_F(Launching, ShellOpenOfAMissingFileGivesTheSystemTextAloneWithoutABox)
{
    ShellFailure failure;
    failure.path = folder + "\\missing.kellaunch";
    failure.elevated = false;
    failure.result = true;
    std::string boxes;
    ASSERT_TRUE(FailWithoutABox(failure, boxes)) << "the shell showed " << boxes;
    EXPECT_FALSE(failure.result);
    EXPECT_TRUE(failure.error.GuardIntact());
    // The exact comparison shows that neither the launch frame nor the path is added, unlike the
    // text RunProgramElevated gives for the same error.
    EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), failure.error.get());
}
