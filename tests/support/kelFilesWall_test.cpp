// The file, log and launch operations against buffers that end at a no-access page:
// paths, command lines, messages and texts at their largest accepted length with the
// terminator on the last readable byte, texts that fill their bound without one, and
// every output (stamps, error texts, file texts) of exactly its stated size.
#include "kelTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;
using keltest::WallText;

namespace
{
// Empty until SetUpTestSuite runs, so PathOfLength may only be called inside the row bodies, which
// run later, and not while the tables themselves are being built.
std::string folder; // this program's scratch folder, made and removed by the tests

// A path of exactly length characters in the scratch folder.
std::string PathOfLength(size_t length, const char* tail = "")
{
    // The padding takes up what the folder and the tail leave: with a folder of 40 characters, a
    // length of 259 and ".log", that is 259 - 41 - 4 = 214 times 'p'. The length must be at least
    // the folder, backslash and tail together, or the unsigned subtraction wraps round. The same
    // length and tail give the same path in every row.
    std::string start = folder + "\\";
    return start + std::string(length - start.size() - strlen(tail), 'p') + tail;
}

// Compared over its own length only, so the reason that follows it in an error text is left open.
const char launchFrame[] = "Unable to run the program: ";

// -----------------------------------------------------------------------------
// The log, file writes, file tests and file reads.
const TableRow fileRows[] = {
    {"GetLogTimeStamp and FormatLogTimeStamp into 4096",
     [] {
         WallBuffer stamp(KEL_TEXT_SIZE);
         kelFiles::GetLogTimeStamp(stamp.get());
         EXPECT_EQ('[', stamp.get()[0]);
         // SYSTEMTIME has the day of the week third, before the day: the 1 is Monday and the 31 is
         // the day of the month.
         SYSTEMTIME time = {2018, 12, 1, 31, 23, 59, 59, 0};
         kelFiles::FormatLogTimeStamp(&time, stamp.get());
         EXPECT_STREQ("[2018-12-31 23:59:59] ", stamp.get());
     }},
    {"WriteLog: the longest message that fits, and one byte more without a terminator",
     [] {
         std::string log = PathOfLength(KEL_PATH_SIZE - 1, ".log");
         WallText logPath(log);
         char stamp[KEL_TEXT_SIZE];
         kelFiles::GetLogTimeStamp(stamp);
         // The stamp's length varies with the digits of month and day, so the room is measured: a
         // stamp of 22 characters leaves 4095 - 22 = 4073 for the message.
         size_t room = KEL_TEXT_SIZE - 1 - strlen(stamp);
         // Both buffers have room + 1 bytes. FillText ends the first with a terminator, leaving
         // exactly room characters; the second is 'u' up to the wall, so looking for its end
         // beyond that bound would fault.
         WallBuffer message(room + 1), unterminated(room + 1, 'u');
         kelFiles::WriteLog(message.FillText('m'), logPath.get(), true);
         kelFiles::WriteLog(unterminated.get(), logPath.get(), true);
         std::string written = keltest::ReadFileBytes(log);
         // One full line of 4095 characters plus the carriage return and line feed. A second line,
         // even a shortened one, would change the size.
         EXPECT_EQ(KEL_TEXT_SIZE - 1 + 2, (int)written.size());
         EXPECT_EQ(std::string::npos, written.find('u'));
         keltest::RemoveFile(log);
     }},
    {"OpenLogFile: a path of 259 with a folder at every other character; 260 without a "
     "terminator",
     [] {
         // Every folder of the path is held while the log opens: as many as a path holds.
         std::string log = folder;
         // Stops at 257 or 258 characters, depending on whether the folder's length is odd or
         // even. From 257 the next line adds "\f" as the file name; from 258 it adds "f" to the
         // last "\d", making the file name "df". Both end at 259.
         while (log.size() < KEL_PATH_SIZE - 1 - 2)
             log += "\\d";
         log += log.size() == KEL_PATH_SIZE - 1 - 2 ? "\\f" : "f";
         ASSERT_EQ((size_t)KEL_PATH_SIZE - 1, log.size());
         // OpenLogFile creates no folders, so the whole chain has to be there first. CreatePath
         // leaves out the name after the last backslash, which is the log itself.
         kelFiles::CreatePath(log.c_str());
         WallText path(log);
         HANDLE file = kelFiles::OpenLogFile(path.get());
         EXPECT_NE(INVALID_HANDLE_VALUE, file);
         // An open log handle keeps its name from being deleted, so it has to be closed before the
         // tree is removed.
         if (file != INVALID_HANDLE_VALUE)
             CloseHandle(file);
         EXPECT_TRUE(keltest::FileExists(log));
         WallBuffer unterminated(KEL_PATH_SIZE);
         memcpy(unterminated.get(), log.c_str(), log.size());
         // The first 259 characters name the log that now exists, so a call that cut the path to
         // fit would open it and fail the check below.
         unterminated.get()[KEL_PATH_SIZE - 1] = 'f';
         EXPECT_EQ(INVALID_HANDLE_VALUE, kelFiles::OpenLogFile(unterminated.get()));
         keltest::RemoveTree(folder + "\\d");
     }},
    {"CreatePath: 259 characters, and 260 without a terminator",
     [] {
         // The trailing backslash makes the last name a folder too, so CreatePath has to create
         // the path to its very end.
         std::string path = PathOfLength(KEL_PATH_SIZE - 1, "\\");
         WallText text(path);
         kelFiles::CreatePath(text.get());
         EXPECT_TRUE(keltest::FileExists(path));
         // Removed before the second call, so that a folder found afterwards could only come from
         // the path of 260 having been cut and used.
         RemoveDirectoryA(path.c_str());
         WallBuffer unterminated(KEL_PATH_SIZE);
         memcpy(unterminated.get(), path.c_str(), path.size());
         unterminated.get()[KEL_PATH_SIZE - 1] = '\\';
         kelFiles::CreatePath(unterminated.get());
         EXPECT_FALSE(keltest::FileExists(path));
     }},
    {"AppendToFile and WriteTextFile: a path of 259 and a text of 4095",
     [] {
         std::string file = PathOfLength(KEL_PATH_SIZE - 1, ".txt");
         WallText path(file);
         WallBuffer text(KEL_TEXT_SIZE);
         text.FillText('t');
         // The write comes first because it replaces the content and the append then adds to it: 2
         // * 4095 = 8190 bytes. The text has no line feed, so nothing grows on its way to the
         // file.
         EXPECT_EQ(0, kelFiles::WriteTextFile(path.get(), text.get()));
         EXPECT_TRUE(kelFiles::AppendToFile(path.get(), text.get()));
         EXPECT_EQ((size_t)2 * (KEL_TEXT_SIZE - 1), keltest::ReadFileBytes(file).size());
         keltest::RemoveFile(file);
     }},
    {"FileExists: a path and a pattern of 259; 260 without a terminator",
     [] {
         std::string file = PathOfLength(KEL_PATH_SIZE - 1);
         ASSERT_TRUE(kelFiles::AppendToFile(file.c_str(), "x"));
         // The pattern has '*' where the file name has its last 'p', so it matches that file at
         // the same length of 259.
         WallText path(file), pattern(PathOfLength(KEL_PATH_SIZE - 1, "*"));
         EXPECT_TRUE(kelFiles::FileExists(path.get()));
         EXPECT_TRUE(kelFiles::FileExists(pattern.get()));
         WallBuffer unterminated(KEL_PATH_SIZE);
         memcpy(unterminated.get(), file.c_str(), file.size());
         // Cut to 259 characters this would name the existing file, so the false below shows that
         // the length is refused and not trimmed.
         unterminated.get()[KEL_PATH_SIZE - 1] = '*';
         EXPECT_FALSE(kelFiles::FileExists(unterminated.get()));
         keltest::RemoveFile(file);
     }},
    {"ReadTextFile: a path of 259, a file longer than the 4096 text",
     [] {
         std::string file = PathOfLength(KEL_PATH_SIZE - 1);
         ASSERT_EQ(0, kelFiles::WriteTextFile(file.c_str(), std::string(5000, 'r').c_str()));
         WallText path(file);
         WallBuffer text(KEL_TEXT_SIZE);
         kelFiles::ReadTextFile(path.get(), text.get());
         // The file's 5000 characters are cut to 4095 with the terminator on the last byte;
         // without that terminator strlen would run into the wall.
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(text.get()));
         keltest::RemoveFile(file);
     }},
};

