#include "filesTest.h"
#include "kelTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <aclapi.h>
#include <sddl.h>

#include <errno.h>
#include <string.h>

#include <set>
#include <vector>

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

namespace
{
typedef std::vector<std::string> Lines;

// The messages of a log's lines, stamps taken off.
Lines LogMessages(const std::string& path)
{
    Lines messages;
    for (const std::string& line : keltest::SplitLines(keltest::ReadFileBytes(path)))
        messages.push_back(line.substr(StampLength(line)));
    return messages;
}

const char outsideBytes[] = "[2026-1-1 00:00:00] Another program's file.\r\nNo line of ours.\r\n";

enum LinkKind
{
    HARD_LINK,      // a second name of the outside file
    HARD_LINK_HELD, // the same, the outside file held open without sharing deletion
    SYMBOLIC_LINK,  // a symbolic link to the outside file
    FOLDER_LINK     // the log's folder a symbolic link to the outside folder
};

// A link at a log's name or folder for one case, removed with the object (before the
// folders are, so that no removal goes through a folder link).
class PlantedLink
{
public:
    PlantedLink() : hostMade(false), held(INVALID_HANDLE_VALUE) {}
    ~PlantedLink()
    {
        Release();
        if (folder.empty())
            return;
        if (hostMade)
            filestest::RunHostShell("rm -f '" + filestest::UnixPath(folder) + "'");
        else
            RemoveDirectoryA(folder.c_str());
    }
    // Makes the link; "" when done, else why this Windows cannot make it.
    std::string Plant(LinkKind kind, const std::string& log, const std::string& logFolder,
                      const std::string& outside, const std::string& outsideFolder)
    {
        if (kind == HARD_LINK || kind == HARD_LINK_HELD)
        {
            if (!CreateHardLinkA(log.c_str(), outside.c_str(), NULL))
                return "CreateHardLinkA failed with " + std::to_string(GetLastError());
            if (kind == HARD_LINK_HELD)
                held = CreateFileA(outside.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   NULL, OPEN_EXISTING, 0, NULL);
            return held == INVALID_HANDLE_VALUE && kind == HARD_LINK_HELD ? "the outside file "
                                                                           "could not be held"
                                                                         : "";
        }
        if (kind == SYMBOLIC_LINK)
        {
            BOOL answer = CreateSymbolicLinkA(log.c_str(), outside.c_str(), 0);
            if (keltest::FileExists(log))
                return "";
            // A link the host makes would not do: Wine shows it as a plain file (attributes
            // 0x20, one name, no reparse flag, by name or by handle) and opens the file it
            // leads to, so no program under Wine can tell it.
            return "a symbolic link to a file: CreateSymbolicLinkA answers " +
                   std::to_string(answer) + " and makes none, and one the host makes shows "
                   "as a plain file of one name without FILE_ATTRIBUTE_REPARSE_POINT";
        }
        folder = logFolder;
        if (CreateSymbolicLinkA(logFolder.c_str(), outsideFolder.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
            keltest::FileExists(logFolder))
            return "";
        // Wine makes none (above); a folder link the host makes shows by its name as
        // FILE_ATTRIBUTE_REPARSE_POINT, as a Windows one does.
        std::string unixOutside = filestest::UnixPath(outsideFolder);
        hostMade = !unixOutside.empty() &&
                   filestest::RunHostShell("ln -s '" + unixOutside + "' '" +
                                           filestest::UnixPath(logFolder) + "'");
        DWORD attributes = GetFileAttributesA(logFolder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return "";
        return "no folder link could be made";
    }
    void Release()
    {
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }

private:
    PlantedLink(const PlantedLink&);
    PlantedLink& operator=(const PlantedLink&);
    std::string folder;
    bool hostMade;
    HANDLE held;
};
struct LinkCase
{
    const char* what;
    LinkKind link;
    bool betweenLines; // planted after the first line, else before it
    Lines logged;      // what the log's name holds afterwards, when a file of its own
    bool ownFile;
};

// Each case in a folder of its own: a log folder and an outside folder with a file of
// another program's; the link planted, then WriteLog's lines around it.
class LinkedLog : public LogFolder
{
protected:
    void Run(const std::vector<LinkCase>& cases)
    {
        std::set<std::string> cannotMake;
        for (const LinkCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::string why = RunCase(c);
            if (!why.empty())
                cannotMake.insert(why);
        }
        if (cannotMake.empty())
            return;
        std::string said;
        for (const std::string& why : cannotMake)
            said += why + "; ";
        GTEST_SKIP() << "links this Windows cannot make, their cases not run: " << said;
    }

private:
    // "" when the case ran, else why its link could not be made.
    std::string RunCase(const LinkCase& c)
    {
        std::string base = Path(("case" + std::to_string(++number)).c_str());
        std::string logs = base + "\\logs", outsideFolder = base + "\\outside";
        std::string log = logs + "\\test.log", outside = outsideFolder + "\\other.txt";
        EXPECT_TRUE(CreateDirectoryA(base.c_str(), NULL));
        EXPECT_TRUE(CreateDirectoryA(outsideFolder.c_str(), NULL));
        EXPECT_TRUE(keltest::WriteFileBytes(outside, outsideBytes));
        if (c.link != FOLDER_LINK || c.betweenLines)
        {
            EXPECT_TRUE(CreateDirectoryA(logs.c_str(), NULL));
        }
        std::set<std::string> outsideFiles = keltest::FileList(outsideFolder);

        PlantedLink link;
        std::string why;
        if (!c.betweenLines)
            why = link.Plant(c.link, log, logs, outside, outsideFolder);
        if (!why.empty())
            return why;
        kelFiles::WriteLog("first", log.c_str(), true);
        if (c.betweenLines)
        {
            EXPECT_EQ(Lines{"first"}, LogMessages(log));
            if (c.link == FOLDER_LINK)
            {
                EXPECT_TRUE(MoveFileA(logs.c_str(), (base + "\\aside").c_str()));
            }
            else
            {
                EXPECT_TRUE(DeleteFileA(log.c_str()));
            }
            why = link.Plant(c.link, log, logs, outside, outsideFolder);
            if (!why.empty())
                return why;
        }
        kelFiles::WriteLog("second", log.c_str(), true);
        link.Release();

        EXPECT_EQ(outsideBytes, keltest::ReadFileBytes(outside));
        EXPECT_EQ(outsideFiles, keltest::FileList(outsideFolder));
        if (c.link == FOLDER_LINK)
        {
            if (c.betweenLines)
            {
                EXPECT_EQ(Lines{"first"}, LogMessages(base + "\\aside\\test.log"));
            }
            return "";
        }
        DWORD attributes = GetFileAttributesA(log.c_str());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        if (c.ownFile)
        {
            EXPECT_EQ(c.logged, LogMessages(log));
            EXPECT_EQ(1u, keltest::LinkCount(log));
            EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_REPARSE_POINT);
            return "";
        }
        EXPECT_EQ(2u, keltest::LinkCount(log));
        // Once the file is free again, the link gives way at the next line.
        kelFiles::WriteLog("third", log.c_str(), true);
        EXPECT_EQ(Lines{"third"}, LogMessages(log));
        EXPECT_EQ(1u, keltest::LinkCount(log));
        EXPECT_EQ(outsideBytes, keltest::ReadFileBytes(outside));
        return "";
    }
    int number = 0;
};
} // namespace

// Hard links at a log's name and links on its way, there before the first line or put
// there between two: the file or folder a link leads to stays as it was, a link at the
// name gives way to a file of the log's own, and a log that cannot be had so loses its
// lines while the program goes on.
TEST_F(LinkedLog, WriteLogNeverWritesThroughAHardLinkOrAFolderLink)
{
    Run({
        {"a hard link before the first line", HARD_LINK, false, {"first", "second"}, true},
        {"a hard link in the log's place between two lines", HARD_LINK, true, {"second"}, true},
        // Its name cannot be deleted: both lines are lost, the link stays as it was.
        {"a hard link whose file is held without sharing deletion", HARD_LINK_HELD, false, {}, false},
        // A folder link is not ours to remove; the log is left out.
        {"the log's folder a link before the first line", FOLDER_LINK, false, {}, false},
        {"the log's folder made a link between two lines", FOLDER_LINK, true, {}, false},
    });
}

TEST_F(LinkedLog, WriteLogNeverWritesThroughASymbolicLinkAtTheLogsName)
{
    Run({
        {"a symbolic link before the first line", SYMBOLIC_LINK, false, {"first", "second"}, true},
        {"a symbolic link in the log's place between two lines", SYMBOLIC_LINK, true, {"second"}, true},
    });
}

// The handle keeps the log's name while it is open: the name can be neither deleted nor
// renamed (and so not replaced by a link), while other programs still read and append.
TEST_F(LogFolder, OpenLogFileHoldsTheNameButSharesReadingAndWriting)
{
    std::string log = Path("held.log");
    ASSERT_TRUE(keltest::WriteFileBytes(log, "earlier\r\n"));
    HANDLE held = kelFiles::OpenLogFile(log.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_FALSE(DeleteFileA(log.c_str()));
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_FALSE(MoveFileA(log.c_str(), Path("moved.log").c_str()));
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_TRUE(kelFiles::AppendToFile(log.c_str(), "another writer\n"));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(held, "ours\r\n", 6, &written, NULL));
    EXPECT_EQ("earlier\r\nanother writer\r\nours\r\n", keltest::ReadFileBytes(log));
    CloseHandle(held);
    EXPECT_TRUE(DeleteFileA(log.c_str()));
    // No path, or a folder that is missing: nothing is opened or created.
    EXPECT_EQ(INVALID_HANDLE_VALUE, kelFiles::OpenLogFile(NULL));
    EXPECT_EQ(INVALID_HANDLE_VALUE, kelFiles::OpenLogFile(""));
    EXPECT_EQ(INVALID_HANDLE_VALUE, kelFiles::OpenLogFile(Path("missing\\x.log").c_str()));
    EXPECT_FALSE(keltest::FileExists(Path("missing")));
}

// A run's log held open: opened at its first line, every line on disk at once, its name
// kept from deletion (and so from a link in its place) between lines, let go by Close.
// A log that cannot be had loses its line and is tried again with the next.
TEST_F(LogFolder, WriteLogHeldKeepsTheLogOpenBetweenItsLines)
{
    std::string log = Path("held run\\run.log");
    {
        HeldLog held;
        kelFiles::WriteLogHeld("lost: no folder yet", log.c_str(), held);
        EXPECT_EQ(INVALID_HANDLE_VALUE, held.file);
        kelFiles::CreatePath(log.c_str());
        kelFiles::WriteLogHeld("first", log.c_str(), held);
        ASSERT_NE(INVALID_HANDLE_VALUE, held.file);
        HANDLE first = held.file;
        EXPECT_NE(std::string::npos, keltest::ReadFileBytes(log).find("] first\r\n"));
        EXPECT_FALSE(DeleteFileA(log.c_str()));
        EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
        char stamp[KEL_TEXT_SIZE];
        kelFiles::GetLogTimeStamp(stamp);
        std::string tooLong(KEL_TEXT_SIZE - strlen(stamp), 't');
        kelFiles::WriteLogHeld(tooLong.c_str(), log.c_str(), held);
        kelFiles::WriteLogHeld("second", log.c_str(), held);
        EXPECT_EQ(first, held.file);
        HeldLogCloser closer(held);
    }
    Lines messages;
    for (const std::string& line : keltest::SplitLines(keltest::ReadFileBytes(log)))
        messages.push_back(line.substr(StampLength(line)));
    EXPECT_EQ(Lines({"first", "second"}), messages);
    EXPECT_TRUE(DeleteFileA(log.c_str()));
    HeldLog none;
    kelFiles::WriteLogHeld(NULL, log.c_str(), none);
    kelFiles::WriteLogHeld("x", NULL, none);
    EXPECT_EQ(INVALID_HANDLE_VALUE, none.file);
    EXPECT_FALSE(keltest::FileExists(log));
}

// Lines of one moment through one call: in their order, each stamped, the null and the
// over-long ones left out, all on disk when the call returns; nothing is opened when no
// line is to be written.
TEST_F(LogFolder, WriteLogHeldWritesSeveralLinesOfOneMoment)
{
    std::string log = Path("held lines\\run.log");
    kelFiles::CreatePath(log.c_str());
    char stamp[KEL_TEXT_SIZE];
    kelFiles::GetLogTimeStamp(stamp);
    std::string tooLong(KEL_TEXT_SIZE - strlen(stamp), 't');
    {
        HeldLog held;
        HeldLogCloser closer(held);
        const char* nothing[] = {NULL, tooLong.c_str()};
        kelFiles::WriteLogHeld(nothing, 2, log.c_str(), held);
        kelFiles::WriteLogHeld(NULL, 2, log.c_str(), held);
        const char* one[] = {"never"};
        kelFiles::WriteLogHeld(one, 0, log.c_str(), held);
        EXPECT_EQ(INVALID_HANDLE_VALUE, held.file);
        EXPECT_FALSE(keltest::FileExists(log));
        const char* lines[] = {"first", NULL, tooLong.c_str(), "second\nwrapped", "third"};
        kelFiles::WriteLogHeld(lines, 5, log.c_str(), held);
        EXPECT_NE(INVALID_HANDLE_VALUE, held.file);
        // On disk for another reader while the log is still held.
        std::string bytes = keltest::ReadFileBytes(log);
        Lines messages;
        for (const std::string& line : keltest::SplitLines(bytes))
            messages.push_back(line.substr(StampLength(line)));
        EXPECT_EQ(Lines({"first", "second", "wrapped", "third"}), messages);
        EXPECT_EQ(0u, bytes.find('['));
        EXPECT_NE(std::string::npos, bytes.find("] second\r\nwrapped\r\n["));
    }
    EXPECT_TRUE(DeleteFileA(log.c_str()));
}

// One held log asked for another path lets the first go and writes the line where it
// was asked to, never into the log it held.
TEST_F(LogFolder, WriteLogHeldForAnotherPathOpensThatOne)
{
    std::string first = Path("held two\\first.log");
    std::string second = Path("held two\\second.log");
    kelFiles::CreatePath(first.c_str());
    {
        HeldLog held;
        HeldLogCloser closer(held);
        kelFiles::WriteLogHeld("one", first.c_str(), held);
        kelFiles::WriteLogHeld("two", second.c_str(), held);
        EXPECT_NE(INVALID_HANDLE_VALUE, held.file);
        EXPECT_STREQ(second.c_str(), held.path);
        EXPECT_TRUE(DeleteFileA(first.c_str())) << "the first log is still held";
    }
    std::string bytes = keltest::ReadFileBytes(second);
    EXPECT_EQ(std::string::npos, bytes.find("] one\r\n"));
    EXPECT_NE(std::string::npos, bytes.find("] two\r\n"));
    EXPECT_TRUE(DeleteFileA(second.c_str()));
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

// ---------------------------------------------------------------- the log folder's access

namespace
{
// The access list of a folder in SDDL, as Windows gives it back; empty when it has none.
std::string FolderAccess(const std::string& folder)
{
    PSECURITY_DESCRIPTOR descriptor = NULL;
    PACL dacl = NULL;
    if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL,
                              NULL, &dacl, NULL, &descriptor) != ERROR_SUCCESS)
        return "";
    char* text = NULL;
    std::string result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, NULL))
    {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}
} // namespace

