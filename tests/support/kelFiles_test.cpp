#include "kelTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <errno.h>
#include <string.h>

using keltest::GuardedBuffer;

namespace
{
// A scratch folder per test, removed afterwards.
class LogFolder : public ::testing::Test
{
protected:
    void SetUp() override { folder = keltest::MakeTempFolder("files"); }
    void TearDown() override { keltest::RemoveTree(folder); }
    std::string Path(const char* name) const { return folder + "\\" + name; }
    std::string folder;
};

// The stamp of a line: "[" ... "] ", as long as it is.
size_t StampLength(const std::string& line)
{
    size_t close = line.find("] ");
    return close == std::string::npos ? 0 : close + 2;
}
} // namespace

TEST(LogTimeStamp, FormatsLocalTimeWithUnpaddedDateAndPaddedTime)
{
    struct Case
    {
        WORD year, month, day, hour, minute, second;
        const char* stamp;
    } cases[] = {
        {2018, 5, 9, 7, 3, 4, "[2018-5-9 07:03:04] "},
        {2018, 12, 31, 23, 59, 59, "[2018-12-31 23:59:59] "},
        {2026, 1, 1, 0, 0, 0, "[2026-1-1 00:00:00] "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stamp);
        SYSTEMTIME time = {};
        time.wYear = c.year;
        time.wMonth = c.month;
        time.wDay = c.day;
        time.wHour = c.hour;
        time.wMinute = c.minute;
        time.wSecond = c.second;
        GuardedBuffer<KEL_TEXT_SIZE> stamp;
        kelFiles::FormatLogTimeStamp(&time, stamp.get());
        EXPECT_STREQ(c.stamp, stamp.get());
        EXPECT_TRUE(stamp.GuardIntact());
    }
}

TEST(LogTimeStamp, ReadsTheLocalClock)
{
    SYSTEMTIME before, after;
    char stamp[KEL_TEXT_SIZE];
    char expectBefore[KEL_TEXT_SIZE], expectAfter[KEL_TEXT_SIZE];
    GetLocalTime(&before);
    kelFiles::GetLogTimeStamp(stamp);
    GetLocalTime(&after);
    kelFiles::FormatLogTimeStamp(&before, expectBefore);
    kelFiles::FormatLogTimeStamp(&after, expectAfter);
    EXPECT_TRUE(strcmp(stamp, expectBefore) == 0 || strcmp(stamp, expectAfter) == 0) << stamp;
}

TEST_F(LogFolder, WriteLogAppendsStampedLinesWithCarriageReturnLineFeed)
{
    std::string log = Path("test.log");
    kelFiles::WriteLog("Done.", log.c_str(), true);
    kelFiles::WriteLog("Second line", log.c_str(), true);
    std::string content = keltest::ReadFileBytes(log);
    size_t first = content.find("\r\n");
    ASSERT_NE(std::string::npos, first) << content;
    std::string line1 = content.substr(0, first);
    std::string line2 = content.substr(first + 2);
    size_t stamp1 = StampLength(line1);
    ASSERT_GE(stamp1, 20u);
    ASSERT_LE(stamp1, 22u);
    EXPECT_EQ("Done.", line1.substr(stamp1));
    EXPECT_EQ("Second line\r\n", line2.substr(StampLength(line2)));
    EXPECT_EQ('[', line1[0]);
}

TEST_F(LogFolder, WriteLogWithFlagOffCreatesNothing)
{
    std::string log = Path("never.log");
    kelFiles::WriteLog("Done.", log.c_str(), false);
    EXPECT_FALSE(keltest::FileExists(log));
}

TEST_F(LogFolder, WriteLogDropsALineThatDoesNotFitWhole)
{
    std::string log = Path("long.log");
    char stamp[KEL_TEXT_SIZE];
    kelFiles::GetLogTimeStamp(stamp);
    // The write's stamp is as long as ours unless the month or day changes between.
    size_t room = KEL_TEXT_SIZE - 1 - strlen(stamp);
    std::string fits(room, 'f');
    std::string tooLong(room + 1, 't');
    kelFiles::WriteLog(tooLong.c_str(), log.c_str(), true);
    EXPECT_FALSE(keltest::FileExists(log));
    kelFiles::WriteLog(fits.c_str(), log.c_str(), true);
    std::string content = keltest::ReadFileBytes(log);
    EXPECT_EQ(KEL_TEXT_SIZE - 1 + 2u, content.size());
    EXPECT_EQ(fits + "\r\n", content.substr(StampLength(content)));
}

TEST_F(LogFolder, WriteLogTurnsALineFeedInTheMessageIntoALineBreak)
{
    std::string log = Path("feed.log");
    kelFiles::WriteLog("first\nsecond", log.c_str(), true);
    std::string content = keltest::ReadFileBytes(log);
    EXPECT_EQ("first\r\nsecond\r\n", content.substr(StampLength(content)));
}