// -----------------------------------------------------------------------------
// Launches: texts at their bounds, error texts of 2048 at the wall.
typedef bool (*CommandLaunch)(const char*, bool, char*);
// Each operation takes its error text as a type of its own; the table takes plain pointers.
const CommandLaunch commandLaunches[] = {
    [](const char* c, bool w, char* e) { return kelFiles::RunProgram(c, w, e); },
    [](const char* c, bool w, char* e) { return kelFiles::RunProgramHidden(c, w, e); }};
typedef bool (*ProgramLaunch)(const char*, const char*, bool, char*);
const ProgramLaunch programLaunches[] = {
    [](const char* p, const char* a, bool w, char* e) {
        return kelFiles::RunProgramWithArgs(p, a, w, e);
    },
    [](const char* p, const char* a, bool w, char* e) {
        return kelFiles::RunProgramWithArgsHidden(p, a, w, e);
    }};

const TableRow launchRows[] = {
    {"RunProgram, RunProgramHidden: a missing program of 259; 260 without a terminator",
     [] {
         WallText command(PathOfLength(KEL_PATH_SIZE - 1, ".exe"));
         // Two failures are told apart. A program that does not exist is tried, and errorText
         // receives the reason; a command without a terminator is refused, and kept must still
         // hold its 'x' fill in every byte.
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'c'),
             kept(KEL_ERROR_SIZE);
         for (size_t i = 0; i < sizeof commandLaunches / sizeof commandLaunches[0]; ++i)
         {
             EXPECT_FALSE(commandLaunches[i](command.get(), true, errorText.get()));
             EXPECT_EQ(0, strncmp(errorText.get(), launchFrame, strlen(launchFrame)));
             EXPECT_FALSE(commandLaunches[i](unterminated.get(), true, kept.get()));
             EXPECT_TRUE(kept.AllBytesAre('x'));
         }
     }},
    {"RunProgramInFolder: a command line and a folder of 259; either 260 without a terminator",
     [] {
         WallText command(PathOfLength(KEL_PATH_SIZE - 1, ".exe")),
             inFolder(PathOfLength(KEL_PATH_SIZE - 1));
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'c'),
             kept(KEL_ERROR_SIZE);
         EXPECT_FALSE(kelFiles::RunProgramInFolder(command.get(), inFolder.get(), true,
                                                   errorText.get()));
         EXPECT_EQ(0, strncmp(errorText.get(), launchFrame, strlen(launchFrame)));
         // The overlong text is put in one place at a time, with the other argument acceptable, so
         // each bound is tested by itself.
         EXPECT_FALSE(kelFiles::RunProgramInFolder(unterminated.get(), inFolder.get(), true,
                                                   kept.get()));
         EXPECT_FALSE(kelFiles::RunProgramInFolder(command.get(), unterminated.get(), true,
                                                   kept.get()));
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
    {"RunProgramForExitCode: a command line of 4095, its failure text cut at 2047",
     [] {
         std::string missing = PathOfLength(KEL_PATH_SIZE - 1, ".exe");
         // 259 for the program, 1 for the space and 3835 times 'a' make 4095, the longest command
         // line accepted.
         WallText command(missing + " " + std::string(KEL_TEXT_SIZE - 1 - missing.size() - 1, 'a'));
         // The exit code gets just the four bytes of a DWORD before the wall, so a wider write
         // would fault.
         WallBuffer errorText(KEL_ERROR_SIZE), exitCode(sizeof(DWORD));
         EXPECT_FALSE(kelFiles::RunProgramForExitCode(command.get(), errorText.get(),
                                                      (DWORD*)exitCode.get()));
         EXPECT_EQ(KEL_ERROR_SIZE - 1, (int)strlen(errorText.get()));
         WallBuffer unterminated(KEL_TEXT_SIZE, 'c'), kept(KEL_ERROR_SIZE);
         EXPECT_FALSE(kelFiles::RunProgramForExitCode(unterminated.get(), kept.get(),
                                                      (DWORD*)exitCode.get()));
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
    {"RunProgramForExitCode: a program started with a command line of 4095",
     [] {
         // The quotes keep a path with spaces together as the program's name. The 3 is the exit
         // code expected back below, and the space after it keeps the filling a separate argument.
         std::string helper = "\"" + keltest::HelperPath("kelExitWith.exe") + "\" 3 ";
         WallText command(helper + std::string(KEL_TEXT_SIZE - 1 - helper.size(), 'a'));
         WallBuffer errorText(KEL_ERROR_SIZE), exitCode(sizeof(DWORD));
         EXPECT_TRUE(kelFiles::RunProgramForExitCode(command.get(), errorText.get(),
                                                     (DWORD*)exitCode.get()));
         EXPECT_EQ(3u, *(DWORD*)exitCode.get());
         EXPECT_STREQ("", errorText.get());
     }},
    {"RunProgramWithArgs, RunProgramWithArgsHidden: a path and arguments of 259; 260 without a "
     "terminator",
     [] {
         WallText program(PathOfLength(KEL_PATH_SIZE - 1, ".exe")),
             arguments(std::string(KEL_PATH_SIZE - 1, 'a'));
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'c'),
             kept(KEL_ERROR_SIZE);
         for (size_t i = 0; i < sizeof programLaunches / sizeof programLaunches[0]; ++i)
         {
             EXPECT_FALSE(programLaunches[i](program.get(), arguments.get(), true, errorText.get()));
             // Arguments that are too long go with errorText and not with kept: the launch must
             // fail, but an untouched buffer is asked for only when the program path is too long.
             EXPECT_FALSE(programLaunches[i](program.get(), unterminated.get(), true, errorText.get()));
             EXPECT_EQ(0, strncmp(errorText.get(), launchFrame, strlen(launchFrame)));
             EXPECT_FALSE(programLaunches[i](unterminated.get(), arguments.get(), true, kept.get()));
             EXPECT_TRUE(kept.AllBytesAre('x'));
         }
     }},
    {"RunProgramElevated: a missing program and arguments of 259; 260 without a terminator",
     [] {
         WallText program(PathOfLength(KEL_PATH_SIZE - 1, ".exe")),
             arguments(std::string(KEL_PATH_SIZE - 1, 'a'));
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'c'),
             kept(KEL_ERROR_SIZE);
         EXPECT_FALSE(kelFiles::RunProgramElevated(program.get(), arguments.get(), true, SW_HIDE,
                                                   errorText.get()));
         EXPECT_FALSE(kelFiles::RunProgramElevated(program.get(), unterminated.get(), true, SW_HIDE,
                                                   errorText.get()));
         EXPECT_EQ(0, strncmp(errorText.get(), launchFrame, strlen(launchFrame)));
         EXPECT_FALSE(kelFiles::RunProgramElevated(unterminated.get(), arguments.get(), true,
                                                   SW_HIDE, kept.get()));
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
    {"ShellOpen: a missing file of 259; 260 without a terminator",
     [] {
         // The AppendToFile row uses this same path, so the file must have been removed there for
         // the open to fail here.
         WallText path(PathOfLength(KEL_PATH_SIZE - 1, ".txt"));
         WallBuffer errorText(KEL_ERROR_SIZE), unterminated(KEL_PATH_SIZE, 'c'),
             kept(KEL_ERROR_SIZE);
         EXPECT_FALSE(kelFiles::ShellOpen(path.get(), errorText.get()));
         // The launch frame is not required here, only some text, counted within the buffer's 2048
         // bytes.
         EXPECT_LT(0, kelStrings::TextLength(errorText.get(), KEL_ERROR_SIZE));
         EXPECT_FALSE(kelFiles::ShellOpen(unterminated.get(), kept.get()));
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
};

// The folder is made once for both tests and not per row. Since rows share paths, each has to
// remove what it creates, or a later row would find a file it expects to be absent.
class kelFilesWall : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { folder = keltest::MakeTempFolder("fileswall"); }
    static void TearDownTestSuite() { keltest::RemoveTree(folder); }
};
} // namespace

TEST_F(kelFilesWall, LogsWritesAndReadsKeepToTheirBuffers) { keltest::RunTable(fileRows); }

// Can be run without the other test, since the suite's setup makes the folder and these rows need
// no file left by the first table.
TEST_F(kelFilesWall, LaunchesKeepToTheirBuffers) { keltest::RunTable(launchRows); }