TEST(LogFolderAccess, OnlySystemAndAdministratorsMayWriteUsersMayRead)
{
    // The decision on its own: the descriptor the folders are created with.
    PSECURITY_DESCRIPTOR descriptor = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        kelFiles::LogFolderAccess(), SDDL_REVISION_1, &descriptor, NULL));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // Nothing inherited from the looser folder above.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = NULL;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != NULL);
    ASSERT_EQ(3u, dacl->AceCount);
    struct Expected
    {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK mask;
    } expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    for (DWORD i = 0; i < dacl->AceCount; ++i)
    {
        SCOPED_TRACE(i);
        ACCESS_ALLOWED_ACE* ace = NULL;
        ASSERT_TRUE(GetAce(dacl, i, (void**)&ace));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags);
        EXPECT_EQ(expected[i].mask, ace->Mask);
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        ASSERT_TRUE(CreateWellKnownSid(expected[i].sid, NULL, sid, &size));
        EXPECT_TRUE(EqualSid(sid, &ace->SidStart));
        // Users may not write, add files or folders, or change the list.
        if (expected[i].sid == WinBuiltinUsersSid)
        {
            EXPECT_EQ(0u, ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                       WRITE_OWNER | FILE_DELETE_CHILD));
        }
    }
    LocalFree(descriptor);
}

