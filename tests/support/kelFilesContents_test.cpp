// Text files and their lines, whole files, the start of a file and file sizes.
#include "filesTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

using filestest::HeldFile;
using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// Gives each test a temporary folder of its own, made before the test and removed after it, so
// file names such as "empty.bin" can recur from test to test without meeting each other's files.
class Contents : public ::testing::Test
{
protected:
    void SetUp() override { folder = keltest::MakeTempFolder("contents"); }
    // The removal goes through wide names because one test creates a file whose name the ANSI code
    // page cannot spell; a narrow delete could not name it.
    void TearDown() override { filestest::RemoveTreeW(filestest::Wide(folder)); }
    std::string Path(const std::string& name) const { return folder + "\\" + name; }
    // A failed write is recorded as a test failure but does not stop the test, and the path is
    // returned all the same.
    std::string Make(const std::string& name, const std::string& bytes)
    {
        std::string path = Path(name);
        EXPECT_TRUE(keltest::WriteFileBytes(path, bytes)) << name;
        return path;
    }
    // The length counts the whole path without its terminator. With a folder of 40 characters and
    // a length of 259, 218 times 'n' follow the backslash: 40 + 1 + 218 = 259. The length must not
    // be below the folder's size plus one, or the unsigned subtraction wraps round to a huge
    // count.
    std::string PathOfLength(size_t length) const
    {
        return folder + "\\" + std::string(length - folder.size() - 1, 'n');
    }
    std::string folder;
};

// Lines of the given length (line feed included, as text mode reads them), written
// with carriage return and line feed, numbered so that a cut shows.
std::string Lines(int count, size_t length, std::string* asRead)
{
    // The text is built twice: returned with "\r\n" for the file, and appended to asRead with "\n"
    // as the expected result. asRead is not cleared first, so the caller has to pass an empty
    // string.
    std::string written;
    for (int i = 0; i < count; ++i)
    {
        char number[16];
        snprintf(number, sizeof number, "%04d", i);
        // Four digits, length - 5 dots and the line feed make up the length: for 100 that is 4 +
        // 95 + 1. A length below 5 would wrap, and a number above 9999 would make its line longer.
        std::string line = number + std::string(length - 5, '.');
        written += line + "\r\n";
        *asRead += line + "\n";
    }
    return written;
}

typedef void (*TextRead)(const char*, char*);
} // namespace

// ---------------------------------------------------------------- text files