TEST_F(LogFolder, WriteLogCreatesNoFolder)
{
    std::string log = Path("missing\\sub\\test.log");
    kelFiles::WriteLog("Done.", log.c_str(), true);
    EXPECT_FALSE(keltest::FileExists(Path("missing")));
}

TEST_F(LogFolder, CreatePathCreatesEveryFolderButNotTheFileName)
{
    struct Case
    {
        const char* relative;
        const char* folderMade;
        const char* notMade;
    } cases[] = {
        {"a\\b\\", "a\\b", NULL},
        {"c\\d\\file.log", "c\\d", "c\\d\\file.log"},
        {"e\\f\\g\\h.txt", "e\\f\\g", "e\\f\\g\\h.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.relative);
        kelFiles::CreatePath(Path(c.relative).c_str());
        DWORD attributes = GetFileAttributesA(Path(c.folderMade).c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (c.notMade != NULL)
        {
            EXPECT_FALSE(keltest::FileExists(Path(c.notMade)));
        }
    }
}

TEST_F(LogFolder, CreatePathAcceptsAtMost259Characters)
{
    // folder\<name padded>\x: the whole path is 259 or 260 characters long.
    for (size_t total : {259u, 260u})
    {
        SCOPED_TRACE(total);
        std::string prefix = folder + "\\" + (total == 259 ? "p" : "q");
        std::string path = prefix + std::string(total - prefix.size() - 2, 'n') + "\\x";
        ASSERT_EQ(total, path.size());
        kelFiles::CreatePath(path.c_str());
        std::string made = path.substr(0, path.size() - 2);
        EXPECT_EQ(total == 259, keltest::FileExists(made));
    }
}

TEST_F(LogFolder, CreatePathIgnoresNullAndPathsWithoutFolder)
{
    kelFiles::CreatePath(NULL);
    kelFiles::CreatePath("");
    kelFiles::CreatePath("plainname");
    SUCCEED();
}

TEST_F(LogFolder, AppendToFileAddsTextUnchangedAndCreatesFolders)
{
    std::string file = Path("x\\y\\append.txt");
    EXPECT_TRUE(kelFiles::AppendToFile(file.c_str(), "one"));
    EXPECT_TRUE(kelFiles::AppendToFile(file.c_str(), " two\n"));
    EXPECT_EQ("one two\r\n", keltest::ReadFileBytes(file));
    // A folder cannot be opened as a file.
    EXPECT_FALSE(kelFiles::AppendToFile(Path("x").c_str(), "text"));
}

TEST_F(LogFolder, WriteTextFileReplacesContentAndReportsOpenErrors)
{
    std::string file = Path("z\\text.txt");
    EXPECT_EQ(0, kelFiles::WriteTextFile(file.c_str(), "first version\n"));
    EXPECT_EQ(0, kelFiles::WriteTextFile(file.c_str(), "second"));
    EXPECT_EQ("second", keltest::ReadFileBytes(file));
    EXPECT_EQ(EACCES, kelFiles::WriteTextFile(Path("z").c_str(), "text"));
}

TEST(WallBuffer, EndsAtAPageThatCannotBeTouched)
{
    keltest::WallBuffer buffer(KEL_PATH_SIZE);
    ASSERT_TRUE(buffer.get() != NULL);
    MEMORY_BASIC_INFORMATION behind;
    ASSERT_NE(0u, VirtualQuery(buffer.get() + KEL_PATH_SIZE, &behind, sizeof behind));
    EXPECT_EQ((DWORD)PAGE_NOACCESS, behind.Protect);
    EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(buffer.FillText('a')));
}

TEST_F(LogFolder, FileExistsAndReadTextFileStopAtTheirBounds)
{
    std::string file = Path("t\\lines.txt");
    kelFiles::CreatePath(file.c_str());
    ASSERT_TRUE(kelFiles::AppendToFile(file.c_str(), "one\ntwo\n"));
    EXPECT_TRUE(kelFiles::FileExists(file.c_str()));
    EXPECT_FALSE(kelFiles::FileExists(Path("t").c_str()));
    EXPECT_TRUE(kelFiles::FileExists(Path("t\\*").c_str()));

    // The longest path accepted, its terminator on the last readable byte.
    std::string longest = folder + "\\" + std::string(KEL_PATH_SIZE - 2 - folder.size(), 'w');
    keltest::WallBuffer path(KEL_PATH_SIZE);
    EXPECT_FALSE(kelFiles::FileExists(path.PutText(longest.c_str())));

    keltest::WallBuffer text(KEL_TEXT_SIZE);
    kelFiles::ReadTextFile(file.c_str(), text.get());
    EXPECT_STREQ("one\ntwo\n", text.get());
}