TEST_F(LogFolder, CreateLogFolderMakesTheMissingFoldersOnlyWithAdministratorRights)
{
    std::string log = Path("Kelmorra\\Logs\\run.log");
    // Without administrator rights: neither folder nor log.
    EXPECT_FALSE(kelFiles::CreateLogFolder(log.c_str(), false));
    EXPECT_FALSE(keltest::FileExists(Path("Kelmorra")));
    EXPECT_FALSE(kelFiles::IsFolder(Path("Kelmorra").c_str()));

    EXPECT_TRUE(kelFiles::CreateLogFolder(log.c_str(), true));
    EXPECT_TRUE(kelFiles::IsFolder(Path("Kelmorra\\Logs").c_str()));
    EXPECT_FALSE(keltest::FileExists(log));
    // Again, with the folders there: true, nothing else made.
    EXPECT_TRUE(kelFiles::CreateLogFolder(log.c_str(), true));
    // Refusals.
    EXPECT_FALSE(kelFiles::CreateLogFolder(NULL, true));
    EXPECT_FALSE(kelFiles::CreateLogFolder("", true));
    std::string tooLong = folder + "\\" + std::string(KEL_PATH_SIZE, 'f') + "\\x.log";
    EXPECT_FALSE(kelFiles::CreateLogFolder(tooLong.c_str(), true));

    std::string access = FolderAccess(Path("Kelmorra\\Logs"));
    if (access.find("D:P") == std::string::npos)
        GTEST_SKIP() << "Wine keeps no access list beyond the Unix mode bits: the created "
                        "folder reads back as \"" << access << "\"; the descriptor the "
                        "folders are created with is checked on its own above";
    EXPECT_NE(std::string::npos, access.find("(A;OICI;FA;;;SY)"));
    EXPECT_NE(std::string::npos, access.find("(A;OICI;FA;;;BA)"));
}

