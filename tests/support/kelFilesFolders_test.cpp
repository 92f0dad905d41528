// Copies, deletions and replacements (also at restart), folder tests, version texts and
// the folder listings. The FilesAtRestart group restarts its prefix and runs only in
// throwaway prefixes; the rest runs in the shared ones.
#include "filesTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

using filestest::HeldFile;
using filestest::PendingRenamesKept;
using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// The table the listing functions fill: rows of fixed width, each row a path with its terminator.
// The tests pass a raw byte buffer cast to this type, so a write past the last row lands on the
// guard bytes or the no-access page of that buffer.
typedef char PathTable[KEL_PATH_TABLE_ENTRIES][KEL_PATH_SIZE];
// An enumerator rather than a variable, so that the size can serve as the template argument of
// GuardedBuffer as well as the run-time size of a WallBuffer.
enum { TABLE_BYTES = sizeof(PathTable) };

// A scratch folder per test, removed afterwards with everything in it; restart-time
// operations the test schedules are taken back.
class Folder : public ::testing::Test
{
protected:
    void SetUp() override { folder = keltest::MakeTempFolder("folders"); }
    // The removal goes by the wide path because some tests make names the ANSI code page may not
    // spell, such as the one with U+4E2D. An ANSI search gives such a name with "?" in it, and
    // nothing can be deleted by that.
    void TearDown() override { filestest::RemoveTreeW(filestest::Wide(folder)); }
    std::string Path(const std::string& name) const { return folder + "\\" + name; }
    // A file of the given content; its folders must exist.
    void Make(const std::string& name, const std::string& content = "content")
    {
        // A failed ASSERT returns from this helper alone, not from the test that called it. The
        // test is marked failed but runs on, so later failures may just follow from this one; the
        // name in the message tells where it began.
        ASSERT_TRUE(keltest::WriteFileBytes(Path(name), content)) << name;
    }
    void MakeFolder(const std::string& name)
    {
        ASSERT_TRUE(CreateDirectoryA(Path(name).c_str(), NULL)) << name;
    }
    // A path below the folder of exactly length characters.
    std::string PathOfLength(size_t length, char fill = 'n') const
    {
        // The length must be at least that of the folder plus one, since the subtraction is
        // unsigned and would wrap. With a folder of 40 characters and a length of 259 it adds a
        // backslash and 218 fill characters. Different fills give two paths of the same length
        // that do not collide, as the copy tests need for source and target.
        return folder + "\\" + std::string(length - folder.size() - 1, fill);
    }
    // Built with the fixture before SetUp and destroyed after TearDown, so its lifetime spans the
    // whole test and its clean-up. A test that needs its scheduled operations to outlast it cannot
    // use this fixture.
    PendingRenamesKept pending;
    std::string folder;
};

// The expected text for CopyFile and ReplaceFileAtRestart, made by the same kelStrings function
// for a given code. The deletion functions report the system's text unchanged and are compared
// with RawErrorText instead; the two are not interchangeable.
std::string ErrorText(DWORD code)
{
    char text[KEL_ERROR_SIZE];
    kelStrings::ErrorCodeText(text, code);
    return text;
}

// The system's message as FormatMessage gives it, line break and all.
std::string RawErrorText(DWORD code)
{
    char* message = NULL;
    // With ALLOCATE_BUFFER the system allocates the text itself and stores its address in message,
    // which is why the address of the pointer is passed under a cast. IGNORE_INSERTS leaves
    // placeholders such as %1 as they stand, since no arguments are given for them.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&message, 0,
                   NULL);
    // The text is copied before the system's block is freed. If the code has no message the
    // pointer is still NULL and the result is the empty string.
    std::string text = message != NULL ? message : "";
    if (message != NULL)
        LocalFree(message);
    return text;
}

// Compares the full stated size, not just the text up to a terminator, so that even a single zero
// written to the first byte is noticed. The default fill is the one a GuardedBuffer has when it is
// made without an argument; buffers filled otherwise must name their character.
bool Untouched(const char* bytes, size_t size, char fill = 'x')
{
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != fill)
            return false;
    return true;
}

// Whether the restart-time list names the path, as the system stores it.
bool Scheduled(const std::string& path)
{
    // The list holds several texts with null characters between them. Searching it as a
    // std::wstring looks past those nulls, where a C string search would end at the first entry.
    // The match is a plain substring, so a path that begins another scheduled path is found
    // through that one too.
    std::wstring list = PendingRenamesKept::Current();
    return list.find(filestest::Wide("\\??\\" + path)) != std::wstring::npos;
}

// The seconds now, as the system clock has them.
long long NowSeconds()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A FILETIME counts steps of 100 nanoseconds since the start of 1601, in two halves of 32
    // bits. The high half is widened before the shift; shifting it as a DWORD would lose it.
    unsigned long long ticks = ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
    // Ten million steps make a second, and 11644473600 seconds lie between the start of 1601 and
    // that of 1970. The result therefore compares directly with st_ctime and the like.
    return (long long)(ticks / 10000000ULL) - 11644473600LL;
}

// The time text of a moment near now, by the local offset the clock shows now.
std::string LocalTimeText(long long seconds)
{
    // The two clocks are read one after the other, so their difference is the local offset give or
    // take the moment between the readings. It is rounded to whole minutes further down to remove
    // that.
    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    FILETIME localFile, utcFile;
    SystemTimeToFileTime(&local, &localFile);
    SystemTimeToFileTime(&utc, &utcFile);
    ULARGE_INTEGER localTicks, utcTicks;
    localTicks.LowPart = localFile.dwLowDateTime;
    localTicks.HighPart = localFile.dwHighDateTime;
    utcTicks.LowPart = utcFile.dwLowDateTime;
    utcTicks.HighPart = utcFile.dwHighDateTime;
    long long difference = (long long)localTicks.QuadPart - (long long)utcTicks.QuadPart;
    // Adding half a minute, 300000000 steps, before dividing rounds to the nearest minute; the
    // sign follows the difference because integer division cuts towards zero. Two hours ahead with
    // 15 ms between the readings gives 71999850000, plus 300000000 is 72299850000, and divided by
    // 600000000 that is 120 minutes.
    long long offsetMinutes = (difference + (difference >= 0 ? 300000000LL : -300000000LL)) /
                              600000000LL;
    // The offset is added to the moment itself, so that FileTimeToSystemTime, which converts no
    // time zone, yields the local wall clock fields directly.
    unsigned long long ticks =
        (unsigned long long)(seconds + offsetMinutes * 60 + 11644473600LL) * 10000000ULL;
    FILETIME shifted;
    shifted.dwLowDateTime = (DWORD)ticks;
    shifted.dwHighDateTime = (DWORD)(ticks >> 32);
    SYSTEMTIME when;
    FileTimeToSystemTime(&shifted, &when);
    // Fixed English names, so the expected text does not change with the locale. wDayOfWeek counts
    // from 0 for Sunday and indexes the table as it is; wMonth counts from 1 and needs the
    // subtraction.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The layout is that of the C runtime's ctime with its line feed, 25 characters in all: "Wed
    // Jan 02 02:03:55 1980" is 24 and the line feed the last. The day is padded with a zero, not a
    // space.
    snprintf(text, sizeof text, "%s %s %02u %02u:%02u:%02u %u\n", days[when.wDayOfWeek],
             months[when.wMonth - 1], when.wDay, when.wHour, when.wMinute, when.wSecond,
             when.wYear);
    return text;
}

std::string Versioned(const char* version)
{
    std::string name = std::string("kelVersioned_") + version + ".exe";
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '.' && i < name.size() - 4)
            name[i] = '_';
    return keltest::HelperPath(name.c_str());
}

