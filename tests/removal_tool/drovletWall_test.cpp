// The package-removal tool's own operations on caller's buffers, against buffers that
// end at a no-access page: its name, log-name and lookup texts at their largest length
// with the terminator on the last readable byte, and outputs of exactly their size.
#include "kelTest.h"

#include "RemovalRun.h"
#include "kelStrings.h"

#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;
using keltest::WallText;

namespace
{
// Ends with a backslash because the log's name is appended directly.
const char logFolder[] = "C:\\ProgramData\\Kelmorra\\Logs\\";

const TableRow removalRows[] = {
    {"MakeLogFileName: a name of 259 into 260; 260 without a terminator and longer ones cut",
     [] {
         std::string name(KEL_PATH_SIZE - 1, 'n');
         // The dots take the last two places, indexes 257 and 258. Each becomes one underscore, so
         // the result is 257 'n' and "__", still 259 characters.
         name[KEL_PATH_SIZE - 2] = '.';
         name[KEL_PATH_SIZE - 3] = '.';
         WallText displayName(name);
         WallBuffer fileName(KEL_PATH_SIZE);
         MakeLogFileName(displayName.get(), fileName.get());
         EXPECT_EQ(std::string(KEL_PATH_SIZE - 3, 'n') + "__", std::string(fileName.get()));
         // With 260 'n' and no terminator, reading must stop at the 260th byte; the result keeps
         // 259, the last place going to the terminator.
         WallBuffer unterminated(KEL_PATH_SIZE, 'n');
         MakeLogFileName(unterminated.get(), fileName.get());
         EXPECT_EQ(std::string(KEL_PATH_SIZE - 1, 'n'), std::string(fileName.get()));
         WallBuffer longest(KEL_TEXT_SIZE);
         // Of 4095 slashes only the first 259 fit, each replaced by an underscore.
         MakeLogFileName(longest.FillText('/'), fileName.get());
         EXPECT_EQ(std::string(KEL_PATH_SIZE - 1, '_'), std::string(fileName.get()));
     }},
    {"FindMsiProductCode: a name of 4095, the result into 4096",
     [] {
         WallBuffer name(KEL_TEXT_SIZE), result(KEL_TEXT_SIZE);
         FindMsiProductCode(name.FillText('q'), result.get(), false, false);
         EXPECT_STREQ("", result.get());
         // The same name is looked up again with the third argument changed; a name that matches
         // nothing must give an empty result either way.
         FindMsiProductCode(name.get(), result.get(), true, false);
         EXPECT_STREQ("", result.get());
     }},
    {"RunRemoval: a command line of 4095, and one of 32,000 that no switch search takes",
     [] {
         std::string start = "/DisplayName:KelTest Wall Nothing /silent";
         // The switches take 41 characters and 4054 blanks follow. They stand behind "/silent", so
         // the display name, and with it the log's name, stays the same.
         WallText commandLine(start + std::string(KEL_TEXT_SIZE - 1 - start.size(), ' '));
         EXPECT_EQ(0, RunRemoval(commandLine.get()));
         std::string log = std::string(logFolder) + "KelTest Wall Nothing_uninstall.log";
         std::string written = keltest::ReadFileBytes(log);
         // Removed before the second run, since the check at the end takes a missing log as proof
         // that this run wrote none.
         keltest::RemoveFile(log);
         // This line shows that the name was found in the full-length text and looked up; the exit
         // code is 0 even when no switch is recognised.
         EXPECT_NE(std::string::npos, written.find("Unable to find product code in the registry."));
         // The same switches with 31,959 blanks: only the length differs, so the missing log comes
         // from that alone.
         WallText longest(start + std::string(32000 - start.size(), ' '));
         EXPECT_EQ(0, RunRemoval(longest.get()));
         EXPECT_FALSE(keltest::FileExists(log));
     }},
};
} // namespace

TEST(drovletWall, OwnOperationsKeepToTheirBuffers) { keltest::RunTable(removalRows); }