TEST_F(LogFolder, ChooseLogFileTakesASecondFileBesideALogAnotherProgramHolds)
{
    std::string log = Path("Vorlix_uninstall.log");
    GuardedBuffer<KEL_PATH_SIZE> chosen;
    EXPECT_EQ(0, kelFiles::ChooseLogFile(log.c_str(), chosen.get()));
    EXPECT_EQ(log, chosen.get());
    EXPECT_TRUE(chosen.GuardIntact());
    {
        // A reader that shares reading only keeps every writer out.
        HANDLE reader = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                    OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, reader);
        EXPECT_EQ(2, kelFiles::ChooseLogFile(log.c_str(), chosen.get()));
        EXPECT_EQ(Path("Vorlix_uninstall.2.log"), chosen.get());
        {
            keltest::HeldFile second(Path("Vorlix_uninstall.2.log"));
            EXPECT_EQ(3, kelFiles::ChooseLogFile(log.c_str(), chosen.get()));
            EXPECT_EQ(Path("Vorlix_uninstall.3.log"), chosen.get());
        }
        CloseHandle(reader);
    }
    // A log that cannot be had for another reason has no second file.
    std::string missingFolder = Path("missing\\x.log");
    EXPECT_EQ(-1, kelFiles::ChooseLogFile(missingFolder.c_str(), chosen.get()));
    EXPECT_STREQ("", chosen.get());
    EXPECT_EQ(-1, kelFiles::ChooseLogFile(NULL, chosen.get()));
    EXPECT_EQ(-1, kelFiles::ChooseLogFile(log.c_str(), NULL));
    // A name without an extension gets the number at its end.
    std::string plain = Path("plain");
    {
        keltest::WriteFileBytes(plain, "");
        HANDLE reader = CreateFileA(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                    OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, reader);
        EXPECT_EQ(2, kelFiles::ChooseLogFile(plain.c_str(), chosen.get()));
        EXPECT_EQ(Path("plain.2"), chosen.get());
        CloseHandle(reader);
    }
    // The longest path whose second name still fits, and one whose does not.
    std::string longest = folder + "\\" + std::string(KEL_PATH_SIZE - 1 - folder.size() - 5, 'n') + ".log";
    ASSERT_EQ((size_t)KEL_PATH_SIZE - 1, longest.size());
    keltest::WriteFileBytes(longest, "");
    HANDLE reader = CreateFileA(longest.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                OPEN_EXISTING, 0, NULL);
    if (reader != INVALID_HANDLE_VALUE)
    {
        EXPECT_EQ(-1, kelFiles::ChooseLogFile(longest.c_str(), chosen.get()));
        EXPECT_STREQ("", chosen.get());
        CloseHandle(reader);
    }
    EXPECT_TRUE(chosen.GuardIntact());
}