TEST_F(Contents, TextReadsTurnCarriageReturnLineFeedIntoLineFeed)
{
    std::string path = Make("three.txt", "one\r\ntwo\r\nthree\r\n");
    struct Case
    {
        const char* name;
        TextRead read;
    } cases[] = {{"ReadTextFile", [](const char* p, char* t) { kelFiles::ReadTextFile(p, t); }},
                 {"ReadTextLines", [](const char* p, char* t) { kelFiles::ReadTextLines(p, t); }}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        c.read(path.c_str(), text.get());
        EXPECT_STREQ("one\ntwo\nthree\n", text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    GuardedBuffer<KEL_TEXT_SIZE * sizeof(wchar_t)> wide;
    kelFiles::ReadTextLinesW(filestest::Wide(path).c_str(), (wchar_t*)wide.get());
    EXPECT_STREQ(L"one\ntwo\nthree\n", (wchar_t*)wide.get());
    EXPECT_TRUE(wide.GuardIntact());
}

TEST_F(Contents, LongTextFileGivesItsFirst4095CharactersOrTheWholeLinesThatFit)
{
    // Lines of 100 characters: 40 make 4000, a 41st would bring the total plus 5 to
    // 4105; the whole file is 60 lines.
    std::string asRead;
    // The 60 lines come to 6000 characters as read, more than a text buffer holds, so each of the
    // three readers has to cut.
    std::string path = Make("long.txt", Lines(60, 100, &asRead));
    WallBuffer text(KEL_TEXT_SIZE);
    kelFiles::ReadTextFile(path.c_str(), text.get());
    // This reader cuts inside a line: 4095 characters are 40 whole lines and the first 95
    // characters of the 41st, which leaves the buffer's last place for the terminator.
    EXPECT_EQ(asRead.substr(0, KEL_TEXT_SIZE - 1), text.get());

    WallBuffer lines(KEL_TEXT_SIZE);
    kelFiles::ReadTextLines(path.c_str(), lines.get());
    EXPECT_EQ(asRead.substr(0, 4000), lines.get());

    WallBuffer wide(KEL_TEXT_SIZE * sizeof(wchar_t));
    kelFiles::ReadTextLinesW(filestest::Wide(path).c_str(), wide.wide());
    // The wide reader's limit counts characters, not bytes: it gives the same 4000 characters as
    // the narrow one, though they take twice the room.
    EXPECT_EQ(filestest::Wide(asRead.substr(0, 4000)), wide.wide());
}

TEST_F(Contents, ReadTextLinesStopsAtTheLineThatWouldReach4096WithFiveToSpare)
{
    // 4090 characters in all are taken, 4091 are not.
    struct Case
    {
        size_t last; // the second line's length, line feed included
        // Whether the second line is expected in the result. The first line takes 2000 characters;
        // a second of 2090 makes 4090, and with the five to spare 4095, still below 4096. One
        // character more reaches 4096 and the whole second line is left out.
        bool taken;
    } cases[] = {{4090 - 2000, true}, {4091 - 2000, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.last);
        std::string first = std::string(1999, 'a') + "\n";
        std::string second = std::string(c.last - 1, 'b') + "\n";
        // Written with bare line feeds, which text mode leaves alone, so the lengths on disk are
        // the lengths the reader counts.
        std::string path = Make("edge.txt", first + second);
        WallBuffer text(KEL_TEXT_SIZE);
        kelFiles::ReadTextLines(path.c_str(), text.get());
        EXPECT_EQ(c.taken ? first + second : first, text.get());
        WallBuffer wide(KEL_TEXT_SIZE * sizeof(wchar_t));
        kelFiles::ReadTextLinesW(filestest::Wide(path).c_str(), wide.wide());
        EXPECT_EQ(filestest::Wide(c.taken ? first + second : first), wide.wide());
    }
}

TEST_F(Contents, AFileHeldForWritingIsReadOnlyByTheLineReaders)
{
    std::string path = Make("log.txt", "written so far\r\n");
    // The writer stays open until the test ends, so every read below meets a file that is in use.
    HeldFile writer(path, "write");
    ASSERT_TRUE(writer.Holding());
    GuardedBuffer<KEL_TEXT_SIZE> text('y');
    kelFiles::ReadTextFile(path.c_str(), text.get());
    // A refused open still has to leave a terminated, empty text, so a caller that gets no result
    // code can use the buffer.
    EXPECT_STREQ("", text.get());
    EXPECT_TRUE(text.GuardIntact());
    GuardedBuffer<KEL_TEXT_SIZE> lines;
    kelFiles::ReadTextLines(path.c_str(), lines.get());
    EXPECT_STREQ("written so far\n", lines.get());
    WallBuffer wide(KEL_TEXT_SIZE * sizeof(wchar_t));
    kelFiles::ReadTextLinesW(filestest::Wide(path).c_str(), wide.wide());
    EXPECT_STREQ(L"written so far\n", wide.wide());
    // The whole-file read shares reading only, and so does the size it takes first.
    int length = -5;
    EXPECT_TRUE(kelFiles::ReadWholeFile(path.c_str(), &length) == NULL);
    // The -5 put in beforehand has to survive: a failed read leaves the caller's length alone, so
    // success shows in the pointer and not in the length.
    EXPECT_EQ(-5, length);
}

TEST_F(Contents, TextReadsOfMissingOrRefusedPathsGiveTheEmptyText)
{
    // Room for 260 characters and a terminator, one character more than the longest path the calls
    // accept.
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    tooLong.FillText('a');
    struct Case
    {
        const char* what;
        const char* path;
    } cases[] = {
        {"missing", "C:\\no such folder\\no such file.txt"},
        {"null", NULL},
        {"260 characters", tooLong.get()},
        {"a folder", "C:\\windows"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        kelFiles::ReadTextFile(c.path, text.get());
        EXPECT_STREQ("", text.get());
        GuardedBuffer<KEL_TEXT_SIZE> lines;
        kelFiles::ReadTextLines(c.path, lines.get());
        EXPECT_STREQ("", lines.get());
        EXPECT_TRUE(text.GuardIntact() && lines.GuardIntact());
    }
    GuardedBuffer<KEL_TEXT_SIZE * sizeof(wchar_t)> wide;
    kelFiles::ReadTextLinesW(L"C:\\no such folder\\no such file.txt", (wchar_t*)wide.get());
    EXPECT_STREQ(L"", (wchar_t*)wide.get());
    kelFiles::ReadTextLinesW(NULL, (wchar_t*)wide.get());
    EXPECT_STREQ(L"", (wchar_t*)wide.get());
    // With no buffer there is nothing to compare; the call only has to return.
    kelFiles::ReadTextFile("C:\\windows\\win.ini", NULL);
}

TEST_F(Contents, TextReadsTakeAPathOf259Characters)
{
    // 259 characters and the terminator fill a path buffer of 260 exactly.
    std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
    ASSERT_TRUE(keltest::WriteFileBytes(longest, "far away\r\n"));
    WallBuffer path(KEL_PATH_SIZE);
    path.PutText(longest.c_str());
    WallBuffer text(KEL_TEXT_SIZE);
    kelFiles::ReadTextFile(path.get(), text.get());
    EXPECT_STREQ("far away\n", text.get());
    kelFiles::ReadTextLines(path.get(), text.get());
    EXPECT_STREQ("far away\n", text.get());
    std::wstring wideLongest = filestest::Wide(longest);
    WallBuffer widePath(KEL_PATH_SIZE * sizeof(wchar_t));
    // The 260 wide characters copied are the 259 of the path and the zero that c_str() guarantees
    // behind them.
    memcpy(widePath.get(), wideLongest.c_str(), KEL_PATH_SIZE * sizeof(wchar_t));
    WallBuffer wide(KEL_TEXT_SIZE * sizeof(wchar_t));
    kelFiles::ReadTextLinesW(widePath.wide(), wide.wide());
    EXPECT_STREQ(L"far away\n", wide.wide());
    // The wide path takes a name the ANSI code page cannot spell.
    std::wstring odd = filestest::Wide(folder) + L"\\\x4E2D.txt";
    // Opened in binary mode, so that the "\r\n" reaches the disk as written and the reader has
    // something to convert.
    FILE* file = _wfopen(odd.c_str(), L"wb");
    ASSERT_TRUE(file != NULL);
    fputs("wide name\r\n", file);
    fclose(file);
    kelFiles::ReadTextLinesW(odd.c_str(), wide.wide());
    EXPECT_STREQ(L"wide name\n", wide.wide());
}

// ---------------------------------------------------------------- whole files and starts

TEST_F(Contents, ReadWholeFileGivesTheBytesAndATerminatorCountedInTheLength)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"ten.bin", "0123456789"},
        {"one.bin", "x"},
        {"binary.bin", std::string("a\0b\r\n\xff", 6)},
        {"large.bin", std::string(300000, 'L')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Make(c.name, c.bytes);
        int length = -1;
        char* whole = kelFiles::ReadWholeFile(path.c_str(), &length);
        ASSERT_TRUE(whole != NULL);
        // The terminator is counted: "0123456789" gives 11, not 10.
        EXPECT_EQ((int)c.bytes.size() + 1, length);
        // Compared by size and not as a C string, because one case has a zero byte inside. That
        // case also shows that "\r\n" is not converted here, unlike in the text reads.
        EXPECT_EQ(c.bytes, std::string(whole, c.bytes.size()));
        EXPECT_EQ('\0', whole[c.bytes.size()]);
        // The caller's to free, from the runtime heap.
        free(whole);
    }
    // An empty file counts as nothing to read: it gives NULL like a missing one, not a one-byte
    // buffer with just the terminator.
    struct Nothing
    {
        const char* what;
        std::string path;
    } nothings[] = {
        {"empty", Make("empty.bin", "")},
        {"missing", Path("missing.bin")},
        {"folder", folder},
    };
    for (const Nothing& n : nothings)
    {
        SCOPED_TRACE(n.what);
        int length = -5;
        EXPECT_TRUE(kelFiles::ReadWholeFile(n.path.c_str(), &length) == NULL);
        EXPECT_EQ(-5, length);
    }
    // The file still exists from the loop above, so the NULL comes from the missing length pointer
    // alone.
    EXPECT_TRUE(kelFiles::ReadWholeFile(Path("ten.bin").c_str(), NULL) == NULL);

    std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
    ASSERT_TRUE(keltest::WriteFileBytes(longest, "far"));
    WallBuffer path(KEL_PATH_SIZE);
    int length = 0;
    char* distant = kelFiles::ReadWholeFile(path.PutText(longest.c_str()), &length);
    ASSERT_TRUE(distant != NULL);
    EXPECT_EQ(4, length);
    EXPECT_STREQ("far", distant);
    free(distant);
    char* start = kelFiles::ReadFileStart(path.get());
    ASSERT_TRUE(start != NULL);
    EXPECT_EQ(std::string("far") + std::string(497, '\0'), std::string(start, 500));
    free(start);
    EXPECT_FALSE(kelFiles::Is64BitImage(path.get()));
    WallBuffer tooLong(KEL_PATH_SIZE + 1);
    EXPECT_TRUE(kelFiles::ReadWholeFile(tooLong.FillText('a'), &length) == NULL);
    EXPECT_TRUE(kelFiles::ReadFileStart(tooLong.get()) == NULL);
}

TEST_F(Contents, ReadFileStartGivesTheFirst500BytesWithZerosBehindAShortFile)
{
    std::string bytes;
    // The bytes run from 1 to 251 and start again, so none is zero and zero filling could not pass
    // for file content.
    for (int i = 0; i < 700; ++i)
        bytes += (char)(i % 251 + 1);
    std::string longPath = Make("long.bin", bytes);
    char* start = kelFiles::ReadFileStart(longPath.c_str());
    ASSERT_TRUE(start != NULL);
    EXPECT_EQ(bytes.substr(0, 500), std::string(start, 500));
    free(start);

    std::string shortPath = Make("short.bin", "MZ");
    start = kelFiles::ReadFileStart(shortPath.c_str());
    ASSERT_TRUE(start != NULL);
    // The result carries no length, so a caller cannot tell the 498 filled zeros from zeros in the
    // file.
    EXPECT_EQ(std::string("MZ") + std::string(498, '\0'), std::string(start, 500));
    free(start);

    EXPECT_TRUE(kelFiles::ReadFileStart(Path("missing.bin").c_str()) == NULL);
    EXPECT_TRUE(kelFiles::ReadFileStart(NULL) == NULL);
}

TEST_F(Contents, Is64BitImageKnowsRealX64AndX86Programs)
{
    // The PE signature with its two zeros, then the machine type 0x8664 for x64, low byte first.
    // The zeros are added as a separate string because a literal would end at the first one.
    std::string header = "PE" + std::string(2, '\0') + "\x64\x86";
    // The made-up files have no DOS header, yet count as 64-bit: the bytes alone decide. At 494
    // the six bytes fill offsets 494 to 499, the last of the 500; at 495 the sixth falls outside.
    struct Case
    {
        const char* what;
        std::string path;
        bool x64;
    } cases[] = {
        {"x64 program", keltest::HelperPath("kelSleeper64.exe"), true},
        {"x86 program", keltest::HelperPath("kelSleeper.exe"), false},
        {"text file", Make("text.txt", "PE is not enough\r\n"), false},
        {"missing file", Path("missing.exe"), false},
        // The six bytes are looked for at offsets 0 to 494 of the first 500.
        {"header at 494", Make("at494.bin", std::string(494, 'z') + header), true},
        {"header at 495", Make("at495.bin", std::string(495, 'z') + header), false},
        {"header at 0", Make("at0.bin", header), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.x64, kelFiles::Is64BitImage(c.path.c_str()));
    }
}

// ---------------------------------------------------------------- sizes

namespace
{
typedef unsigned long long (*SizeCall)(const char*);
// A function pointer has to match the table's type exactly, so this wrapper gives GetFileSize32
// the 64-bit return type of SizeCall.
unsigned long long Size32(const char* path) { return kelFiles::GetFileSize32(path); }

struct SizeOperation
{
    const char* name;
    SizeCall call;
};
const SizeOperation sizeOperations[] = {
    {"GetFileSize64", kelFiles::GetFileSize64},
    {"GetFileSizeLow", kelFiles::GetFileSizeLow},
    {"GetFileSize32", Size32},
};

// A file of the given size with nothing written: sparse where the disk allows it.
bool MakeSized(const std::string& path, unsigned long long size)
{
    // CREATE_ALWAYS empties a file already there, so the same path can be made again. The handle
    // is closed before returning, since nothing is shared while it is open.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    // This has to come before the size is set. Its result is not checked: without sparse files the
    // size can still be set, but then takes real disk space.
    DeviceIoControl(file, FSCTL_SET_SPARSE, NULL, 0, NULL, 0, &returned, NULL);
    LARGE_INTEGER end;
    end.QuadPart = (LONGLONG)size;
    bool sized = SetFilePointerEx(file, end, NULL, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}
} // namespace

TEST_F(Contents, FileSizesAndNoHandleLeftOpen)
{
    for (const SizeOperation& operation : sizeOperations)
    {
        SCOPED_TRACE(operation.name);
        std::string path = Make("sized.bin", std::string(12345, 's'));
        EXPECT_EQ(12345u, operation.call(path.c_str()));
        // Deleted at once: the call closed the file again.
        EXPECT_TRUE(DeleteFileA(path.c_str()));
        // The file is gone now. Missing, empty, null and overlong paths all give 0, so a caller
        // cannot tell a failure from an empty file.
        EXPECT_EQ(0u, operation.call(path.c_str()));
        EXPECT_EQ(0u, operation.call(Make("empty.bin", "").c_str()));
        EXPECT_EQ(0u, operation.call(NULL));
        WallBuffer tooLong(KEL_PATH_SIZE + 1);
        EXPECT_EQ(0u, operation.call(tooLong.FillText('a')));

        std::string longest = PathOfLength(KEL_PATH_SIZE - 1);
        ASSERT_TRUE(keltest::WriteFileBytes(longest, "four"));
        WallBuffer wall(KEL_PATH_SIZE);
        EXPECT_EQ(4u, operation.call(wall.PutText(longest.c_str())));
        EXPECT_TRUE(DeleteFileA(longest.c_str()));
    }
}

TEST_F(Contents, SizesOfSparseFilesAbove4GiBAndReadWholeFileRefusesThem)
{
    const unsigned long long fourGiB = 0x100000000ULL;
    struct Case
    {
        unsigned long long size;
        unsigned long long low; // what the two low-part calls give
    } cases[] = {
        {fourGiB + 10, 10},
        // A low part of 0xFFFFFFFF reads as the failure value 0.
        {fourGiB + 0xFFFFFFFFULL, 0},
        {fourGiB, 0},
    };
    ULARGE_INTEGER freeBytes;
    // The free space serves only the skip message below; whether the disk takes the file is found
    // out by making it.
    if (!GetDiskFreeSpaceExA(folder.c_str(), &freeBytes, NULL, NULL))
        GTEST_SKIP() << "the free space of the test folder's disk cannot be had";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        std::string path = Path("sparse.bin");
        // Skipping leaves the whole test, so the sizes that follow are not tried either.
        if (!MakeSized(path, c.size))
            GTEST_SKIP() << "the disk does not take a file of " << c.size << " bytes (free: "
                         << freeBytes.QuadPart << ")";
        for (const SizeOperation& operation : sizeOperations)
        {
            SCOPED_TRACE(operation.name);
            // Only the 64-bit call gives the full size. For 4 GiB + 10 it gives 4294967306, the
            // other two 10.
            unsigned long long expected = operation.call == kelFiles::GetFileSize64 ? c.size
                                                                                   : c.low;
            EXPECT_EQ(expected, operation.call(path.c_str()));
            // Deleting shows that the call closed its handle. The file is then made again for the
            // next call and, after the last one, for the whole-file read below.
            EXPECT_TRUE(DeleteFileA(path.c_str()));
            ASSERT_TRUE(MakeSized(path, c.size));
        }
        // Its low 32 bits would make a cut buffer that claims to be the whole file.
        int length = -5;
        EXPECT_TRUE(kelFiles::ReadWholeFile(path.c_str(), &length) == NULL);
        EXPECT_EQ(-5, length);
        EXPECT_TRUE(DeleteFileA(path.c_str()));
    }
}