bool IsReadOnly(const std::string& path)
{
    // The check for failure has to come with the test of the bit: INVALID_FILE_ATTRIBUTES has all
    // bits set, so a missing file would otherwise count as read-only.
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The attributes for which Windows refuses to delete or to overwrite a file, alone and
// together; the operations delete and overwrite such files all the same.
struct Marking
{
    // Serves both as the trace text and as part of the file names the tests make, so it must be
    // valid in a file name and unique within its table.
    const char* name;
    DWORD attributes;
};
// The seven combinations that three attributes can form, leaving out the one with none set. Tests
// that want an unmarked file add it on their own, and DeleteFolder's test counts on the table's
// length plus one.
const Marking markings[] = {
    {"read-only", FILE_ATTRIBUTE_READONLY},
    {"hidden", FILE_ATTRIBUTE_HIDDEN},
    {"system", FILE_ATTRIBUTE_SYSTEM},
    {"read-only-hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    {"read-only-system", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM},
    {"hidden-system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    {"read-only-hidden-system",
     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
};
// Masks out other bits, such as the archive attribute that a newly written file usually has, so
// that a file's marking can be compared with a table entry for equality.
const DWORD MARKING_BITS = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Held files each take a holder process: the one marking Windows refuses a deletion for,
// two it does not, and all three together.
const Marking heldMarkings[] = {
    {"read-only", FILE_ATTRIBUTE_READONLY},
    {"hidden-system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    {"read-only-hidden-system", MARKING_BITS},
};

DWORD MarkingOf(const std::string& path)
{
    // A missing file gives 0, the same as a plain one. Where that difference matters, the caller
    // must check that the file exists as well, as the deletion test does.
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & MARKING_BITS;
}

// The names in the order the system's search of the folder gives them, files only.
std::vector<std::string> SearchOrder(const std::string& folder)
{
    // Gives the order in which DeleteFolder is expected to report, since a file system need not
    // list names sorted. It has to be taken before the deletion, while the files are still there.
    // A folder that cannot be searched gives an empty list.
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFile has already delivered a match, so the body runs before the next one is asked
    // for; a plain while loop would lose the first. Folders are dropped, and with them the "." and
    // ".." entries.
    do
    {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}
} // namespace

// ---------------------------------------------------------------- copies

TEST_F(Folder, CopyFileOverwritesReadOnlyHiddenAndSystemTargetsAndGivesWindowsTextOnFailure)
{
    Make("source.txt", "new bytes");
    // A state the target can be in before the copy. The two unmarked cases are written out and the
    // seven markings appended, so nine copies of one source are made, each to a name of its own.
    struct Target
    {
        const char* name;
        DWORD attributes; // of a target that is there; 0 for a plain one
        bool exists;
    } plain[] = {{"missing", 0, false}, {"plain", 0, true}};
    std::vector<Target> targets(plain, plain + 2);
    for (const Marking& m : markings)
        targets.push_back(Target{m.name, m.attributes, true});
    for (const Target& t : targets)
    {
        SCOPED_TRACE(t.name);
        std::string name = std::string("target-") + t.name + ".txt";
        if (t.exists)
        {
            Make(name, "old");
            if (t.attributes != 0)
            {
                ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(), t.attributes));
            }
            // Confirms that the marking took hold. Without this a file system that drops an
            // attribute would turn the case into a copy over a plain file, which passes without
            // testing anything.
            ASSERT_EQ(t.attributes, MarkingOf(Path(name)));
        }
        GuardedBuffer<KEL_ERROR_SIZE> error;
        EXPECT_TRUE(kelFiles::CopyFile(Path("source.txt").c_str(), Path(name).c_str(),
                                       error.get()));
        EXPECT_STREQ("", error.get());
        EXPECT_EQ("new bytes", keltest::ReadFileBytes(Path(name)));
        EXPECT_TRUE(error.GuardIntact());
    }

    // Copies that fail leave the target as it was, with Windows' text for the failure.
    Make("kept.txt", "kept bytes");
    Make("held.txt", "held bytes");
    Make("held-read-only.txt", "held bytes");
    HeldFile held(Path("held.txt"), "none");
    HeldFile heldReadOnly(Path("held-read-only.txt"), "none");
    ASSERT_TRUE(held.Holding());
    ASSERT_TRUE(heldReadOnly.Holding());
    // Marked once held: a read-only file is not opened for writing.
    ASSERT_TRUE(SetFileAttributesA(Path("held-read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // A copy that must fail: the paths, what the target must still contain afterwards, and the
    // system's code. The contents are kept here because they cannot be compared until the holders
    // have let go of the files.
    struct Failure
    {
        const char* what;
        std::string source, target, content;
        DWORD code;
    } failures[] = {
        {"missing source", Path("missing.txt"), Path("kept.txt"), "kept bytes",
         ERROR_FILE_NOT_FOUND},
        {"target held without sharing", Path("source.txt"), Path("held.txt"), "held bytes",
         ERROR_SHARING_VIOLATION},
        {"read-only target held without sharing", Path("source.txt"), Path("held-read-only.txt"),
         "held bytes", ERROR_SHARING_VIOLATION},
    };
    for (const Failure& f : failures)
    {
        SCOPED_TRACE(f.what);
        WallBuffer wall(KEL_ERROR_SIZE);
        EXPECT_FALSE(kelFiles::CopyFile(f.source.c_str(), f.target.c_str(), wall.get()));
        EXPECT_EQ(ErrorText(f.code), wall.get());
        // If the system had no text for the code, both sides of the comparison before would be
        // empty and would agree. This makes sure there was a text to compare.
        EXPECT_NE("", ErrorText(f.code));
    }
    // The targets are held without sharing, so they could not be opened to read them back.
    // Releasing both first is what makes the content check below possible.
    held.Release();
    heldReadOnly.Release();
    for (const Failure& f : failures)
        EXPECT_EQ(f.content, keltest::ReadFileBytes(f.target)) << f.what;
}

TEST_F(Folder, CopyFileGivesAnOverwrittenTargetTheSourcesAttributes)
{
    Make("source.txt", "new bytes");
    // Measured rather than assumed, because the attributes of a new file depend on the file
    // system. It is the value a target must have after its own attributes were reset and the copy
    // was made again.
    const DWORD sourceAttributes = GetFileAttributesA(Path("source.txt").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, sourceAttributes);
    std::string overwrittenAsTheyAre;
    for (const Marking& m : markings)
    {
        SCOPED_TRACE(m.name);
        // Whether the platform's own copy overwrites such a target without being asked to
        // reset its attributes first.
        std::string probe = Path(std::string("probe-") + m.name + ".txt");
        Make("probe-" + std::string(m.name) + ".txt", "old");
        ASSERT_TRUE(SetFileAttributesA(probe.c_str(), m.attributes));
        // The probe gets the same content and marking as the real target but is overwritten by the
        // platform's own CopyFileA. Its outcome decides which of two results is right for
        // kelFiles::CopyFile below, so the test fits a system that refuses and one that does not.
        bool copiedOver = CopyFileA(Path("source.txt").c_str(), probe.c_str(), FALSE) != FALSE;
        // Taken at once, since the file calls that follow would replace the thread's last error. 0
        // stands for a probe that was overwritten.
        DWORD refusal = copiedOver ? 0 : GetLastError();

        std::string target = Path(std::string("target-") + m.name + ".txt");
        Make("target-" + std::string(m.name) + ".txt", "old");
        ASSERT_TRUE(SetFileAttributesA(target.c_str(), m.attributes));
        WallBuffer error(KEL_ERROR_SIZE);
        ASSERT_TRUE(kelFiles::CopyFile(Path("source.txt").c_str(), target.c_str(), error.get()));
        EXPECT_EQ("new bytes", keltest::ReadFileBytes(target));
        if (copiedOver)
        {
            // Then the target keeps what the platform's copy leaves it.
            EXPECT_EQ(GetFileAttributesA(probe.c_str()), GetFileAttributesA(target.c_str()));
            overwrittenAsTheyAre += std::string(overwrittenAsTheyAre.empty() ? "" : ", ") + m.name;
            continue;
        }
        // Windows refuses such a target with 5; the copy made after the reset gives the
        // target the source's attributes, as every copy of Windows does.
        EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, refusal);
        EXPECT_EQ(sourceAttributes, GetFileAttributesA(target.c_str()));
        EXPECT_FALSE(IsReadOnly(target));
    }
    // The skip comes after the loop, so the markings have been checked for content and attributes
    // by then. It just reports that the platform did not refuse; a check that failed before it
    // still makes the test fail.
    if (!overwrittenAsTheyAre.empty())
        GTEST_SKIP() << "measured: Wine's CopyFileA overwrites targets marked " << overwrittenAsTheyAre
                     << " (read-only as root only), where Windows refuses with ERROR_ACCESS_DENIED,"
                     << " and leaves them the attributes they had, which the copy then keeps";
}

TEST_F(Folder, CopyFileTakesPathsOf259CharactersAndRefusesLongerOnes)
{
    std::string longest = PathOfLength(KEL_PATH_SIZE - 1, 's');
    ASSERT_TRUE(keltest::WriteFileBytes(longest, "longest"));
    // A buffer of exactly 260 bytes takes 259 characters with the terminator on its last byte.
    // Reading one byte further touches the no-access page and ends the test program, so these
    // buffers check how far the function reads.
    WallBuffer source(KEL_PATH_SIZE);
    WallBuffer target(KEL_PATH_SIZE);
    std::string longTarget = PathOfLength(KEL_PATH_SIZE - 1, 't');
    WallBuffer error(KEL_ERROR_SIZE);
    EXPECT_TRUE(kelFiles::CopyFile(source.PutText(longest.c_str()),
                                   target.PutText(longTarget.c_str()), error.get()));
    EXPECT_EQ("longest", keltest::ReadFileBytes(longTarget));

    // 260 characters before the terminator: refused before anything is touched.
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    GuardedBuffer<KEL_ERROR_SIZE> untouched;
    // FillText puts 260 characters and a terminator into the 261 bytes, one character more than is
    // accepted. The next call uses the same text again, so source and target are each tried too
    // long, then a null source and a null error buffer.
    EXPECT_FALSE(kelFiles::CopyFile(tooLong.FillText('a'), longTarget.c_str(), untouched.get()));
    EXPECT_FALSE(kelFiles::CopyFile(longest.c_str(), tooLong.get(), untouched.get()));
    EXPECT_FALSE(kelFiles::CopyFile(NULL, longTarget.c_str(), untouched.get()));
    EXPECT_FALSE(kelFiles::CopyFile(longest.c_str(), longTarget.c_str(), NULL));
    EXPECT_TRUE(Untouched(untouched.get(), KEL_ERROR_SIZE));
    EXPECT_TRUE(untouched.GuardIntact());
}

TEST_F(Folder, CopyFolderFilesCopiesFilesOnlyAndWithTheFlagOnlyNewerOnes)
{
    MakeFolder("from");
    MakeFolder("from\\sub");
    MakeFolder("to");
    Make("from\\newer.txt", "newer source");
    Make("from\\older.txt", "older source");
    Make("from\\sub\\inside.txt");
    Make("to\\newer.txt", "old target");
    Make("to\\older.txt", "new target");
    long long now = NowSeconds();
    // For newer.txt the source is 100 seconds younger than the target, for older.txt it is 100
    // seconds older. With the flag just the first may be copied; the second run without the flag
    // then has to copy older.txt although it is the older one.
    ASSERT_TRUE(filestest::SetFileSeconds(Path("from\\newer.txt"), now - 100));
    ASSERT_TRUE(filestest::SetFileSeconds(Path("to\\newer.txt"), now - 200));
    ASSERT_TRUE(filestest::SetFileSeconds(Path("from\\older.txt"), now - 300));
    ASSERT_TRUE(filestest::SetFileSeconds(Path("to\\older.txt"), now - 200));

    kelFiles::CopyFolderFiles(Path("from").c_str(), Path("to").c_str(), true);
    EXPECT_EQ("newer source", keltest::ReadFileBytes(Path("to\\newer.txt")));
    EXPECT_EQ("new target", keltest::ReadFileBytes(Path("to\\older.txt")));
    EXPECT_FALSE(keltest::FileExists(Path("to\\sub")));

    kelFiles::CopyFolderFiles(Path("from").c_str(), Path("to").c_str(), false);
    EXPECT_EQ("older source", keltest::ReadFileBytes(Path("to\\older.txt")));
    EXPECT_FALSE(keltest::FileExists(Path("to\\sub")));

    // A missing source folder or one whose pattern does not fit does nothing.
    kelFiles::CopyFolderFiles(Path("missing").c_str(), Path("to").c_str(), false);
    // FillText leaves 259 characters, a path that is itself short enough, but "\*.*" makes it 263.
    // The function returns nothing, so what is checked is that it comes back without reading past
    // the wall.
    WallBuffer longest(KEL_PATH_SIZE);
    kelFiles::CopyFolderFiles(longest.FillText('f'), Path("to").c_str(), false);
}

TEST_F(Folder, CopyFolderFilesOverwritesReadOnlyHiddenAndSystemTargets)
{
    MakeFolder("from");
    MakeFolder("to-newer");
    MakeFolder("to-every");
    long long now = NowSeconds();
    // The same marked names go into two target folders, one for each value of the flag. The
    // sources are 100 seconds younger than the targets, so the run limited to newer files must
    // overwrite them too. The marking is set last, when content and time are already in place.
    for (const Marking& m : markings)
    {
        std::string name = std::string(m.name) + ".txt";
        Make("from\\" + name, std::string("new ") + m.name);
        ASSERT_TRUE(filestest::SetFileSeconds(Path("from\\" + name), now - 100));
        for (const char* to : {"to-newer\\", "to-every\\"})
        {
            Make(to + name, "old");
            ASSERT_TRUE(filestest::SetFileSeconds(Path(to + name), now - 200));
            ASSERT_TRUE(SetFileAttributesA(Path(to + name).c_str(), m.attributes));
        }
    }
    kelFiles::CopyFolderFiles(Path("from").c_str(), Path("to-newer").c_str(), true);
    kelFiles::CopyFolderFiles(Path("from").c_str(), Path("to-every").c_str(), false);
    for (const Marking& m : markings)
    {
        SCOPED_TRACE(m.name);
        std::string name = std::string(m.name) + ".txt";
        EXPECT_EQ(std::string("new ") + m.name, keltest::ReadFileBytes(Path("to-newer\\" + name)));
        EXPECT_EQ(std::string("new ") + m.name, keltest::ReadFileBytes(Path("to-every\\" + name)));
    }
}

// ---------------------------------------------------------------- deletions

TEST_F(Folder, DeleteFileDeletesNowOrAtRestartAndReportsRawSystemText)
{
    Make("plain.txt");
    Make("readonly.txt");
    ASSERT_TRUE(SetFileAttributesA(Path("readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Make("held.txt");
    HeldFile held(Path("held.txt"), "none");
    ASSERT_TRUE(held.Holding());
    // Describes one deletion: the return value, whether a restart is asked for, whether the file
    // is still there right after the call, and the system code whose text is expected. A held file
    // combines success with still being there, since its deletion is merely scheduled.
    struct Case
    {
        std::string name;
        bool result, restart, stays;
        DWORD code; // the failure's system text, 0 for none
    } fixed[] = {
        {"plain.txt", true, false, false, 0},
        // Windows refuses to delete a read-only file; its attribute is reset and the
        // deletion made again.
        {"readonly.txt", true, false, false, 0},
        {"held.txt", true, true, true, 0},
        // Windows would schedule a name that is not there; that asks for a restart
        // for nothing, so a missing file is simply not deleted.
        {"missing.txt", false, false, false, ERROR_FILE_NOT_FOUND},
    };
    std::vector<Case> cases(fixed, fixed + sizeof fixed / sizeof fixed[0]);
    // Every marking: deleted at once; held, at the restart.
    for (const Marking& m : markings)
    {
        std::string name = std::string(m.name) + ".txt";
        Make(name);
        ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(), m.attributes));
        cases.push_back(Case{name, true, false, false, 0});
    }
    // The holders are kept by pointer in a vector that outlives the case loop: the files must
    // still be held when DeleteFile reaches them, or they would be deleted at once and no restart
    // asked for.
    std::vector<std::unique_ptr<HeldFile>> holders;
    for (const Marking& m : heldMarkings)
    {
        std::string heldName = std::string("held-") + m.name + ".txt";
        Make(heldName);
        holders.emplace_back(new HeldFile(Path(heldName), "none"));
        ASSERT_TRUE(holders.back()->Holding()) << heldName;
        // Marked once held: a read-only file is not opened for writing.
        ASSERT_TRUE(SetFileAttributesA(Path(heldName).c_str(), m.attributes)) << heldName;
        cases.push_back(Case{heldName, true, true, true, 0});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_ERROR_SIZE> error;
        // Starts as the opposite of what is expected. A call that leaves the flag unwritten then
        // fails the check, in whichever direction the case goes.
        bool restart = !c.restart;
        EXPECT_EQ(c.result, kelFiles::DeleteFile(Path(c.name).c_str(), error.get(), &restart));
        EXPECT_EQ(c.restart, restart);
        EXPECT_EQ(c.stays, keltest::FileExists(Path(c.name)));
        // For the other cases this also makes sure that nothing was put on the restart list:
        // neither a file that went at once nor the name that was never there.
        EXPECT_EQ(c.restart, Scheduled(Path(c.name)));
        // A file left for the restart is left a plain file (DeleteFileAtRestart resets its
        // attributes), so that no marking keeps it there then.
        if (c.restart)
        {
            EXPECT_EQ(0u, MarkingOf(Path(c.name)));
        }
        EXPECT_EQ(c.code == 0 ? std::string() : RawErrorText(c.code), error.get());
        EXPECT_TRUE(error.GuardIntact());
    }
    holders.clear();
    // The comparison in the loop would hold just as well for a text without a line break. This
    // pins down that the system's text ends in carriage return and line feed, and so that
    // DeleteFile passes it on uncut.
    EXPECT_EQ("\r\n", RawErrorText(ERROR_FILE_NOT_FOUND).substr(
                          RawErrorText(ERROR_FILE_NOT_FOUND).size() - 2));
}

TEST_F(Folder, DeleteFileTakesAPathOf259CharactersAndRefusesLongerOnes)
{
    std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
    ASSERT_TRUE(keltest::WriteFileBytes(longest, "x"));
    WallBuffer path(KEL_PATH_SIZE);
    WallBuffer error(KEL_ERROR_SIZE);
    bool restart = true;
    EXPECT_TRUE(kelFiles::DeleteFile(path.PutText(longest.c_str()), error.get(), &restart));
    EXPECT_FALSE(restart);
    EXPECT_FALSE(keltest::FileExists(longest));
    // The file is made again under the same path, so that the restart variant is tried with the
    // same buffer, its terminator against the wall. Scheduling leaves it on the disk.
    ASSERT_TRUE(keltest::WriteFileBytes(longest, "x"));
    EXPECT_TRUE(kelFiles::DeleteFileAtRestart(path.get(), error.get()));
    EXPECT_TRUE(Scheduled(longest));

    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    GuardedBuffer<KEL_ERROR_SIZE> untouched;
    // A refused path leaves the flag as the caller had it, here true. An accepted path clears it
    // first, as the check above shows, so a caller must look at the return value before relying on
    // the flag.
    bool flag = true;
    EXPECT_FALSE(kelFiles::DeleteFile(tooLong.FillText('a'), untouched.get(), &flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(kelFiles::DeleteFileAtRestart(tooLong.get(), untouched.get()));
    EXPECT_FALSE(kelFiles::DeleteFile(longest.c_str(), untouched.get(), NULL));
    EXPECT_TRUE(Untouched(untouched.get(), KEL_ERROR_SIZE));
}

TEST_F(Folder, DeleteFileAtRestartSchedulesAndKeepsTheSystemTextsLineBreak)
{
    Make("later.txt");
    ASSERT_TRUE(SetFileAttributesA(Path("later.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    WallBuffer error(KEL_ERROR_SIZE);
    // The deletion is scheduled while the file stays, and its read-only attribute is cleared
    // already now. At the restart there is no second attempt that could reset it.
    EXPECT_TRUE(kelFiles::DeleteFileAtRestart(Path("later.txt").c_str(), error.get()));
    EXPECT_STREQ("", error.get());
    EXPECT_TRUE(Scheduled(Path("later.txt")));
    EXPECT_TRUE(keltest::FileExists(Path("later.txt")));
    EXPECT_FALSE(IsReadOnly(Path("later.txt")));

    // Measured: Wine schedules any name but the empty one, which fails with code 3.
    GuardedBuffer<KEL_ERROR_SIZE> failure;
    EXPECT_FALSE(kelFiles::DeleteFileAtRestart("", failure.get()));
    std::string expected = RawErrorText(ERROR_PATH_NOT_FOUND);
    // Makes sure that more than the line break is there. A shorter text would either make the
    // subtraction below wrap or let an expected text without words pass.
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ("\r\n", expected.substr(expected.size() - 2));
    EXPECT_EQ(expected, failure.get());
    EXPECT_TRUE(failure.GuardIntact());
}

TEST_F(Folder, DeleteFolderReportsEachFileInSearchOrderAndRemovesTheFolder)
{
    MakeFolder("two");
    Make("two\\a");
    Make("two\\b");
    WallBuffer report(KEL_TEXT_SIZE);
    bool restart = true;
    // True means that the folder itself is gone, not just that its files were dealt with. In the
    // second half the one file is deleted and reported, yet the result is false because the
    // subfolder keeps the folder from being removed.
    EXPECT_TRUE(kelFiles::DeleteFolder(Path("two").c_str(), report.get(), &restart));
    EXPECT_STREQ(" a deleted\n b deleted\n", report.get());
    EXPECT_FALSE(restart);
    EXPECT_FALSE(keltest::FileExists(Path("two")));

    // Subfolders are neither entered nor deleted, so the folder stays.
    MakeFolder("nested");
    MakeFolder("nested\\sub");
    Make("nested\\file.txt");
    Make("nested\\sub\\kept.txt");
    GuardedBuffer<KEL_TEXT_SIZE> nested;
    EXPECT_FALSE(kelFiles::DeleteFolder(Path("nested").c_str(), nested.get(), &restart));
    EXPECT_STREQ(" file.txt deleted\n", nested.get());
    EXPECT_TRUE(nested.GuardIntact());
    EXPECT_FALSE(keltest::FileExists(Path("nested\\file.txt")));
    EXPECT_TRUE(keltest::FileExists(Path("nested\\sub\\kept.txt")));
}

TEST_F(Folder, DeleteFolderDeletesReadOnlyHiddenAndSystemFiles)
{
    MakeFolder("marked");
    Make("marked\\plain.txt");
    for (const Marking& m : markings)
    {
        std::string name = std::string("marked\\") + m.name + ".txt";
        Make(name);
        ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(), m.attributes));
    }
    // Listed before the deletion, as the report must follow this order. The count guards against
    // files the search does not show: one plain file and seven marked ones make eight.
    std::vector<std::string> order = SearchOrder(Path("marked"));
    ASSERT_EQ(1 + sizeof markings / sizeof markings[0], order.size());
    std::string expected;
    for (const std::string& name : order)
        expected += " " + name + " deleted\n";
    WallBuffer report(KEL_TEXT_SIZE);
    bool restart = true;
    EXPECT_TRUE(kelFiles::DeleteFolder(Path("marked").c_str(), report.get(), &restart));
    EXPECT_EQ(expected, report.get());
    EXPECT_FALSE(restart);
    EXPECT_FALSE(keltest::FileExists(Path("marked")));

    // Held as well: each waits for the restart, and the folder stays.
    MakeFolder("held");
    std::vector<std::unique_ptr<HeldFile>> holders;
    for (const Marking& m : heldMarkings)
    {
        std::string name = std::string("held\\") + m.name + ".txt";
        Make(name);
        holders.emplace_back(new HeldFile(Path(name), "none"));
        ASSERT_TRUE(holders.back()->Holding()) << name;
        ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(), m.attributes)) << name;
    }
    order = SearchOrder(Path("held"));
    expected.clear();
    for (const std::string& name : order)
        expected += " " + name + " deleted\n";
    GuardedBuffer<KEL_TEXT_SIZE> held;
    restart = false;
    // The report uses "deleted" for a scheduled file as well, so its text does not tell such a
    // file from one that is gone. The false result and the restart flag do, and the restart list
    // below confirms it name by name.
    EXPECT_FALSE(kelFiles::DeleteFolder(Path("held").c_str(), held.get(), &restart));
    EXPECT_EQ(expected, held.get());
    EXPECT_TRUE(held.GuardIntact());
    EXPECT_TRUE(restart);
    for (const std::string& name : order)
        EXPECT_TRUE(Scheduled(Path("held\\" + name))) << name;
    holders.clear();
}

TEST_F(Folder, DeleteFolderKeepsTheRestartFlagOnceAnyFileWasScheduled)
{
    MakeFolder("busy");
    Make("busy\\a-held.txt");
    Make("busy\\b-free.txt");
    // The held file comes first in the search and the free one last. A flag simply overwritten by
    // the result for each file would end up false; the test shows that it is carried along once it
    // has been set.
    HeldFile held(Path("busy\\a-held.txt"), "none");
    ASSERT_TRUE(held.Holding());
    GuardedBuffer<KEL_TEXT_SIZE> report;
    bool restart = false;
    EXPECT_FALSE(kelFiles::DeleteFolder(Path("busy").c_str(), report.get(), &restart));
    // The last file went at once; the first waits for the restart all the same.
    EXPECT_STREQ(" a-held.txt deleted\n b-free.txt deleted\n", report.get());
    EXPECT_TRUE(restart);
    EXPECT_TRUE(Scheduled(Path("busy\\a-held.txt")));
    EXPECT_FALSE(keltest::FileExists(Path("busy\\b-free.txt")));
    EXPECT_TRUE(keltest::FileExists(Path("busy")));
}

TEST_F(Folder, DeleteFolderReportsAFileItCanNeitherDeleteNorSchedule)
{
    // A name the ANSI code page cannot spell reaches the ANSI search as "?", which
    // names no file: nothing can be deleted or scheduled by it.
    const wchar_t wideName[] = L"\x4E2D.txt";
    char ansiName[KEL_PATH_SIZE];
    // Set by the conversion when a character had to be replaced. The test depends on that
    // replacement, so under a code page that contains the character it is skipped instead of
    // passing for another reason.
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, wideName, -1, ansiName, sizeof ansiName, NULL, &lossy);
    if (!lossy)
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " spells the test name";
    MakeFolder("odd");
    Make("odd\\a.txt");
    // The file has to be made through the wide function, as its name cannot be expressed
    // otherwise. The check at the end looks for it the same way.
    std::wstring odd = filestest::Wide(Path("odd")) + L"\\" + wideName;
    HANDLE file = CreateFileW(odd.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);

    WallBuffer report(KEL_TEXT_SIZE);
    bool restart = true;
    EXPECT_FALSE(kelFiles::DeleteFolder(Path("odd").c_str(), report.get(), &restart));
    // A failed line starts with "->" in place of the space and carries the system's text for the
    // failure. The code is that of an invalid name, because "?" is a wildcard and not allowed in a
    // file name. The file before it is still deleted and reported.
    std::string expected = std::string(" a.txt deleted\n->") + ansiName +
                           " NOT deleted-> Error: " + RawErrorText(ERROR_INVALID_NAME) + "\n";
    EXPECT_EQ(expected, report.get());
    // A system text ends in carriage return and line feed, and the line in a line feed.
    EXPECT_EQ("\r\n\n", expected.substr(expected.size() - 3));
    EXPECT_FALSE(restart);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(odd.c_str()));
    // The line for a.txt is 15 characters long with its line feed, so the text printed begins at
    // the "->" of the failed one.
    printf("line for a file that can be neither deleted nor scheduled: %s",
           expected.substr(15).c_str());
}

TEST_F(Folder, DeleteFolderLeavesOutLinesThatDoNotFitAndGoesOnDeleting)
{
    // Lines of 210 characters: 19 fill the report to 3990, a 20th would pass 4095;
    // the short line after it still fits.
    MakeFolder("full");
    std::vector<std::string> names;
    for (int i = 0; i < 21; ++i)
    {
        // A prefix such as "a00" has 3 characters and 197 follow, a name of 200. With the leading
        // space and " deleted" and its line feed that makes the line of 210. The number keeps the
        // long names in order, and "zz" sorts after them.
        char prefix[8];
        snprintf(prefix, sizeof prefix, "a%02d", i);
        names.push_back(prefix + std::string(197, 'n'));
    }
    names.push_back("zz");
    std::string expected;
    for (const std::string& name : names)
    {
        Make("full\\" + name);
        std::string line = " " + name + " deleted\n";
        // The rule the report must follow: a line goes in whole if it leaves room for the
        // terminator, and otherwise not at all. At 3990 the 20th and 21st lines are left out,
        // since 4200 is too much, but the 12 characters of the last line bring it to 4002.
        if (expected.size() + line.size() < KEL_TEXT_SIZE)
            expected += line;
    }
    ASSERT_EQ(19 * 210u + 12u, expected.size());

    WallBuffer report(KEL_TEXT_SIZE);
    bool restart = true;
    // True although two lines are missing from the report: leaving out a line does not keep its
    // file from being deleted, and the folder is empty in the end. A caller cannot count deleted
    // files by the report.
    EXPECT_TRUE(kelFiles::DeleteFolder(Path("full").c_str(), report.get(), &restart));
    EXPECT_EQ(expected, report.get());
    EXPECT_FALSE(keltest::FileExists(Path("full")));

    // The same in a buffer of exactly 4096 characters with guard bytes behind it.
    MakeFolder("full");
    for (const std::string& name : names)
        Make("full\\" + name);
    GuardedBuffer<KEL_TEXT_SIZE> guarded;
    EXPECT_TRUE(kelFiles::DeleteFolder(Path("full").c_str(), guarded.get(), &restart));
    EXPECT_EQ(expected, guarded.get());
    EXPECT_TRUE(guarded.GuardIntact());
}

TEST_F(Folder, DeleteFolderHandlesTheSearchsFirstMatchLikeEveryOther)
{
    // Wine lists "." and ".." first except at a drive root, whose first match is a
    // file: the folder here is the root of a drive made for the test.
    DWORD drives = GetLogicalDrives();
    char letter = 0;
    // Bit 0 of the mask stands for A, so R is bit 17. The loop ends at the first free letter from
    // R to Y; with none free the letter stays 0 and the test stops.
    for (char c = 'R'; c <= 'Y' && letter == 0; ++c)
        if (!(drives & (1u << (c - 'A'))))
            letter = c;
    ASSERT_NE(0, letter);
    std::string drive = std::string(1, letter) + ":";
    MakeFolder("root");
    Make("root\\first.txt");
    Make("root\\second.txt");
    // Windows maps a drive letter with DefineDosDevice; Wine accepts the call but the
    // drive does not answer (measured: error 3), so there the drive is a link in the
    // prefix's dosdevices folder.
    std::string link;
    // Success of the call is not enough: the mapping counts when the file can be seen through the
    // new drive. Otherwise the definition is removed again before the link is tried, so that it
    // does not stand in its way.
    bool mapped = DefineDosDeviceA(0, drive.c_str(), Path("root").c_str()) &&
                  GetFileAttributesA((drive + "\\first.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!mapped)
    {
        DefineDosDeviceA(DDD_REMOVE_DEFINITION, drive.c_str(), NULL);
        const char* prefix = getenv("WINEPREFIX");
        if (prefix != NULL)
            link = std::string(prefix) + "/dosdevices/" + (char)(letter - 'A' + 'a') + ":";
        // The conditions run in order: there must be a prefix to put the link in, then the link
        // must be made, then the file must be visible through it. Without WINEPREFIX the link text
        // is empty and no shell command is run.
        mapped = !link.empty() &&
                 filestest::RunHostShell("ln -s '" + filestest::UnixPath(Path("root")) + "' '" +
                                         link + "'") &&
                 GetFileAttributesA((drive + "\\first.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    if (!mapped)
    {
        // The link may have been made although the drive did not answer. It lies in the prefix and
        // not in the scratch folder, so TearDown would leave it there.
        if (!link.empty())
            filestest::RunHostShell("rm -f '" + link + "'");
        GTEST_SKIP() << "no drive could be mapped to a test folder";
    }
    WIN32_FIND_DATAA found;
    // Checks the premise of the test: the search of this root really gives a file first. If "."
    // came first, a deletion that skipped its first match would pass unnoticed.
    HANDLE search = FindFirstFileA((drive + "\\*.*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    EXPECT_STREQ("first.txt", found.cFileName);

    GuardedBuffer<KEL_TEXT_SIZE> report;
    bool restart = true;
    // Whether the root itself can go is the drive's matter (Wine removes the folder
    // that the drive maps to).
    kelFiles::DeleteFolder(drive.c_str(), report.get(), &restart);
    EXPECT_STREQ(" first.txt deleted\n second.txt deleted\n", report.get());
    EXPECT_FALSE(restart);
    EXPECT_FALSE(keltest::FileExists(Path("root\\first.txt")));
    EXPECT_FALSE(keltest::FileExists(Path("root\\second.txt")));
    // An empty link means that DefineDosDevice made the drive, so the way it is taken down follows
    // the way it was made.
    if (link.empty())
        DefineDosDeviceA(DDD_REMOVE_DEFINITION, drive.c_str(), NULL);
    else
        EXPECT_TRUE(filestest::RunHostShell("rm -f '" + link + "'"));
}

TEST_F(Folder, DeleteFolderRefusesWhatItCannotSearchWithoutTouchingTheReport)
{
    GuardedBuffer<KEL_TEXT_SIZE> report;
    bool restart = true;
    // The folder and "\*.*" must fit in 260 characters.
    std::string longest = PathOfLength(KEL_PATH_SIZE - 4);
    // The folder has 256 characters, and with the four of "\*.*" that is 260, leaving no room for
    // the terminator. The folder text alone is within bounds, so the flag is cleared, but the
    // report stays untouched as the pattern is never built.
    WallBuffer folderText(KEL_PATH_SIZE - 3);
    EXPECT_FALSE(kelFiles::DeleteFolder(folderText.PutText(longest.c_str()), report.get(),
                                        &restart));
    EXPECT_FALSE(restart);
    EXPECT_TRUE(Untouched(report.get(), KEL_TEXT_SIZE));
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    EXPECT_FALSE(kelFiles::DeleteFolder(tooLong.FillText('a'), report.get(), &restart));
    EXPECT_FALSE(kelFiles::DeleteFolder(NULL, report.get(), &restart));
    EXPECT_TRUE(Untouched(report.get(), KEL_TEXT_SIZE));
    EXPECT_TRUE(report.GuardIntact());

    // A folder whose pattern just fits is searched (here: found missing).
    std::string fits = PathOfLength(KEL_PATH_SIZE - 5);
    // One character fewer: 255 and four make 259, with the terminator exactly 260. The folder is
    // accepted and the report emptied; the result is false because no such folder exists.
    WallBuffer fitting(KEL_PATH_SIZE - 4);
    WallBuffer emptied(KEL_TEXT_SIZE);
    EXPECT_FALSE(kelFiles::DeleteFolder(fitting.PutText(fits.c_str()), emptied.get(), &restart));
    EXPECT_STREQ("", emptied.get());
}

// A stale restart flag and report after each way the operation can fail: the flag is
// cleared first and the report once the folder's pattern is built, so neither tells of
// an earlier call; only a refused folder text leaves both as they were.
TEST_F(Folder, DeleteFolderClearsItsOutputsOnEveryFailureOfAnAcceptedFolder)
{
    // The empty folder, as a failed lookup gives it, would make the pattern "\*.*" of
    // the current drive's root: nothing there may go.
    char current[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof current, current));
    // The first three characters of the current directory are the drive's root, for example "C:\".
    // A file put there would fall to the pattern "\*.*", so its survival shows that the empty
    // folder was not searched.
    std::string atRoot = std::string(current, 3) + "kelDeleteFolderProbe.txt";
    ASSERT_TRUE(keltest::WriteFileBytes(atRoot, "stays"));
    std::string missing = Path("missing");
    std::string noPattern = PathOfLength(KEL_PATH_SIZE - 4);
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    tooLong.FillText('a');
    const char staleReport[] = "stale report\n";
    // Two separate expectations, because the outputs are cleared at different points. A null or
    // unterminated folder is turned away before both, a folder too long for its pattern between
    // the two, and the others after both.
    struct Case
    {
        const char* what;
        const char* folder;
        bool restartCleared;
        bool reportCleared;
    } cases[] = {
        {"the empty folder", "", true, true},
        {"a folder that is not there", missing.c_str(), true, true},
        {"a folder whose pattern does not fit", noPattern.c_str(), true, false},
        {"a folder without terminator within 260", tooLong.get(), false, false},
        {"a null folder", NULL, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GuardedBuffer<KEL_TEXT_SIZE> report;
        kelStrings::CopyText(report.get(), KEL_TEXT_SIZE, staleReport);
        bool restart = true;
        EXPECT_FALSE(kelFiles::DeleteFolder(c.folder, report.get(), &restart));
        // The flag goes in as true, so it comes out false exactly when it was cleared. The report
        // goes in with a text for the same reason; an empty one could not show whether it was
        // written.
        EXPECT_EQ(!c.restartCleared, restart);
        EXPECT_STREQ(c.reportCleared ? "" : staleReport, report.get());
        EXPECT_TRUE(report.GuardIntact());
    }
    EXPECT_TRUE(keltest::FileExists(atRoot));
    keltest::RemoveFile(atRoot);
}

// ---------------------------------------------------------------- replacement

TEST_F(Folder, ReplaceFileAtRestartTakesTheFirstNameNoFileOrFolderHas)
{
    Make("source.txt", "replacement");
    Make("target.txt", "original");
    Make("1-TEMP.TMP", "someone else's");
    MakeFolder("2-TEMP.TMP");
    GuardedBuffer<KEL_ERROR_SIZE> error;
    // Copies the source beside the target under the first free number and schedules that copy to
    // take the target's place. Here 1 is a file and 2 a folder, so the copy becomes 3-TEMP.TMP.
    // The target keeps its bytes until the restart.
    EXPECT_TRUE(kelFiles::ReplaceFileAtRestart(Path("source.txt").c_str(),
                                               Path("target.txt").c_str(), error.get()));
    EXPECT_STREQ("", error.get());
    EXPECT_TRUE(error.GuardIntact());
    EXPECT_EQ("replacement", keltest::ReadFileBytes(Path("3-TEMP.TMP")));
    EXPECT_EQ("someone else's", keltest::ReadFileBytes(Path("1-TEMP.TMP")));
    EXPECT_EQ("original", keltest::ReadFileBytes(Path("target.txt")));
    std::wstring list = PendingRenamesKept::Current();
    // The list stores a move as two texts, the source and then the target, with a null between
    // them; the "!" before the target allows an existing file to be replaced. Adding the null as a
    // single character keeps it in the string, which a text literal would not.
    std::wstring pair = filestest::Wide("\\??\\" + Path("3-TEMP.TMP")) + L'\0' + L'!' +
                        filestest::Wide("\\??\\" + Path("target.txt"));
    EXPECT_NE(std::wstring::npos, list.find(pair));
}

TEST_F(Folder, ReplaceFileAtRestartLeavesNoCopyBehindWhenItFails)
{
    Make("source.txt", "replacement");
    char before[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof before, before));
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    // An empty target gives the copy a name in the current folder; scheduling then
    // fails (measured: Wine refuses only the empty name, with code 3).
    WallBuffer error(KEL_ERROR_SIZE);
    bool replaced = kelFiles::ReplaceFileAtRestart(Path("source.txt").c_str(), "", error.get());
    // The current directory belongs to the whole process. It is set back before the checks,
    // whatever the call returned, since later tests would otherwise start in a folder that
    // TearDown tries to remove.
    SetCurrentDirectoryA(before);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(ErrorText(ERROR_PATH_NOT_FOUND), error.get());
    // The copy was made under this name before scheduling failed, so its absence shows that the
    // function deleted it again. The scratch folder is the right place to look because it was the
    // current folder during the call.
    EXPECT_FALSE(keltest::FileExists(Path("1-TEMP.TMP")));

    // A source that cannot be copied gives the copy's text and makes no copy either.
    Make("target.txt", "original");
    GuardedBuffer<KEL_ERROR_SIZE> missing;
    EXPECT_FALSE(kelFiles::ReplaceFileAtRestart(Path("missing.txt").c_str(),
                                                Path("target.txt").c_str(), missing.get()));
    EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND), missing.get());
    EXPECT_TRUE(missing.GuardIntact());
    EXPECT_FALSE(keltest::FileExists(Path("1-TEMP.TMP")));
}

TEST_F(Folder, ReplaceFileAtRestartGivesUpWhenAll999NamesAreTaken)
{
    MakeFolder("taken");
    Make("taken\\source.txt", "replacement");
    Make("taken\\target.txt", "original");
    ASSERT_TRUE(filestest::MakeNumbered(Path("taken"), "%g-TEMP.TMP", 1, 999, false));
    GuardedBuffer<KEL_ERROR_SIZE> error;
    // With the last number taken the function returns false and leaves the error text empty, since
    // no system call failed that could give one. A caller has to go by the return value here. No
    // 1000th name is tried.
    EXPECT_FALSE(kelFiles::ReplaceFileAtRestart(Path("taken\\source.txt").c_str(),
                                                Path("taken\\target.txt").c_str(), error.get()));
    EXPECT_STREQ("", error.get());
    EXPECT_TRUE(error.GuardIntact());
    EXPECT_FALSE(keltest::FileExists(Path("taken\\1000-TEMP.TMP")));
    EXPECT_EQ("", keltest::ReadFileBytes(Path("taken\\999-TEMP.TMP")));
    filestest::RemoveByHost(Path("taken"));
}

TEST_F(Folder, ReplaceFileAtRestartTakesPathsOf259Characters)
{
    std::string source = PathOfLength(KEL_PATH_SIZE - 1, 's');
    std::string target = PathOfLength(KEL_PATH_SIZE - 1, 't');
    ASSERT_TRUE(keltest::WriteFileBytes(source, "replacement"));
    ASSERT_TRUE(keltest::WriteFileBytes(target, "original"));
    WallBuffer sourceText(KEL_PATH_SIZE);
    WallBuffer targetText(KEL_PATH_SIZE);
    WallBuffer error(KEL_ERROR_SIZE);
    EXPECT_TRUE(kelFiles::ReplaceFileAtRestart(sourceText.PutText(source.c_str()),
                                               targetText.PutText(target.c_str()), error.get()));
    // The temporary name takes the place of the target's file name rather than being added to it.
    // So a target of 259 characters still leaves room for the copy's path.
    EXPECT_EQ("replacement", keltest::ReadFileBytes(Path("1-TEMP.TMP")));

    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    GuardedBuffer<KEL_ERROR_SIZE> untouched;
    EXPECT_FALSE(kelFiles::ReplaceFileAtRestart(source.c_str(), tooLong.FillText('a'),
                                                untouched.get()));
    EXPECT_FALSE(kelFiles::ReplaceFileAtRestart(tooLong.get(), target.c_str(), untouched.get()));
    EXPECT_TRUE(Untouched(untouched.get(), KEL_ERROR_SIZE));
    // The first replacement took number 1, so a refused call that still copied something would
    // have left number 2.
    EXPECT_FALSE(keltest::FileExists(Path("2-TEMP.TMP")));
}

// ---------------------------------------------------------------- tests for files and folders

TEST_F(Folder, IsFolderAnswersByTheFirstMatch)
{
    MakeFolder("sub");
    Make("file.txt");
    const wchar_t wideName[] = L"\x4E2D\x6587";
    // A name that the ANSI variant may be unable to express. It is therefore checked through
    // IsFolderW alone, while the cases in the table go through both variants and must agree.
    std::wstring wideFolder = filestest::Wide(folder) + L"\\" + wideName;
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), NULL));
    struct Case
    {
        std::string path;
        bool folder;
    } cases[] = {
        {Path("sub"), true},
        {Path("file.txt"), false},
        {Path("missing"), false},
        {Path("su?"), true},
        {Path("*.txt"), false},
        // "." comes first.
        {Path("*"), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.folder, kelFiles::IsFolder(c.path.c_str()));
        EXPECT_EQ(c.folder, kelFiles::IsFolderW(filestest::Wide(c.path).c_str()));
    }
    EXPECT_TRUE(kelFiles::IsFolderW(wideFolder.c_str()));
    EXPECT_FALSE(kelFiles::IsFolder(NULL));
    EXPECT_FALSE(kelFiles::IsFolderW(NULL));

    std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
    ASSERT_TRUE(CreateDirectoryA(longest.c_str(), NULL));
    WallBuffer path(KEL_PATH_SIZE);
    EXPECT_TRUE(kelFiles::IsFolder(path.PutText(longest.c_str())));
    std::wstring wideLongest = filestest::Wide(longest);
    // The size is in bytes, so 260 wide characters need 520. The copy takes the terminator along
    // and puts it on the last two readable bytes.
    WallBuffer widePath(KEL_PATH_SIZE * sizeof(wchar_t));
    memcpy(widePath.get(), wideLongest.c_str(), KEL_PATH_SIZE * sizeof(wchar_t));
    EXPECT_TRUE(kelFiles::IsFolderW(widePath.wide()));
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    EXPECT_FALSE(kelFiles::IsFolder(tooLong.FillText('a')));
}

TEST_F(Folder, FileExistsForFilesAndStarPatternsThatMatchOne)
{
    MakeFolder("files");
    Make("files\\one.txt");
    MakeFolder("folders");
    MakeFolder("folders\\x1");
    MakeFolder("mixed");
    MakeFolder("mixed\\x1");
    Make("mixed\\x2");
    // Paths are relative to the scratch folder. The last rows differ by their wildcard: with a
    // star the search goes on until a file turns up, without one the first match decides, so "x?"
    // stops at the folder x1.
    struct Case
    {
        const char* path;
        bool exists;
    } cases[] = {
        {"files\\one.txt", true},
        {"files", false},
        {"files\\missing.txt", false},
        {"files\\*", true},
        {"files\\*.txt", true},
        {"folders\\*", false},
        // "*" looks past the folder x1 for the file x2; "?" takes the first match alone.
        {"mixed\\x*", true},
        {"mixed\\x?", false},
        {"missing\\*", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.exists, kelFiles::FileExists(Path(c.path).c_str()));
    }
    EXPECT_FALSE(kelFiles::FileExists(NULL));
    EXPECT_FALSE(kelFiles::FileExists(""));

    std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
    ASSERT_TRUE(keltest::WriteFileBytes(longest, "x"));
    WallBuffer path(KEL_PATH_SIZE);
    EXPECT_TRUE(kelFiles::FileExists(path.PutText(longest.c_str())));
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    EXPECT_FALSE(kelFiles::FileExists(tooLong.FillText('a')));
}

TEST_F(Folder, FileExistsLooksAtTheFirst10001MatchesOfAStarPattern)
{
    // 9,998 folders after "." and "..", then the file as the 10,001st match; one more
    // folder puts it out of reach. Made by the host: Wine makes them 100 times slower.
    MakeFolder("many");
    if (filestest::UnixPath(Path("many")).empty())
        GTEST_SKIP() << "ten thousand folders take Wine's CreateDirectory about 37 s";
    ASSERT_TRUE(filestest::MakeNumbered(Path("many"), "d%05g", 0, 9997, true));
    // The search gives "." and ".." and the folders d00000 to d09997, 10000 matches, and z after
    // them. Being the 10001st it is still found.
    Make("many\\z");
    EXPECT_TRUE(kelFiles::FileExists(Path("many\\*").c_str()));
    // d09998 sorts before z and pushes the file to place 10002, so the same pattern no longer
    // finds it. False for a star pattern thus means no file among the matches looked at, not that
    // there is none.
    ASSERT_TRUE(CreateDirectoryA(Path("many\\d09998").c_str(), NULL));
    EXPECT_FALSE(kelFiles::FileExists(Path("many\\*").c_str()));
    EXPECT_TRUE(filestest::RemoveByHost(Path("many")));
}

// ---------------------------------------------------------------- versions and times

TEST_F(Folder, GetFileVersionTextGivesTheVersionOrTheCreationTime)
{
    struct Case
    {
        const char* version;
    } cases[] = {{"6.2.0.1"}, {"1.5.0.0"}, {"65535.32768.40000.1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        GuardedBuffer<KEL_SHORT_SIZE> text;
        struct _stat64 status;
        // Filled with a known byte so that the check after the call can tell whether the record
        // was written. Its contents mean something just when the function returns 1.
        memset(&status, 0x5A, sizeof status);
        // The return value tells the kind of text: 2 for a version, 1 for a time and 0 for none.
        // The last version has fields above 32767, which would come out negative if they were read
        // as signed 16-bit numbers.
        EXPECT_EQ(2, kelFiles::GetFileVersionText(Versioned(c.version).c_str(), text.get(),
                                                  &status));
        EXPECT_STREQ(c.version, text.get());
        EXPECT_TRUE(text.GuardIntact());
        // The status record is filled only for a time text.
        EXPECT_TRUE(Untouched((const char*)&status, sizeof status, 0x5A));
    }

    Make("plain.txt", "no version here");
    long long seconds = NowSeconds() - 3600;
    // One hour back, so that a function that used the current time instead of the file's would be
    // caught. It is also near enough to now for LocalTimeText, which applies the present offset.
    ASSERT_TRUE(filestest::SetFileSeconds(Path("plain.txt"), seconds));
    WallBuffer text(KEL_SHORT_SIZE);
    struct _stat64 status;
    EXPECT_EQ(1, kelFiles::GetFileVersionText(Path("plain.txt").c_str(), text.get(), &status));
    EXPECT_EQ(LocalTimeText(seconds), text.get());
    EXPECT_EQ(25u, strlen(text.get()));
    EXPECT_EQ(seconds, (long long)status.st_ctime);
    EXPECT_EQ(15u, (unsigned)status.st_size);
    // The runtime's reading of a TZ variable is not Windows' local time and is not used.
    _putenv("TZ=XYZ-7");
    WallBuffer zoned(KEL_SHORT_SIZE);
    EXPECT_EQ(1, kelFiles::GetFileVersionText(Path("plain.txt").c_str(), zoned.get(), &status));
    // An empty value removes the variable from the runtime's environment, so the setting reaches
    // no further than the one call it was made for.
    _putenv("TZ=");
    EXPECT_STREQ(text.get(), zoned.get());

    // Three paths that name no single file: a missing one, a pattern and the folder with a
    // trailing backslash. Each gives 0 and an emptied text.
    struct Empty
    {
        std::string path;
    } empties[] = {{Path("missing.txt")}, {Path("*.txt")}, {Path("")}};
    for (const Empty& e : empties)
    {
        SCOPED_TRACE(e.path);
        GuardedBuffer<KEL_SHORT_SIZE> none;
        struct _stat64 record;
        EXPECT_EQ(0, kelFiles::GetFileVersionText(e.path.c_str(), none.get(), &record));
        EXPECT_STREQ("", none.get());
        EXPECT_TRUE(none.GuardIntact());
    }
}

TEST_F(Folder, GetFileVersionTextTakesAPathOf259Characters)
{
    std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
    ASSERT_TRUE(CopyFileA(Versioned("2.0.0.1").c_str(), longest.c_str(), FALSE));
    WallBuffer path(KEL_PATH_SIZE);
    WallBuffer text(KEL_SHORT_SIZE);
    struct _stat64 status;
    EXPECT_EQ(2, kelFiles::GetFileVersionText(path.PutText(longest.c_str()), text.get(), &status));
    EXPECT_STREQ("2.0.0.1", text.get());
    EXPECT_TRUE(kelFiles::IsSourceNewer(path.get(), Versioned("2.0.0.0").c_str()));
    EXPECT_FALSE(kelFiles::IsSourceNewer(Versioned("2.0.0.0").c_str(), path.get()));
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    GuardedBuffer<KEL_SHORT_SIZE> untouched;
    // A refused path also returns 0 but leaves the text as it was, unlike a missing file, whose
    // text is emptied. Both directions of IsSourceNewer above use the longest path accepted.
    EXPECT_EQ(0, kelFiles::GetFileVersionText(tooLong.FillText('a'), untouched.get(), &status));
    EXPECT_TRUE(Untouched(untouched.get(), KEL_SHORT_SIZE));
}

TEST_F(Folder, IsSourceNewerComparesVersionsAndOtherwiseModificationTimes)
{
    // A copy under another name with the same version. Equal versions must not count as newer, or
    // files would be copied again for no reason; alike.txt serves the same purpose for equal
    // times.
    ASSERT_TRUE(CopyFileA(Versioned("2.0.0.0").c_str(), Path("same-2.0.0.0.exe").c_str(), FALSE));
    long long now = NowSeconds();
    Make("old.txt");
    Make("new.txt");
    Make("alike.txt");
    ASSERT_TRUE(filestest::SetFileSeconds(Path("old.txt"), now - 500));
    ASSERT_TRUE(filestest::SetFileSeconds(Path("new.txt"), now - 100));
    ASSERT_TRUE(filestest::SetFileSeconds(Path("alike.txt"), now - 500));
    struct Case
    {
        std::string source, target;
        bool newer;
    } cases[] = {
        {Versioned("1.5.0.0"), Versioned("2.0.0.0"), false},
        {Versioned("2.0.0.1"), Versioned("2.0.0.0"), true},
        {Versioned("2.0.0.0"), Versioned("2.0.0.1"), false},
        {Versioned("2.0.0.0"), Path("same-2.0.0.0.exe"), false},
        {Versioned("6.2.0.1"), Versioned("2.0.0.1"), true},
        // Each field is read unsigned: 65535 is the largest, not -1.
        {Versioned("65535.32768.40000.1"), Versioned("6.2.0.1"), true},
        {Versioned("6.2.0.1"), Versioned("65535.32768.40000.1"), false},
        // A version beats a time text, which parses as four zeros.
        {Versioned("1.5.0.0"), Path("new.txt"), true},
        {Path("new.txt"), Versioned("1.5.0.0"), false},
        {Path("new.txt"), Path("old.txt"), true},
        {Path("old.txt"), Path("new.txt"), false},
        {Path("old.txt"), Path("alike.txt"), false},
        {Path("missing.txt"), Path("old.txt"), false},
        {Path("old.txt"), Path("missing.txt"), true},
        {Path("missing.txt"), Path("missing.txt"), false},
    };
    // The answer is not symmetric when a file is missing: any of the sources that exist is newer
    // than a missing target, but a missing source is newer than nothing, not even another missing
    // file.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source + " over " + c.target);
        EXPECT_EQ(c.newer, kelFiles::IsSourceNewer(c.source.c_str(), c.target.c_str()));
    }
}

TEST(ParseVersion, ReadsUpToFourNumbersSeparatedByDotsOrCommas)
{
    // A number is stored when a separator closes it, and the last one after the final separator.
    // So "7" without a separator stores nothing, "6.2" gives 6 and 2, and the empty token in
    // "1..3" gives 0. Leading blanks and signs are read, and other characters end the number.
    // Numbers too large for an int stop at its limits.
    struct Case
    {
        const char* text;
        int major, minor, build, revision;
    } cases[] = {
        {"1.2.3.4", 1, 2, 3, 4},
        {"10,0,1", 10, 0, 1, 0},
        {"7", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"6.2", 6, 2, 0, 0},
        {"1..3", 1, 0, 3, 0},
        {" 3. -2.+7x.9", 3, -2, 7, 9},
        {"a.b.c.d", 0, 0, 0, 0},
        // From the fourth separator on, each closed token lands in the revision; the
        // token after the last separator then is not stored.
        {"1.2.3.4.5", 1, 2, 3, 4},
        {"1.2.3.4.5.6", 1, 2, 3, 5},
        {"4294967296.1", 2147483647, 1, 0, 0},
        {"-99999999999,1", -2147483647 - 1, 1, 0, 0},
        {"Wed Jan 02 02:03:55 1980\n", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        kelFiles::VersionQuad quad = kelFiles::ParseVersion(c.text);
        EXPECT_EQ(c.major, quad.major);
        EXPECT_EQ(c.minor, quad.minor);
        EXPECT_EQ(c.build, quad.build);
        EXPECT_EQ(c.revision, quad.revision);
    }
    kelFiles::VersionQuad none = kelFiles::ParseVersion(NULL);
    EXPECT_EQ(0, none.major + none.minor + none.build + none.revision);

    // The longest text taken, its terminator on the last readable byte.
    WallBuffer longest(KEL_TEXT_SIZE);
    // 4095 zeros are written, then the first four characters become "5.6." and the last one 8. The
    // third number is thus a long run of zeros ending in 8, so it comes out as 8 just when the
    // very last character was read.
    char* text = longest.FillText('0');
    memcpy(text, "5.6.", 4);
    text[KEL_TEXT_SIZE - 2] = '8';
    kelFiles::VersionQuad quad = kelFiles::ParseVersion(text);
    EXPECT_EQ(5, quad.major);
    EXPECT_EQ(6, quad.minor);
    EXPECT_EQ(8, quad.build);
}

// ---------------------------------------------------------------- listings

TEST_F(Folder, ListingsStoreSubfoldersFromEntry1AndFilesFromEntry0)
{
    MakeFolder("x");
    MakeFolder("y");
    Make("only.txt");
    GuardedBuffer<TABLE_BYTES> table;
    PathTable& entries = *(PathTable*)table.get();
    // Subfolders start at entry 1, so the return value is both their number and the last entry
    // used. The buffer did not start out as zeros, so the empty entries 3 and 254 show that the
    // function clears the table itself.
    EXPECT_EQ(2, kelFiles::ListSubfolders(folder.c_str(), entries));
    EXPECT_STREQ("", entries[0]);
    EXPECT_EQ(Path("x"), entries[1]);
    EXPECT_EQ(Path("y"), entries[2]);
    EXPECT_STREQ("", entries[3]);
    EXPECT_STREQ("", entries[254]);
    EXPECT_EQ(2, kelFiles::CountListEntries(entries));

    // For files the return value is the index of the last entry, counted from 0: one file gives 0
    // and none gives -1. CountListEntries leaves entry 0 out, so it gives 0 for this table
    // although a file is stored.
    EXPECT_EQ(0, kelFiles::ListFiles(folder.c_str(), entries));
    EXPECT_EQ(Path("only.txt"), entries[0]);
    EXPECT_STREQ("", entries[1]);
    EXPECT_EQ(0, kelFiles::CountListEntries(entries));
    EXPECT_EQ(-1, kelFiles::ListFiles(Path("x").c_str(), entries));
    EXPECT_STREQ("", entries[0]);
    EXPECT_EQ(-1, kelFiles::ListFiles(Path("missing").c_str(), entries));
    EXPECT_EQ(0, kelFiles::ListSubfolders(Path("missing").c_str(), entries));
    // A folder given with its backslash lists the same.
    EXPECT_EQ(2, kelFiles::ListSubfolders((folder + "\\").c_str(), entries));
    EXPECT_EQ(Path("x"), entries[1]);
    EXPECT_TRUE(table.GuardIntact());
}

TEST_F(Folder, ListingsStopAtEntry254)
{
    MakeFolder("dirs");
    MakeFolder("files");
    ASSERT_TRUE(filestest::MakeNumbered(Path("dirs"), "%03g", 0, 299, true));
    ASSERT_TRUE(filestest::MakeNumbered(Path("files"), "%03g", 0, 299, false));
    WallBuffer wall(TABLE_BYTES);
    PathTable& entries = *(PathTable*)wall.get();
    // Of 300 folders the first 254 are stored, with number 000 at entry 1 and 253 at entry 254.
    // The file listing begins one entry earlier and so gets as far as 254, which makes 255 files
    // with the same return value.
    EXPECT_EQ(254, kelFiles::ListSubfolders(Path("dirs").c_str(), entries));
    EXPECT_STREQ("", entries[0]);
    EXPECT_EQ(Path("dirs\\000"), entries[1]);
    EXPECT_EQ(Path("dirs\\253"), entries[254]);
    EXPECT_EQ(254, kelFiles::CountListEntries(entries));

    GuardedBuffer<TABLE_BYTES> guarded;
    PathTable& files = *(PathTable*)guarded.get();
    EXPECT_EQ(254, kelFiles::ListFiles(Path("files").c_str(), files));
    EXPECT_EQ(Path("files\\000"), files[0]);
    EXPECT_EQ(Path("files\\254"), files[254]);
    EXPECT_TRUE(guarded.GuardIntact());
    filestest::RemoveByHost(Path("dirs"));
    filestest::RemoveByHost(Path("files"));
}

TEST_F(Folder, ListingsKeepEntriesWhosePathDoesNotFitOut)
{
    // "folder\" and a name of 259 characters or more together: only the short one fits.
    std::string base = PathOfLength(KEL_PATH_SIZE - 12, 'b');
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((base + "\\short").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((base + "\\longer-name").c_str(), NULL));
    GuardedBuffer<TABLE_BYTES> table;
    PathTable& entries = *(PathTable*)table.get();
    EXPECT_EQ(1, kelFiles::ListSubfolders(base.c_str(), entries));
    EXPECT_EQ(base + "\\short", entries[1]);

    // The longest folder whose "\*.*" fits: 255 characters.
    std::string widest = PathOfLength(KEL_PATH_SIZE - 5, 'w');
    ASSERT_TRUE(CreateDirectoryA(widest.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((widest + "\\d").c_str(), NULL));
    ASSERT_TRUE(keltest::WriteFileBytes(widest + "\\f", "f"));
    WallBuffer widestText(KEL_PATH_SIZE - 4);
    widestText.PutText(widest.c_str());
    EXPECT_EQ(1, kelFiles::ListSubfolders(widestText.get(), entries));
    EXPECT_EQ(widest + "\\d", entries[1]);
    EXPECT_EQ(0, kelFiles::ListFiles(widestText.get(), entries));
    EXPECT_EQ(widest + "\\f", entries[0]);
    // The listings before clear the table themselves, but ListFolderTree adds to what it finds
    // there. Entries left from before would count as used and change where it stores.
    memset(table.get(), 0, TABLE_BYTES);
    int next = 1;
    EXPECT_EQ(1, kelFiles::ListFolderTree(&next, widestText.get(), entries));
    EXPECT_EQ(widest + "\\d", entries[1]);
    MakeFolder("to");
    kelFiles::CopyFolderFiles(widestText.get(), Path("to").c_str(), false);
    EXPECT_EQ("f", keltest::ReadFileBytes(Path("to\\f")));

    // A folder whose "\*.*" does not fit leaves the table as it was.
    WallBuffer longest(KEL_PATH_SIZE - 2);
    // A fill that is not zero, so that clearing the table would show as well. The folder has 257
    // characters and would need 261 with its pattern. The return values are those of an empty
    // folder, so a caller cannot tell the two apart by them.
    memset(table.get(), 'q', TABLE_BYTES);
    EXPECT_EQ(0, kelFiles::ListSubfolders(longest.PutText(PathOfLength(KEL_PATH_SIZE - 3).c_str()),
                                          entries));
    EXPECT_EQ(-1, kelFiles::ListFiles(longest.get(), entries));
    EXPECT_TRUE(Untouched(table.get(), TABLE_BYTES, 'q'));
    EXPECT_TRUE(table.GuardIntact());
}

TEST_F(Folder, ListFolderTreeWalksDepthFirst)
{
    for (const char* name : {"a", "a\\b", "a\\b\\c", "a\\b2", "d", "d\\e"})
        MakeFolder(name);
    Make("a\\file.txt");
    GuardedBuffer<TABLE_BYTES> table('\0');
    PathTable& entries = *(PathTable*)table.get();
    int next = 1;
    // A folder is stored before its subfolders, and those before its next sibling. The counter
    // passed in is moved on to the next free entry, 7, while the return value is the number of
    // used entries, 6. The table has to start out as zeros.
    EXPECT_EQ(6, kelFiles::ListFolderTree(&next, folder.c_str(), entries));
    EXPECT_EQ(7, next);
    const char* order[] = {"a", "a\\b", "a\\b\\c", "a\\b2", "d", "d\\e"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Path(order[i]), entries[i + 1]) << i + 1;
    EXPECT_STREQ("", entries[0]);
    EXPECT_STREQ("", entries[7]);

    // Entries already used count; the walk goes on from the next free one.
    next = 7;
    // The walk starts below the given folder, which is not stored itself. d\e already stands at
    // entry 6 and is stored once more, as the walk does not look for duplicates.
    EXPECT_EQ(7, kelFiles::ListFolderTree(&next, Path("d").c_str(), entries));
    EXPECT_EQ(Path("d\\e"), entries[7]);
    EXPECT_TRUE(table.GuardIntact());
}

TEST_F(Folder, ListFolderTreeTakesTheNextFreeEntryFromTheCountOfUsedOnes)
{
    for (const char* name : {"a", "a\\b", "c"})
        MakeFolder(name);
    // The caller's used entries, the next free entry it names, and where a, a\b and c go.
    struct Case
    {
        // The first folder goes to the entry the caller names, even a used one; after that the
        // next entry is the number of used ones plus one. With 1, 2, 3 and 5 used and 4 named, a
        // goes to 4, five are now used, so a\b goes to 6 and c to 7. With 2 named while in use, a
        // replaces it and the count stays 3, so the next is 4.
        const char* what;
        std::vector<int> used;
        int next;
        int at[3];
        int stored, nextAfter;
    } cases[] = {
        {"an empty table", {}, 1, {1, 2, 3}, 3, 4},
        {"a hole at the next free entry", {1, 2, 3, 5}, 4, {4, 6, 7}, 7, 8},
        {"the next free entry in use", {1, 2, 3}, 2, {2, 4, 5}, 5, 6},
        {"a used entry further on", {1, 2, 3, 10}, 1, {1, 5, 6}, 6, 7},
        // 260 characters without a terminator: no text, so a free entry.
        {"an unterminated entry", {1, 2, -3}, 3, {3, 4, 5}, 5, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WallBuffer wall(TABLE_BYTES, '\0');
        PathTable& entries = *(PathTable*)wall.get();
        // A positive number puts a short text into that entry. A negative one fills the entry of
        // that number with characters to its end, without a terminator, which must not count as a
        // used entry.
        for (int entry : c.used)
        {
            if (entry > 0)
                memcpy(entries[entry], "used", 5);
            else
                memset(entries[-entry], 'u', KEL_PATH_SIZE);
        }
        int next = c.next;
        EXPECT_EQ(c.stored, kelFiles::ListFolderTree(&next, folder.c_str(), entries));
        EXPECT_EQ(c.nextAfter, next);
        EXPECT_EQ(Path("a"), entries[c.at[0]]);
        EXPECT_EQ(Path("a\\b"), entries[c.at[1]]);
        EXPECT_EQ(Path("c"), entries[c.at[2]]);
        for (int entry : c.used)
        {
            // Entries the walk was meant to write are left out; they were checked above. What
            // remains must still hold the caller's text, which shows that no other used entry was
            // overwritten.
            if (entry > 0 && entry != c.at[0] && entry != c.at[1] && entry != c.at[2])
            {
                EXPECT_STREQ("used", entries[entry]) << entry;
            }
        }
        EXPECT_STREQ("", entries[0]);
    }
}

TEST_F(Folder, ListFolderTreeWritesNoEntryOutside1To254)
{
    MakeFolder("a");
    MakeFolder("a\\b");
    // Next entries from either side of the range 1 to 254. Outside it nothing is stored and the
    // counter stays as it was. The smallest int is written as a subtraction because its digits
    // alone do not fit an int.
    struct Case
    {
        int next;
        int stored; // entries that end up used
    } cases[] = {{0, 0}, {-1, 0}, {-2147483647 - 1, 0}, {255, 0}, {1000, 0}, {254, 254}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.next);
        WallBuffer wall(TABLE_BYTES, '\0');
        PathTable& entries = *(PathTable*)wall.get();
        // Next free 254: a table whose entries 1 to 253 are used.
        for (int i = 1; c.next == 254 && i < 254; ++i)
            memcpy(entries[i], "used", 5);
        int next = c.next;
        EXPECT_EQ(c.stored, kelFiles::ListFolderTree(&next, folder.c_str(), entries));
        EXPECT_STREQ("", entries[0]);
        if (c.next == 254)
        {
            // The one free entry takes a, and the subfolder a\b finds no room. The counter ends at
            // 255, outside the range, so another call with it would store nothing.
            EXPECT_EQ(Path("a"), entries[254]);
            EXPECT_STREQ("used", entries[253]);
            EXPECT_EQ(255, next);
        }
        else
        {
            EXPECT_EQ(c.next, next);
        }
    }
    GuardedBuffer<TABLE_BYTES> table('\0');
    int next = 1;
    EXPECT_EQ(0, kelFiles::ListFolderTree(NULL, folder.c_str(), *(PathTable*)table.get()));
    EXPECT_EQ(0, kelFiles::ListFolderTree(&next, NULL, *(PathTable*)table.get()));
    EXPECT_EQ(0, kelFiles::ListFolderTree(&next, folder.c_str(), NULL));
}

TEST_F(Folder, ListFolderTreeFillsUpTo254EntriesAndGoesDeepWithoutRunningOutOfStack)
{
    MakeFolder("wide");
    ASSERT_TRUE(filestest::MakeNumbered(Path("wide"), "%03g", 0, 299, true));
    WallBuffer wall(TABLE_BYTES, '\0');
    PathTable& entries = *(PathTable*)wall.get();
    int next = 1;
    // Folders past the 254th are dropped without a sign of it: the return value is the same as for
    // a tree that fits exactly.
    EXPECT_EQ(254, kelFiles::ListFolderTree(&next, Path("wide").c_str(), entries));
    EXPECT_EQ(Path("wide\\253"), entries[254]);
    EXPECT_STREQ("", entries[0]);
    filestest::RemoveByHost(Path("wide"));

    // Each level lists into a table of 66 KB of its own; 80 levels hold 5 MB of them.
    std::string deep = Path("deep");
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL));
    for (int level = 0; level < 80; ++level)
    {
        deep += "\\d";
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL)) << level;
    }
    GuardedBuffer<TABLE_BYTES> table('\0');
    PathTable& walked = *(PathTable*)table.get();
    next = 1;
    // One folder per level, so the number stored equals the depth and the last entry is the
    // deepest path. The default stack of a thread is 1 MB, so tables kept there would not have
    // survived 80 levels.
    EXPECT_EQ(80, kelFiles::ListFolderTree(&next, Path("deep").c_str(), walked));
    EXPECT_EQ(deep, walked[80]);
    EXPECT_TRUE(table.GuardIntact());
}

TEST(CountListEntries, CountsEntries1To254HoldingATextOf1To259Characters)
{
    WallBuffer wall(TABLE_BYTES, '\0');
    PathTable& entries = *(PathTable*)wall.get();
    memcpy(entries[0], "entry 0", 8);
    memcpy(entries[1], "a", 2);
    // 259 characters, with the terminator supplied by the zeros the buffer was filled with. It is
    // the longest text that counts, and the single character in entry 1 the shortest. Entry 0 is
    // outside the range, which leaves 2.
    memset(entries[100], 'l', KEL_PATH_SIZE - 1);
    // The last entry without a terminator, up to the wall: not a text of 259 or less.
    memset(entries[254], 'u', KEL_PATH_SIZE);
    EXPECT_EQ(2, kelFiles::CountListEntries(entries));
    EXPECT_EQ(0, kelFiles::CountListEntries(NULL));
}

// ---------------------------------------------------------------- restart (throwaway prefix)

TEST(FilesAtRestart, ScheduledDeletionAndReplacementHappenAtTheRestart)
{
    // A plain TEST without the Folder fixture: that one takes scheduled operations back, while
    // here they must stay on the list until the restart. The scratch folder is therefore made and
    // removed by hand.
    std::string folder = keltest::MakeTempFolder("restart");
    std::string doomed = folder + "\\doomed.txt";
    std::string target = folder + "\\target.txt";
    std::string source = folder + "\\source.txt";
    std::string emptied = folder + "\\emptied";
    ASSERT_TRUE(keltest::WriteFileBytes(doomed, "to be deleted"));
    ASSERT_TRUE(keltest::WriteFileBytes(target, "old bytes"));
    ASSERT_TRUE(keltest::WriteFileBytes(source, "new bytes after the restart"));
    ASSERT_TRUE(CreateDirectoryA(emptied.c_str(), NULL));
    ASSERT_TRUE(keltest::WriteFileBytes(emptied + "\\in-use.txt", "held"));
    HeldFile heldDoomed(doomed, "none");
    HeldFile heldTarget(target, "none");
    HeldFile heldInside(emptied + "\\in-use.txt", "none");
    // The three holders have to be in place before the calls below. A free file would be deleted
    // at once, and the test would then show nothing about the restart.
    ASSERT_TRUE(heldDoomed.Holding() && heldTarget.Holding() && heldInside.Holding());

    char error[KEL_ERROR_SIZE];
    bool restart = false;
    EXPECT_TRUE(kelFiles::DeleteFile(doomed.c_str(), error, &restart));
    EXPECT_TRUE(restart);
    EXPECT_TRUE(kelFiles::ReplaceFileAtRestart(source.c_str(), target.c_str(), error));
    EXPECT_STREQ("", error);
    char report[KEL_TEXT_SIZE];
    // Set back so that the true expected after DeleteFolder comes from this call and not from the
    // deletion before it.
    restart = false;
    EXPECT_FALSE(kelFiles::DeleteFolder(emptied.c_str(), report, &restart));
    EXPECT_STREQ(" in-use.txt deleted\n", report);
    EXPECT_TRUE(restart);
    EXPECT_EQ("new bytes after the restart", keltest::ReadFileBytes(folder + "\\1-TEMP.TMP"));

    // A restart ends every program before Windows carries out the list. Wine's leaves
    // them running (measured: a program holding a file survives both wineboot -r and
    // ExitWindowsEx, and the held file's entry is dropped undone), so the holders end
    // here first.
    heldDoomed.Release();
    heldTarget.Release();
    heldInside.Release();
    // Letting go of the files must not carry out anything by itself. These checks separate what
    // the restart does from what happened before it.
    EXPECT_TRUE(keltest::FileExists(doomed));
    EXPECT_EQ("old bytes", keltest::ReadFileBytes(target));
    EXPECT_TRUE(keltest::FileExists(emptied + "\\in-use.txt"));
    DWORD start = GetTickCount();
    EXPECT_EQ(0u, keltest::RunAndWait("wineboot.exe -r"));
    printf("wineboot -r took %lu ms\n", GetTickCount() - start);

    EXPECT_FALSE(keltest::FileExists(doomed));
    EXPECT_EQ("new bytes after the restart", keltest::ReadFileBytes(target));
    // The copy is moved onto the target rather than copied, so nothing of the temporary name is
    // left.
    EXPECT_FALSE(keltest::FileExists(folder + "\\1-TEMP.TMP"));
    EXPECT_FALSE(keltest::FileExists(emptied + "\\in-use.txt"));
    // The system empties the list as it carries it out. An entry left over would be tried again at
    // the next restart.
    EXPECT_TRUE(PendingRenamesKept::Current().empty());
    keltest::RemoveTree(folder);
}