TEST_F(LogFolder, OpenRunLogMakesTheFolderAndTakesTheFileARunLogsTo)
{
    const std::string log = Path("Kelmorra\\Logs\\run.log");
    // Without administrator rights: no folder, no log, the path emptied.
    GuardedBuffer<KEL_PATH_SIZE> path;
    GuardedBuffer<KEL_PATH_SIZE> held('h');
    kelStrings::CopyText(path.get(), KEL_PATH_SIZE, log.c_str());
    EXPECT_EQ(-1, kelFiles::OpenRunLog(path.get(), false, held.get()));
    EXPECT_STREQ("", path.get());
    EXPECT_STREQ("", held.get());
    EXPECT_FALSE(kelFiles::IsFolder(Path("Kelmorra").c_str()));
    // With them: the folder made, the log itself taken.
    kelStrings::CopyText(path.get(), KEL_PATH_SIZE, log.c_str());
    EXPECT_EQ(0, kelFiles::OpenRunLog(path.get(), true, held.get()));
    EXPECT_EQ(log, path.get());
    EXPECT_STREQ("", held.get());
    // Held by a reader that shares reading only: the second file, and the held one named.
    HANDLE reader =
        CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_EQ(2, kelFiles::OpenRunLog(path.get(), true, held.get()));
    CloseHandle(reader);
    EXPECT_EQ(Path("Kelmorra\\Logs\\run.2.log"), path.get());
    EXPECT_EQ(log, held.get());
    EXPECT_TRUE(path.GuardIntact());
    EXPECT_TRUE(held.GuardIntact());
    EXPECT_EQ(-1, kelFiles::OpenRunLog(NULL, true, held.get()));
    EXPECT_EQ(-1, kelFiles::OpenRunLog(path.get(), true, NULL));
}

// The form that keeps the chosen file open: the run's lines go into it without a second
// open, whichever file was chosen; a run without a log holds none, and what the held log
// held before is let go.
TEST_F(LogFolder, OpenRunLogCanKeepTheChosenFileForTheRunsLines)
{
    const std::string log = Path("Kept\\Logs\\run.log");
    char path[KEL_PATH_SIZE];
    char held[KEL_PATH_SIZE];
    HeldLog run;
    HeldLogCloser closer(run);
    kelStrings::CopyText(path, sizeof path, log.c_str());
    EXPECT_EQ(0, kelFiles::OpenRunLog(path, true, held, run));
    ASSERT_NE(INVALID_HANDLE_VALUE, run.file);
    EXPECT_EQ(log, run.path);
    HANDLE kept = run.file;
    kelFiles::WriteLogHeld("first", path, run);
    EXPECT_EQ(kept, run.file);
    EXPECT_NE(std::string::npos, keltest::ReadFileBytes(log).find("] first\r\n"));
    EXPECT_FALSE(DeleteFileA(log.c_str())) << "the chosen log is not held";
    // Another program holds it: the second file is the one kept.
    run.Close();
    HANDLE reader =
        CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_EQ(2, kelFiles::OpenRunLog(path, true, held, run));
    CloseHandle(reader);
    EXPECT_EQ(Path("Kept\\Logs\\run.2.log"), run.path);
    EXPECT_STREQ(path, run.path);
    kelFiles::WriteLogHeld("second", path, run);
    EXPECT_NE(std::string::npos,
              keltest::ReadFileBytes(Path("Kept\\Logs\\run.2.log")).find("] second\r\n"));
    // Without administrator rights: nothing held, and the log held before let go.
    kelStrings::CopyText(path, sizeof path, log.c_str());
    EXPECT_EQ(-1, kelFiles::OpenRunLog(path, false, held, run));
    EXPECT_EQ(INVALID_HANDLE_VALUE, run.file);
    EXPECT_TRUE(DeleteFileA(Path("Kept\\Logs\\run.2.log").c_str()));
    EXPECT_TRUE(DeleteFileA(log.c_str()));
}
