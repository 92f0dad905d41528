/*
 * Checks the kelStrings functions mostly by tables: a loop gives each named row to one function
 * and compares the text, position or count it leaves with the row's. Found positions count from 1,
 * and 0 means that nothing was found. Outputs start with known contents and have guard units
 * behind them, so a refusal that leaves the buffer, an output set to empty and a write past the
 * end look different. Lengths are picked just inside and just outside each limit. The message box
 * tests need two threads, because the box blocks the thread that shows it: a second one finds,
 * reads and answers it through a shared record.
 */
#include "kelTest.h"

#include "kelStrings.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <vector>

using keltest::GuardedBuffer;

namespace
{
// Stands in an output before the call. A row that expects this text says the call returned without
// writing, while a row that expects "" says the call emptied the output. The two differ for a
// caller that reads its buffer after a refusal.
const char* const NOT_TOUCHED = "untouched";

// A text of n characters: the letter, or a repeated pattern, padded to length.
std::string Text(size_t n, char c = 'a') { return std::string(n, c); }

// An input with no terminator within the 4096-character bound: 4096 letters (the
// terminator sits just behind, so even a faulty reader stops there).
std::string Unterminated(size_t bound = KEL_TEXT_SIZE) { return std::string(bound, 'a'); }

// A caller's buffer that starts with a known text, to show that a refusal leaves it.
template <size_t N> struct Prefilled : GuardedBuffer<N>
{
    // Copies the text over the fill of the guarded buffer without a length check, so N must hold
    // it with its terminator: at least 10 bytes for the default text of nine letters.
    explicit Prefilled(const char* text = NOT_TOUCHED)
    {
        // The member comes from a base class that depends on N, so the compiler looks it up only
        // with the "this->" in front.
        strcpy(this->bytes, text);
    }
};

// Guards the tests that write accented letters as single bytes such as 0xE9. Under another code
// page the same bytes are other letters or parts of one, and the expected matches would not hold.
bool AnsiIs1252() { return GetACP() == 1252; }

// Wide counterpart of Text. The length counts UTF-16 code units, which is also how the wide
// functions count.
std::wstring Wide(size_t n, wchar_t c = L'a') { return std::wstring(n, c); }

// A wide caller's buffer of exactly N code units followed by guard units.
template <size_t N> struct GuardedWide
{
    // The guard is 32 units, or 64 bytes on Windows. A write that lands farther out than that is
    // not noticed.
    enum { GUARD = 32 };
    // Buffer and guard are one array, so a write just past N stays inside this object, where
    // GuardIntact can find it, and does not damage a neighbour on the stack.
    wchar_t units[N + GUARD];
    // A text may have at most N - 1 units; one more would put its terminator into the guard and
    // make GuardIntact fail before the tested call. NULL leaves the fill of L'x' without a
    // terminator.
    explicit GuardedWide(const wchar_t* text = L"untouched")
    {
        // The fill is not zero, so a function that forgets its terminator is not helped by memory
        // that happens to be cleared.
        for (size_t i = 0; i < N + GUARD; ++i)
            units[i] = i < N ? L'x' : (wchar_t)0x5A5A;
        // Copies the terminator too; the units behind it keep the fill.
        if (text != NULL)
            wcscpy(units, text);
    }
    wchar_t* get() { return units; }
    // Looks at the whole guard and not just its first unit, so a write that skips a few units past
    // the end is found as well.
    bool GuardIntact() const
    {
        for (size_t i = N; i < N + GUARD; ++i)
            if (units[i] != (wchar_t)0x5A5A)
                return false;
        return true;
    }
};
} // namespace

// ---------------------------------------------------------------------------------
// Text primitives

TEST(FindNoCase, FindsTheFirstOccurrenceWithoutRegardToCase)
{
    // The one "Z" is the last of 4095 characters, the longest text that fits 4096 bytes with its
    // terminator. Finding it at 4094 + 1 = 4095 shows that the search reaches the end. Both
    // strings are named variables because the rows keep bare pointers into them.
    std::string longText = Text(4094) + "Z";
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        const char* text;
        const char* needle;
        // Counts from 1: in "abcabc" the needle "CA" begins at index 2, so the row expects 3.
        int position;
    } cases[] = {
        {"switch", "/Silent /DisplayName:Vorlix", "/silent", 1},
        {"equal texts", "Vorlix", "vORLIX", 1},
        {"inside", "abcabc", "CA", 3},
        {"first of two", "xabab", "AB", 2},
        {"absent", "abc", "x", 0},
        {"needle longer than text", "ab", "abc", 0},
        {"empty text", "", "a", 0},
        {"empty needle", "abc", "", 0},
        {"null text", NULL, "a", 0},
        {"4095 characters", longText.c_str(), "z", 4095},
        {"4096 characters", tooLong.c_str(), "a", 0},
        {"needle of 4096", "a", tooLong.c_str(), 0},
    };
    for (const Case& c : cases)
    {
        // The assertions of all rows share the same source lines; the trace adds the row's name to
        // a failure so that it can be told which one broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, kelStrings::FindNoCase(c.text, c.needle));
    }
}

TEST(FindNoCase, FoldsAccentedLettersOfTheAnsiCodePage)
{
    // The byte values below are letters of code page 1252, so the test is skipped, not failed,
    // where the process runs in another one.
    if (!AnsiIs1252())
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    // e acute 0xE9 folds to E acute 0xC9.
    EXPECT_EQ(4, kelStrings::FindNoCase("caf\xE9 noir", "\xC9 N"));
    // The reverse of the check above: the capitals now stand in the text and the small letters in
    // the needle, so folding just one side to a fixed case is not enough.
    EXPECT_EQ(1, kelStrings::FindNoCase("\xC9t\xC9", "\xE9T\xE9"));
}

// Count 0 empties the output when the text has characters, but an empty text leaves the output
// alone even for count 0. A caller that needs "" for an empty source has to set it beforehand.
TEST(Left, CopiesTheFirstCharacters)
{
    struct Case
    {
        const char* name;
        const char* text;
        // Accepted from 0 up to the text's length. A larger count is refused as a whole and not
        // cut down to what is there, as Mid does.
        int count;
        const char* result;
    } cases[] = {
        {"part", "abcdef", 3, "abc"},
        {"all", "abc", 3, "abc"},
        {"none", "abc", 0, ""},
        {"null text", NULL, 1, NOT_TOUCHED},
        {"empty text", "", 0, NOT_TOUCHED},
        {"count above length", "abc", 4, NOT_TOUCHED},
        {"negative count", "abc", -1, NOT_TOUCHED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each row; a shared buffer would carry one row's result into the next and
        // hide a refusal.
        Prefilled<KEL_TEXT_SIZE> out;
        kelStrings::Left(c.text, out.get(), c.count);
        EXPECT_STREQ(c.result, out.get());
        EXPECT_TRUE(out.GuardIntact());
    }
    // One character would fit easily, so the refusal can come only from the text's length: the
    // source is measured before the count matters.
    Prefilled<KEL_TEXT_SIZE> out;
    kelStrings::Left(Unterminated().c_str(), out.get(), 1);
    EXPECT_STREQ(NOT_TOUCHED, out.get());
}

// The output needs count + 1 bytes and no more. Here 4095 characters and the terminator fill 4096
// bytes exactly.
TEST(Left, LongestTextFillsABufferOfCountPlusOne)
{
    std::string text = Text(4095, 'q');
    GuardedBuffer<4096> out;
    kelStrings::Left(text.c_str(), out.get(), 4095);
    EXPECT_EQ(text, out.get());
    EXPECT_TRUE(out.GuardIntact());
    // Three characters and the terminator fill these 4 bytes, although the source has 4095. A
    // function that copied the whole text first, or cleared a full-sized buffer, would hit the
    // guard.
    GuardedBuffer<4> small;
    kelStrings::Left(text.c_str(), small.get(), 3);
    EXPECT_STREQ("qqq", small.get());
    EXPECT_TRUE(small.GuardIntact());
}

// Differs from Left in one case: an empty text empties the output whatever the count, here 2,
// instead of leaving it. Counts above the length of a text that has characters are still refused.
TEST(Right, CopiesTheLastCharacters)
{
    struct Case
    {
        const char* name;
        const char* text;
        int count;
        const char* result;
    } cases[] = {
        {"part", "abcdef", 2, "ef"},
        {"all", "abc", 3, "abc"},
        {"none", "abc", 0, ""},
        {"empty text empties", "", 2, ""},
        {"null text", NULL, 1, NOT_TOUCHED},
        {"count above length", "abc", 4, NOT_TOUCHED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Prefilled<KEL_TEXT_SIZE> out;
        kelStrings::Right(c.text, out.get(), c.count);
        EXPECT_STREQ(c.result, out.get());
    }
    // The text has 4095 characters, so a count of 4094 lies within it; the refusal comes from the
    // function's own upper limit.
    std::string longText = Text(4095);
    Prefilled<KEL_TEXT_SIZE> out;
    kelStrings::Right(longText.c_str(), out.get(), 4094);
    EXPECT_STREQ(NOT_TOUCHED, out.get()) << "counts stop at 4093";
    // The same buffer serves again, since the refused call before left the marker in it.
    kelStrings::Right(Unterminated().c_str(), out.get(), 1);
    EXPECT_STREQ(NOT_TOUCHED, out.get());
}

// The text has 2 + 4093 = 4095 characters. The largest accepted count drops just "ab", and with
// the terminator the result fills the 4094 bytes.
TEST(Right, LargestCountFillsABufferOfCountPlusOne)
{
    std::string text = "ab" + Text(4093, 'r');
    GuardedBuffer<4094> out;
    kelStrings::Right(text.c_str(), out.get(), 4093);
    EXPECT_EQ(Text(4093, 'r'), out.get());
    EXPECT_TRUE(out.GuardIntact());
}

// Bytes from 0x01 to 0x20 go, at both ends. 0x7F is a control character too, but it lies above
// that range and stays, as the row that ends in 0x7F and 0x80 shows.
TEST(Trim, RemovesOnlyBlanksAndControlsAtBothEnds)
{
    // 1 + 4094 characters, the longest text accepted, against 1 + 4095 in the next one, which is
    // one too many. Both begin with a blank, so it can be seen whether trimming took place.
    std::string longText = " " + Text(4094);
    std::string tooLong = " " + Text(4095) ;
    struct Case
    {
        const char* name;
        std::string text;
        std::string result;
    } cases[] = {
        {"blanks and controls", " \t a b \r\n", "a b"},
        {"inner blanks stay", "a  b", "a  b"},
        // A byte from 0x80 up is part of a letter (a whole one in 1252, the first or
        // last byte of one in UTF-8).
        {"letters from 0x80 up stay", "\xE9" "caf\xE9", "\xE9" "caf\xE9"},
        {"UTF-8 letters stay whole", " \xC3\x89toile \xD0\xB4\t", "\xC3\x89toile \xD0\xB4"},
        {"a no-break space is no blank", "\xA0x\xA0", "\xA0x\xA0"},
        {"only blanks", " \t\r\n\x7F\x80", "\x7F\x80"},
        {"all trimmable", " \x01\x1F\x20 ", ""},
        {"empty", "", ""},
        {"4095 characters", longText, Text(4094)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        // The extra byte is the terminator, which the string keeps behind its characters.
        memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
        kelStrings::Trim(text.get());
        EXPECT_EQ(c.result, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    // A copy is changed so that the original remains for the comparison. The leading blank would
    // be gone if the length limit were not applied before the trimming.
    std::string unchanged = tooLong;
    kelStrings::Trim(&unchanged[0]);
    EXPECT_EQ(tooLong, unchanged) << "4096 characters stay";
    // There is no result to compare; the call passes by returning without touching the null
    // pointer.
    kelStrings::Trim(NULL);
}

// The limit follows from the 260-byte path buffer: 258 characters, the backslash and the
// terminator fill it. At 259 characters there is no room for the backslash, and the path stays as
// it is instead of being cut.
TEST(AppendBackslash, AppendsWithinThePathBuffer)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string result;
    } cases[] = {
        {"folder", "C:\\Temp", "C:\\Temp\\"},
        {"already ends with one", "C:\\Temp\\", "C:\\Temp\\"},
        {"empty stays", "", ""},
        {"258 characters", Text(258), Text(258) + "\\"},
        {"259 characters stay", Text(259), Text(259)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_PATH_SIZE> path;
        memcpy(path.get(), c.path.c_str(), c.path.size() + 1);
        kelStrings::AppendBackslash(path.get());
        EXPECT_EQ(c.result, path.get());
        EXPECT_TRUE(path.GuardIntact());
    }
    // 260 characters without a terminator within the buffer: not read past, not written.
    GuardedBuffer<KEL_PATH_SIZE> full('p');
    // The fill of 'p' takes up the whole buffer, so no zero byte lies within its 260 bytes.
    kelStrings::AppendBackslash(full.get());
    // Built with an explicit length, because reading the buffer as an ordinary C string would run
    // past its end.
    EXPECT_EQ(Text(KEL_PATH_SIZE, 'p'), std::string(full.get(), KEL_PATH_SIZE));
    EXPECT_TRUE(full.GuardIntact());
    kelStrings::AppendBackslash(NULL);
}

// The separator itself goes as well, so a file directly under a drive leaves "C:" without a
// backslash. Enclosing quotes are dropped. A text without a usable separator becomes empty, so the
// original path must be kept elsewhere if it is still needed.
TEST(RemoveFileName, CutsAtTheLastSeparator)
{
    // 3 + 256 = 259 characters, the longest path accepted. Its last backslash is at index 2, so
    // just "C:" is left.
    std::string longPath = "C:\\" + Text(256);
    struct Case
    {
        const char* name;
        std::string path;
        std::string result;
    } cases[] = {
        {"file in folder", "C:\\a\\b.exe", "C:\\a"},
        {"quoted", "\"C:\\a\\b.exe\"", "C:\\a"},
        {"address", "http://host/dir/file.msi", "http://host/dir"},
        {"address in capitals", "HTTPS://host/dir/f", "HTTPS://host/dir"},
        {"slashes outside addresses are no separators", "C:/a/b", ""},
        {"no separator", "b.exe", ""},
        {"separator only first", "\\b.exe", ""},
        {"empty stays", "", ""},
        {"259 characters", longPath, "C:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_PATH_SIZE> path;
        memcpy(path.get(), c.path.c_str(), c.path.size() + 1);
        kelStrings::RemoveFileName(path.get());
        EXPECT_EQ(c.result, path.get());
        EXPECT_TRUE(path.GuardIntact());
    }
    // 3 + 257 = 260 characters, one too many. The array has a byte more than the usual path buffer
    // so that this text still has its terminator.
    std::string tooLong = "C:\\" + Text(257);
    char path[KEL_PATH_SIZE + 1];
    memcpy(path, tooLong.c_str(), tooLong.size() + 1);
    kelStrings::RemoveFileName(path);
    EXPECT_EQ(tooLong, path);
    kelStrings::RemoveFileName(NULL);
}

// A slash separates here in any path, not just in addresses as for RemoveFileName. A separator in
// the first place does not count, so "\b.exe" comes back whole. With a quoted path, what follows
// the closing quote is dropped.
TEST(GetFileName, TakesThePartBehindTheLastSeparator)
{
    struct Case
    {
        const char* name;
        const char* path;
        const char* result;
    } cases[] = {
        {"backslash", "C:\\a\\b.exe", "b.exe"},
        {"slash", "http://host/dir/c.msi", "c.msi"},
        {"quoted with arguments", "\"C:\\a b\\c.exe\" -x", "c.exe"},
        {"no separator", "b.exe", "b.exe"},
        // A quoted name without a folder keeps its name rather than cutting at its
        // own opening quote.
        {"quoted without folder", "\"b.exe\"", "b.exe"},
        {"separator only first", "\\b.exe", "\\b.exe"},
        {"ends with separator", "C:\\a\\", ""},
        {"empty", "", ""},
        {"null", NULL, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The marker shows that a null or empty path really empties the result: if the function
        // just returned, "untouched" would still be there.
        Prefilled<KEL_PATH_SIZE> result;
        kelStrings::GetFileName(c.path, result.get());
        EXPECT_STREQ(c.result, result.get());
        EXPECT_TRUE(result.GuardIntact());
    }
}

// A name that is too long is shortened, not refused: 259 of the 300 characters and the terminator
// fill the 260 bytes. The caller gets no sign of the cut.
TEST(GetFileName, LongNameIsCutToTheResultBuffer)
{
    std::string path = "C:\\" + Text(300, 'n');
    GuardedBuffer<KEL_PATH_SIZE> result;
    kelStrings::GetFileName(path.c_str(), result.get());
    EXPECT_EQ(Text(259, 'n'), result.get());
    EXPECT_TRUE(result.GuardIntact());
}

// The search ignores letter case, while the text around the match keeps its own. A null or empty
// search text changes nothing; an empty replacement removes the match.
TEST(ReplaceFirst, ReplacesTheFirstOccurrenceKeepingTheRestsCase)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* find;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"any case", "Hello World World", "WORLD", "There", "Hello There World"},
        {"shorter", "aXYb", "xy", "", "ab"},
        {"at start", "abc", "A", "zz", "zzbc"},
        {"absent", "abc", "x", "y", "abc"},
        {"empty find", "abc", "", "y", "abc"},
        {"null find", "abc", NULL, "y", "abc"},
        {"empty text", "", "a", "y", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        // The function works in place, so each row needs a writable copy in a buffer of the full
        // size.
        strcpy(text.get(), c.text);
        kelStrings::ReplaceFirst(text.get(), c.find, c.replacement);
        EXPECT_STREQ(c.result, text.get());
    }
}

// Both halves start from 1 + 4093 = 4094 characters. Replacing one character by two gives 4095,
// which fits with the terminator; three give 4096, and the text must then stay whole and not be
// cut.
TEST(ReplaceFirst, ResultOf4095FitsAndOf4096LeavesTheText)
{
    std::string text = "#" + Text(4093);
    GuardedBuffer<KEL_TEXT_SIZE> fits;
    strcpy(fits.get(), text.c_str());
    kelStrings::ReplaceFirst(fits.get(), "#", "<>");
    EXPECT_EQ("<>" + Text(4093), fits.get());
    EXPECT_TRUE(fits.GuardIntact());

    GuardedBuffer<KEL_TEXT_SIZE> tooLong;
    strcpy(tooLong.get(), text.c_str());
    kelStrings::ReplaceFirst(tooLong.get(), "#", "<<>");
    EXPECT_EQ(text, tooLong.get());
    EXPECT_TRUE(tooLong.GuardIntact());
}

// ---------------------------------------------------------------------------------
// Error texts

TEST(KeepPrintable, KeepsOnlyPrintableAscii)
{
    // Made of the highest printable character, 0x7E, so the length limit and the upper end of the
    // range are checked together.
    std::string longest = Text(4095, '~');
    // 1 + 4095 = 4096 characters. Without the tab the result would fit, so an unchanged text shows
    // that the length is judged before anything is removed.
    std::string tooLong = "\t" + Text(4095);
    struct Case
    {
        const char* name;
        std::string text;
        std::string result;
    } cases[] = {
        {"tab and line break", "a\tb\r\n", "ab"},
        {"high bytes", "\xE9t\xE9\x7F", "t"},
        {"range ends stay", " ~", " ~"},
        {"nothing printable", "\r\n", ""},
        {"empty", "", ""},
        {"4095 characters", longest, longest},
        {"4095 characters with a tab", "\t" + Text(4094), Text(4094)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
        kelStrings::KeepPrintable(text.get());
        EXPECT_EQ(c.result, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    std::string unchanged = tooLong;
    kelStrings::KeepPrintable(&unchanged[0]);
    EXPECT_EQ(tooLong, unchanged) << "4096 characters stay";
    kelStrings::KeepPrintable(NULL);
}

// INT_MIN is the row to keep: its magnitude is one more than INT_MAX, so a conversion that first
// negates the number overflows there.
TEST(IntToDecimal, WritesSignedDecimal)
{
    struct Case
    {
        int value;
        const char* text;
    } cases[] = {{0, "0"}, {42, "42"}, {-7, "-7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        GuardedBuffer<KEL_SHORT_SIZE> text;
        kelStrings::IntToDecimal(c.value, text.get());
        EXPECT_STREQ(c.text, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
}

namespace
{
// Fetches the message straight from Windows, to compare with what the library gives. An empty
// result means that the system has none for the code; the tests below use that both as a
// precondition and to search for a suitable message.
std::string SystemMessage(DWORD code)
{
    char* message = NULL;
    // Windows allocates the buffer itself, which is why the address of the pointer is passed in
    // place of a buffer. Inserts are ignored because no arguments are supplied for placeholders
    // such as %1.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, 0x400, (LPSTR)&message, 0, NULL);
    // Copied into a string before the system's buffer is given back.
    std::string text = length > 0 && message != NULL ? std::string(message, length) : "";
    // A buffer that FormatMessage allocated belongs to the caller and has to go back through
    // LocalFree.
    if (message != NULL)
        LocalFree(message);
    return text;
}

// A second, separate version of the library's filter for the range 0x20 to 0x7E. It drops bytes
// from 0x80 up whether char is signed (they are negative and fail the first test) or unsigned
// (they fail the second).
std::string Printable(const std::string& text)
{
    std::string kept;
    for (char c : text)
        if (c >= 0x20 && c <= 0x7E)
            kept += c;
    return kept;
}
} // namespace

TEST(ErrorCodeText, GivesTheSystemMessageOnOneLine)
{
    std::string message = SystemMessage(ERROR_FILE_NOT_FOUND);
    // Without a message the comparison below would just match two empty texts, or meet the number
    // that stands in for one.
    ASSERT_FALSE(message.empty());
    GuardedBuffer<KEL_ERROR_SIZE> text;
    kelStrings::ErrorCodeText(text.get(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Printable(message), text.get());
    // Windows ends its messages with a line break; a text that goes into a single line must have
    // lost it.
    EXPECT_EQ(NULL, strpbrk(text.get(), "\r\n"));
    EXPECT_TRUE(text.GuardIntact());
}

// The number is the code read as a signed 32-bit value: 0xE0001234 is 3758101044, and less
// 4294967296 that is -536866252. A code below 0x80000000, such as 0xFFF1, stays positive.
TEST(ErrorCodeText, CodeWithoutMessageReadsAsSignedDecimal)
{
    struct Case
    {
        DWORD code;
        const char* text;
    } cases[] = {{0xE0001234, "-536866252"}, {0x0000FFF1, "65521"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Checks the row's own premise first: on a system that does have a message for the code,
        // the number would not be the right answer.
        ASSERT_TRUE(SystemMessage(c.code).empty()) << "the system has a message for it";
        Prefilled<KEL_ERROR_SIZE> text;
        kelStrings::ErrorCodeText(text.get(), c.code);
        EXPECT_STREQ(c.text, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
}

TEST(ErrorCodeText, JoinsTheLinesOfALongerMessage)
{
    // The first system message that has a line break before its end.
    DWORD code = 0;
    // Set together with code, which is 0 until a message is found; that is why the search starts
    // at 1.
    std::string message;
    for (DWORD candidate = 1; candidate < 16000 && code == 0; ++candidate)
    {
        std::string text = SystemMessage(candidate);
        size_t lineBreak = text.find("\r\n");
        // The break must have text behind it, or it is just the message's usual end, and a full
        // stop before it. The length test also makes sure that the character at lineBreak + 2
        // exists, which the last check reads.
        if (lineBreak != std::string::npos && lineBreak + 2 < text.size() && lineBreak > 0 &&
            text[lineBreak - 1] == '.')
        {
            code = candidate;
            message = text;
        }
    }
    if (code == 0)
        GTEST_SKIP() << "no system message below code 16000 has a second line behind a full "
                        "stop; Wine's messages are all one line";
    SCOPED_TRACE(message);
    GuardedBuffer<KEL_ERROR_SIZE> text;
    kelStrings::ErrorCodeText(text.get(), code);
    size_t lineBreak = message.find("\r\n");
    std::string joined = Printable(message);
    EXPECT_EQ(joined, text.get());
    // The second line follows the first's full stop directly.
    EXPECT_EQ(message[lineBreak + 2], text.get()[lineBreak]);
}

TEST(LastErrorText, ReadsTheThreadsLastError)
{
    // The reference is made before the error is set, since making it may change the thread's last
    // error.
    GuardedBuffer<KEL_ERROR_SIZE> expected;
    kelStrings::ErrorCodeText(expected.get(), ERROR_ACCESS_DENIED);
    GuardedBuffer<KEL_ERROR_SIZE> text;
    // Stands directly before the call: a Windows call in between could replace the value.
    SetLastError(ERROR_ACCESS_DENIED);
    kelStrings::LastErrorText(text.get());
    EXPECT_STREQ(expected.get(), text.get());
    // Two empty texts would also be equal, so this rules out a pass with nothing written.
    EXPECT_NE('\0', text.get()[0]);
    EXPECT_TRUE(text.GuardIntact());

    Prefilled<KEL_ERROR_SIZE> numeric;
    // A code without a system message takes the numeric way through this function too: 3758096385
    // less 4294967296 is -536870911.
    SetLastError(0xE0000001);
    kelStrings::LastErrorText(numeric.get());
    EXPECT_STREQ("-536870911", numeric.get());
}

// ---------------------------------------------------------------------------------
// Searches

TEST(FindNoCaseFrom, GivesPositionsInTheWholeText)
{
    // 4094 letters and the "Z" make 4095 characters, so with a start of 0 or 1 the part to search
    // is longer than the 4093 that Right can cut.
    std::string longText = Text(4094) + "Z";
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        // The number of characters to skip, counted from 0, whereas the result counts from 1.
        // Start 2 in "abcabc" searches from the "c" at index 2, finds "abc" at index 3 and gives
        // 4. A negative start is refused.
        int start;
        const char* text;
        const char* needle;
        int position;
    } cases[] = {
        {"after the start", 2, "abcabc", "abc", 4},
        {"rest equals needle", 3, "abcabc", "ABC", 4},
        {"at the start", 0, "abcabc", "abc", 1},
        {"occurrence before the start", 4, "abcabc", "abc", 0},
        {"start is the text's length", 6, "abcabc", "c", 0},
        {"start beyond the text", 9, "abcabc", "c", 0},
        {"negative start", -1, "abc", "a", 0},
        {"empty needle", 0, "abc", "", 0},
        {"null needle", 0, "abc", NULL, 0},
        {"empty text", 0, "", "a", 0},
        {"null text", 0, NULL, "a", 0},
        {"4096 characters", 0, tooLong.c_str(), "a", 0},
        // A rest longer than a Right of 4093 is still searched to its end.
        {"4095 characters from the start", 0, longText.c_str(), "z", 4095},
        {"4095 characters from 1", 1, longText.c_str(), "z", 4095},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, kelStrings::FindNoCaseFrom(c.start, c.text, c.needle));
    }
}

TEST(FindNoCaseAfter, FindsTheFirstOccurrenceBehindAPosition)
{
    // 9000 + 6 = 9006 characters, longer than the other searches accept. With the terminator that
    // is 9007 bytes, the smallest working size that finds the needle; with 9006 the search gives
    // 0.
    std::string longText = Text(9000) + "needle";
    struct Case
    {
        const char* name;
        // A position counted from 1 that the result must exceed: in "aaa" the needle "aa" is at 1
        // and 2, so 1 gives 2. Feeding a result back in therefore moves on to the next occurrence,
        // overlapping ones included. Negative values act like 0, unlike in FindNoCaseFrom.
        int after;
        const char* text;
        const char* needle;
        // Counts bytes with the terminator: "aaa" needs 4, and with 3 the text is taken as
        // unterminated and the result is 0.
        int workingSize;
        int position;
    } cases[] = {
        {"overlapping occurrence", 1, "aaa", "aa", 100, 2},
        {"no occurrence behind", 2, "aaa", "aa", 100, 0},
        {"first is behind", 0, "xaa", "AA", 100, 2},
        {"negative position", -5, "xaa", "a", 100, 2},
        {"no terminator within the working size", 1, "aaa", "aa", 3, 0},
        {"terminator at the working size's end", 0, "aaa", "aa", 4, 1},
        {"zero working size", 0, "aaa", "a", 0, 0},
        {"negative working size", 0, "aaa", "a", -1, 0},
        {"absent", 0, "abc", "x", 100, 0},
        {"empty text", 0, "", "a", 100, 0},
        {"null text", 0, NULL, "a", 100, 0},
        {"empty needle", 0, "abc", "", 100, 0},
        {"null needle", 0, "abc", NULL, 100, 0},
        {"long text", 10, longText.c_str(), "NEEDLE", 9007, 9001},
        {"long text cut by the working size", 10, longText.c_str(), "NEEDLE", 9006, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, kelStrings::FindNoCaseAfter(c.after, c.text, c.needle, c.workingSize));
    }
}

TEST(ScratchAreas, AreReleasedOnEveryPath)
{
    // Each call takes areas of 64 MiB; kept, they would exhaust a 32-bit process
    // within a few dozen calls.
    const int size = 64 << 20;
    // Each round takes the found, the not-found and the refused way out, since an area could be
    // kept on one of them alone. The checks use ASSERT, so the first failure ends the test and is
    // not repeated for the rounds that follow.
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(4, kelStrings::FindNoCaseAfter(1, "abcabc", "abc", size));
        ASSERT_EQ(0, kelStrings::FindNoCaseAfter(1, "abcabc", "x", size));
        // Far smaller than the working size. That size is an upper bound for what may be needed,
        // so the functions must touch just the bytes that the result takes.
        char out[16] = "";
        kelStrings::RightLarge("abcdef", out, 2, size);
        ASSERT_STREQ("ef", out);
        kelStrings::RightLarge("abcdef", out, 7, size); // refused after the area was taken
        char text[16] = "a-b";
        // Position 0 puts the whole text behind it, so the first "-" counts.
        kelStrings::ReplaceAfter(0, text, "-", "+", size);
        ASSERT_STREQ("a+b", text);
    }
}

TEST(FindLastNoCase, GivesTheLastOccurrence)
{
    // The only match is the first of 4095 characters, so a search that starts from the end has to
    // come all the way down to position 1.
    std::string longText = "Z" + Text(4094);
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        const char* text;
        const char* needle;
        // Overlapping matches count: "aa" is in "aaaa" at 1, 2 and 3, and the last is given.
        int position;
    } cases[] = {
        {"second of two", "abcabc", "B", 5},
        {"equal", "abc", "abc", 1},
        {"only at the start", "abcx", "ab", 1},
        {"overlapping", "aaaa", "aa", 3},
        {"at the end", "xyzxy", "XY", 4},
        {"absent", "abc", "x", 0},
        {"needle longer", "ab", "abc", 0},
        {"empty needle", "abc", "", 0},
        {"empty text", "", "a", 0},
        {"null text", NULL, "a", 0},
        {"4095 characters", longText.c_str(), "z", 1},
        {"4096 characters", tooLong.c_str(), "a", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, kelStrings::FindLastNoCase(c.text, c.needle));
    }
}

// The same folding as in the forward searches, checked here for the search from the end and for
// one with a start.
TEST(FindLastNoCase, FoldsAccentedLettersOfTheAnsiCodePage)
{
    if (!AnsiIs1252())
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    // The small letters of the needle match the capital pair at index 4, which is position 5.
    EXPECT_EQ(5, kelStrings::FindLastNoCase("\xE9t\xE9 \xC9T\xC9", "\xE9t"));
    // Starting at index 1 passes over the first letter, so the capital at index 2 is the match.
    EXPECT_EQ(3, kelStrings::FindNoCaseFrom(1, "\xE9t\xC9", "\xE9"));
}

// ---------------------------------------------------------------------------------
// Cuts

TEST(Mid, CopiesUpToCountCharactersFromTheStart)
{
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        const char* text;
        // Counts from 1, like the positions the searches give, so a found position can be passed
        // on unchanged. Start 0 is refused.
        int start;
        // From 1 to 4095. A count that reaches past the end of the text takes what is there.
        int count;
        const char* result;
    } cases[] = {
        {"from 1", "abcdef", 1, 3, "abc"},
        {"count beyond the end", "abcdef", 3, 10, "cdef"},
        {"last character", "abcdef", 6, 1, "f"},
        {"start behind the end", "abcdef", 7, 2, ""},
        {"start far beyond", "abc", 50, 2, ""},
        {"count 0", "abcdef", 1, 0, ""},
        {"count 4096", "abcdef", 1, 4096, ""},
        {"negative count", "abcdef", 1, -1, ""},
        {"start 0", "abcdef", 0, 2, ""},
        {"null text", NULL, 1, 2, ""},
        {"4096 characters", tooLong.c_str(), 1, 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Mid empties the output on a refusal, where Left and Right leave it. The marker lets the
        // table see that: a row that expects "" fails if nothing was written.
        Prefilled<KEL_TEXT_SIZE> out;
        kelStrings::Mid(c.text, c.start, c.count, out.get());
        EXPECT_STREQ(c.result, out.get());
        EXPECT_TRUE(out.GuardIntact());
    }
}

// 4095 is the largest count accepted, and the table above shows 4096 refused. With the terminator
// it takes up the whole buffer.
TEST(Mid, LongestTextFillsTheOutputExactly)
{
    std::string text = Text(4095, 'm');
    GuardedBuffer<KEL_TEXT_SIZE> out;
    kelStrings::Mid(text.c_str(), 1, 4095, out.get());
    EXPECT_EQ(text, out.get());
    EXPECT_TRUE(out.GuardIntact());
}

TEST(RightLarge, CopiesTheLastCharactersOfALongText)
{
    // 9000 + 4 = 9004 characters, so 9005 is the smallest working size that covers the text with
    // its terminator.
    std::string longText = Text(9000) + "tail";
    struct Case
    {
        const char* name;
        const char* text;
        // Must stay below the working size minus 2. With a size of 8 a count of 5 is accepted and
        // 6 is not, although "abcdef" and its terminator need just 7 bytes.
        int count;
        int workingSize;
        const char* result;
    } cases[] = {
        {"long text", longText.c_str(), 4, 9005, "tail"},
        {"short text", "abcdef", 2, 100, "ef"},
        {"count 0", "abc", 0, 100, ""},
        {"count below working size minus 2", "abcdef", 5, 8, "bcdef"},
        {"count is working size minus 2", "abcdef", 6, 8, NOT_TOUCHED},
        {"no terminator within the working size", "abcdef", 2, 6, NOT_TOUCHED},
        {"count above length", "abc", 4, 100, NOT_TOUCHED},
        {"negative count", "abc", -1, 100, NOT_TOUCHED},
        {"empty text keeps the output", "", 0, 100, NOT_TOUCHED},
        {"null text", NULL, 1, 100, NOT_TOUCHED},
        {"zero working size", "abc", 1, 0, NOT_TOUCHED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Refusals leave the output here, as with Right. An empty text does so too, and in that it
        // differs from Right, which empties the output.
        Prefilled<KEL_TEXT_SIZE> out;
        kelStrings::RightLarge(c.text, out.get(), c.count, c.workingSize);
        EXPECT_STREQ(c.result, out.get());
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(RightLarge, LargestCountFillsABufferOfCountPlusOne)
{
    // Working size 10000: a text of 9999 characters and a count of 9997.
    std::string text = "ab" + Text(9997, 'r');
    // 9997 characters and the terminator take 9998 bytes; the other 64 are the guard. The buffer
    // is smaller than the working size, so the function may not rely on having that much room in
    // the output.
    std::vector<char> out(9998 + 64, 0x5A);
    kelStrings::RightLarge(text.c_str(), &out[0], 9997, 10000);
    EXPECT_EQ(Text(9997, 'r'), &out[0]);
    // Built with an explicit length, because the guard has no terminator.
    EXPECT_EQ(std::string(64, 0x5A), std::string(&out[9998], 64));
    // One more is refused: the count must stay below the working size minus 2.
    std::vector<char> refused(10000, 0);
    // The buffer holds 10000 bytes, enough for a result of 9998 characters, so the refusal must
    // come from the count and not from the room.
    strcpy(&refused[0], NOT_TOUCHED);
    kelStrings::RightLarge(text.c_str(), &refused[0], 9998, 10000);
    EXPECT_STREQ(NOT_TOUCHED, &refused[0]);
}

// The wide Left follows the same rules as the byte one: 0 to the length is accepted, anything else
// or an empty text leaves the output. Counts are code units, so a character made of two units
// could be cut in half.
TEST(LeftW, CopiesTheFirstCodeUnits)
{
    // 4096 units, one more than the longest accepted; a count of 1 is refused all the same.
    std::wstring tooLong = Wide(4096);
    struct Case
    {
        const char* name;
        const wchar_t* text;
        int count;
        const wchar_t* result;
    } cases[] = {
        {"part", L"abc\x00E9", 4, L"abc\x00E9"},
        {"two", L"abcdef", 2, L"ab"},
        {"none", L"abc", 0, L""},
        {"count above length", L"abc", 4, L"untouched"},
        {"negative count", L"abc", -1, L"untouched"},
        {"empty text", L"", 0, L"untouched"},
        {"null text", NULL, 0, L"untouched"},
        {"4096 code units", tooLong.c_str(), 1, L"untouched"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedWide<KEL_TEXT_SIZE> out;
        kelStrings::LeftW(c.text, out.get(), c.count);
        EXPECT_EQ(std::wstring(c.result), out.get());
        EXPECT_TRUE(out.GuardIntact());
    }
    // Each unit is a letter that code page 1252 cannot hold, so a detour through bytes would show.
    // 4095 units and the terminator fill the buffer.
    std::wstring longest = Wide(4095, L'\x0416');
    GuardedWide<KEL_TEXT_SIZE> out;
    kelStrings::LeftW(longest.c_str(), out.get(), 4095);
    EXPECT_EQ(longest, out.get());
    EXPECT_TRUE(out.GuardIntact());
}

// Shares the special points of Right: an empty text empties the output for any count given here,
// and counts end at 4093.
TEST(RightW, CopiesTheLastCodeUnits)
{
    // With 4095 units a count of 4094 is within the text, so that row checks the limit on the
    // count by itself.
    std::wstring longest = Wide(4095);
    std::wstring tooLong = Wide(4096);
    struct Case
    {
        const char* name;
        const wchar_t* text;
        int count;
        const wchar_t* result;
    } cases[] = {
        {"part", L"abc\x00E9", 2, L"c\x00E9"},
        {"none", L"abc", 0, L""},
        {"empty text empties", L"", 3, L""},
        {"count above length", L"abc", 4, L"untouched"},
        {"count 4094", longest.c_str(), 4094, L"untouched"},
        {"null text", NULL, 0, L"untouched"},
        {"4096 code units", tooLong.c_str(), 1, L"untouched"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedWide<KEL_TEXT_SIZE> out;
        kelStrings::RightW(c.text, out.get(), c.count);
        EXPECT_EQ(std::wstring(c.result), out.get());
    }
    // 2 + 4093 = 4095 units. The result leaves out "xy" and, with its terminator, takes exactly
    // the 4094 units of the buffer below.
    std::wstring text = L"xy" + Wide(4093, L'\x0416');
    GuardedWide<4094> out;
    kelStrings::RightW(text.c_str(), out.get(), 4093);
    EXPECT_EQ(Wide(4093, L'\x0416'), out.get());
    EXPECT_TRUE(out.GuardIntact());
}

// ---------------------------------------------------------------------------------
// Trims

TEST(TrimW, RemovesOnlyCodeUnitsUpTo0x20)
{
    struct Case
    {
        const char* name;
        std::wstring text;
        std::wstring result;
    } cases[] = {
        {"accented letter at the end stays", L" caf\x00E9", L"caf\x00E9"},
        {"tab, return and line feed go", L"\tab\t\r\n", L"ab"},
        {"high code units stay", L"\x00A0x\x3000", L"\x00A0x\x3000"},
        {"only blanks", L" \t\r\n", L""},
        {"empty", L"", L""},
        // A rest of 4094 units is longer than a RightW may cut; it is trimmed all the same.
        {"4095 units with a leading blank", L" " + Wide(4094), Wide(4094)},
        {"4095 units with blanks at both ends", L" " + Wide(4093) + L" ", Wide(4093)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The row's text replaces the default marker and is changed in place.
        GuardedWide<KEL_TEXT_SIZE> text(c.text.c_str());
        kelStrings::TrimW(text.get());
        EXPECT_TRUE(c.result == text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    // 1 + 4095 = 4096 units, one too many. The leading blank that stays shows that nothing was
    // trimmed.
    std::wstring tooLong = L" " + Wide(4095);
    kelStrings::TrimW(&tooLong[0]);
    EXPECT_TRUE(L" " + Wide(4095) == tooLong) << "4096 units stay";
    kelStrings::TrimW(NULL);
}

// Where char is signed, 0xE9 is a negative number and lies below 0x20 in a plain comparison, so a
// careless byte version would cut the last letter. The wide version has no such trap; both must
// keep it.
TEST(TrimW, TrimsAsTheByteTrim)
{
    char narrow[] = " caf\xE9";
    kelStrings::Trim(narrow);
    EXPECT_STREQ("caf\xE9", narrow);
    wchar_t wide[] = L" caf\x00E9";
    kelStrings::TrimW(wide);
    EXPECT_STREQ(L"caf\x00E9", wide);
}

// The line end has to go first, or the characters in front of it would not be at the end:
// "xxaxx\r\n" becomes "xxaxx" and then "a". Just one line end goes, so in "ax\n\n" the second
// break shields nothing more and "ax\n" is left.
TEST(TrimChar, StripsTheCharacterAndOneLineEnd)
{
    struct Case
    {
        const char* name;
        const char* text;
        // The character to strip from both ends. With 0 the call does nothing, and even the line
        // end stays.
        char character;
        const char* result;
        int offset; // of the returned pointer in the buffer
    } cases[] = {
        {"both ends and a line end", "xxaxx\r\n", 'x', "a", 2},
        {"trailing", "axxx", 'x', "a", 0},
        {"only the character", "xxx", 'x', "", 3},
        {"line feed alone", "xax\n", 'x', "a", 1},
        {"return without line feed", "xax\r", 'x', "a", 1},
        {"only one line end goes", "ax\n\n", 'x', "ax\n", 0},
        {"inner characters stay", "xaxbx", 'x', "axb", 1},
        {"line end only", "\r\n", 'x', "", 0},
        {"empty", "", 'x', "", 0},
        {"character 0 changes nothing", "ab\r\n", '\0', "ab\r\n", 0},
    };
    // 1 + 4091 + 1 + 2 = 4095 characters, the longest text accepted, with something to strip at
    // both ends and a line end.
    std::string longest = "x" + Text(4091) + "x\r\n";
    GuardedBuffer<KEL_TEXT_SIZE> full;
    strcpy(full.get(), longest.c_str());
    char* rest = kelStrings::TrimChar(full.get(), 'x');
    // Leading characters are skipped by returning a pointer further into the buffer; the text is
    // not moved. The caller must go on with the returned pointer, and must keep its own if it has
    // to free the buffer.
    EXPECT_EQ(full.get() + 1, rest);
    EXPECT_EQ(Text(4091), rest);
    EXPECT_TRUE(full.GuardIntact());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        strcpy(text.get(), c.text);
        char* kept = kelStrings::TrimChar(text.get(), c.character);
        EXPECT_EQ(text.get() + c.offset, kept);
        EXPECT_STREQ(c.result, kept);
        EXPECT_TRUE(text.GuardIntact());
    }
    EXPECT_EQ(NULL, kelStrings::TrimChar(NULL, 'x'));
    // 4096 characters: the pointer comes back as it was given and the text is unchanged, so the
    // caller cannot tell this from a text with nothing to strip.
    std::string tooLong = "x" + Text(4095);
    EXPECT_EQ(tooLong.c_str(), kelStrings::TrimChar(&tooLong[0], 'x'));
    EXPECT_EQ("x" + Text(4095), tooLong);
}

// ---------------------------------------------------------------------------------
// Splits

TEST(Split, WritesTrimmedPiecesAndTheLastAsItIs)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* separator;
        // Pieces before the last are trimmed, and the last is taken as it is from one character
        // behind the start of the separator. With "; " the text "a;  b" therefore ends in "  b",
        // which still holds the separator's own blank.
        std::vector<std::string> entries;
    } cases[] = {
        {"commas", "a, b,c ", ",", {"a", "b", "c "}},
        {"no separator", "abc", ",", {"abc"}},
        {"single comma", ",", ",", {"", ""}},
        {"separator in any case", "oneXtwoxthree", "x", {"one", "two", "three"}},
        {"longer separator keeps its tail", "a; b; c", "; ", {"a", "b", " c"}},
        {"last piece keeps the separator's tail", "a;  b", "; ", {"a", "  b"}},
        {"empty text", "", ",", {""}},
        {"empty separator", "a,b", "", {"a,b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Static because the table is large for a stack. It keeps its contents from row to row,
        // hence the fill before each call.
        static char table[KEL_SPLIT_ENTRIES][KEL_SHORT_SIZE];
        memset(table, 'x', sizeof table);
        int written = kelStrings::Split(c.text, c.separator, table);
        // Stops the test on a wrong count, because the loop below uses that number as an index
        // into the expected entries.
        ASSERT_EQ((int)c.entries.size(), written);
        for (int i = 0; i < written; ++i)
            EXPECT_EQ(c.entries[i], table[i]) << "entry " << i;
        EXPECT_EQ('x', table[written][0]) << "nothing written behind the last entry";
    }
}

TEST(Split, LongTextIsCutAt254Characters)
{
    std::string text = Text(300, 'p');
    // Room for a single entry and a guard of 64 bytes. That is enough because a text without the
    // separator makes one entry, and anything written behind it shows.
    std::vector<char> memory(KEL_SHORT_SIZE + 64, 0x5A);
    // Lets the flat memory be passed as the table of fixed-size rows that Split takes.
    char(*table)[KEL_SHORT_SIZE] = reinterpret_cast<char(*)[KEL_SHORT_SIZE]>(&memory[0]);
    EXPECT_EQ(1, kelStrings::Split(text.c_str(), ",", table));
    // An entry holds 254 characters and its terminator; the rest of a longer piece is dropped, and
    // the returned count does not tell.
    EXPECT_EQ(Text(254, 'p'), table[0]);
    EXPECT_EQ(std::string(64, 0x5A), std::string(&memory[KEL_SHORT_SIZE], 64));
}

TEST(Split, MostEntriesFillTheTableExactly)
{
    // 254 separators give 255 empty entries: the largest split.
    std::string text = Text(254, ',');
    // A whole table and a guard directly behind it, so that one entry too many would be written
    // into the guard.
    std::vector<char> memory(KEL_SPLIT_ENTRIES * KEL_SHORT_SIZE + 64, 0x5A);
    char(*table)[KEL_SHORT_SIZE] = reinterpret_cast<char(*)[KEL_SHORT_SIZE]>(&memory[0]);
    EXPECT_EQ(KEL_SPLIT_ENTRIES, kelStrings::Split(text.c_str(), ",", table));
    for (int i = 0; i < KEL_SPLIT_ENTRIES; ++i)
        EXPECT_STREQ("", table[i]) << i;
    // The guard begins where entry number KEL_SPLIT_ENTRIES would be.
    EXPECT_EQ(std::string(64, 0x5A),
              std::string(&memory[KEL_SPLIT_ENTRIES * KEL_SHORT_SIZE], 64));
    // A null text gives 0 entries, whereas an empty text gives one empty entry.
    EXPECT_EQ(0, kelStrings::Split(NULL, ",", table));
}

namespace
{
// A table for SplitLines with a guard behind it. Both members are char arrays and need no padding
// between them, so the first byte past the last entry is the first byte of the guard.
struct NameTable
{
    char entries[KEL_NAME_TABLE_ENTRIES][KEL_SHORT_SIZE];
    char guard[64];
    NameTable()
    {
        // Entries start out non-empty, which makes an entry that the function cleared differ from
        // one it did not touch.
        memset(entries, 'x', sizeof entries);
        memset(guard, 0x5A, sizeof guard);
    }
    bool GuardIntact() const
    {
        for (char c : guard)
            if (c != 0x5A)
                return false;
        return true;
    }
    // Counts the entries whose first byte is 0. Because of the fill above, this is 0 for a table
    // that was left alone.
    int Empty() const
    {
        int count = 0;
        for (int i = 0; i < KEL_NAME_TABLE_ENTRIES; ++i)
            count += entries[i][0] == '\0';
        return count;
    }
};
} // namespace

// The result is the index of the last line stored, not the number of lines: three lines give 2.
// One line and no line both give 0, so a caller has to look at the first entry to tell them apart.
TEST(SplitLines, StoresTheNonEmptyTrimmedLines)
{
    struct Case
    {
        const char* name;
        const char* text;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"with an empty line", "one\r\n\r\ntwo\r\nthree", 2, {"one", "two", "three"}},
        {"line feeds only", " a \n\n b\n", 1, {"a", "b"}},
        {"one line", "only", 0, {"only"}},
        {"blank lines only", "\r\n \r\n\t\n", 0, {}},
        {"empty", "", 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Static for its size, and so set up again for each row; otherwise lines of the row before
        // could pass for new ones.
        static NameTable table;
        table = NameTable();
        EXPECT_EQ(c.result, kelStrings::SplitLines(c.text, table.entries));
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(c.lines[i], table.entries[i]) << "line " << i;
        // The entries behind the last line are cleared: after three lines the other 497 of the 500
        // must be empty.
        EXPECT_EQ(KEL_NAME_TABLE_ENTRIES - (int)c.lines.size(), table.Empty());
        EXPECT_TRUE(table.GuardIntact());
    }
}

TEST(SplitLines, CutsLongLinesAndStopsAt500)
{
    static NameTable table;
    // One line longer than an entry, then 600 short ones: 601 lines for 500 entries.
    std::string text = Text(300, 'L') + "\n";
    for (int i = 0; i < 600; ++i)
        text += "x\n"; // 300 + 1 + 1200 characters, within 4095
    // The index of the last entry in the full table. The 101 lines that found no place are
    // dropped, and the result is the same as for exactly 500 lines.
    EXPECT_EQ(499, kelStrings::SplitLines(text.c_str(), table.entries));
    EXPECT_EQ(Text(254, 'L'), table.entries[0]);
    EXPECT_STREQ("x", table.entries[499]);
    EXPECT_EQ(0, table.Empty());
    EXPECT_TRUE(table.GuardIntact());
}

TEST(SplitLines, NullTextLeavesTheTable)
{
    static NameTable table;
    // The result is 0, as for an empty text, but the table is not cleared. A caller that ignores a
    // null text would read whatever was there before.
    EXPECT_EQ(0, kelStrings::SplitLines(NULL, table.entries));
    EXPECT_EQ('x', table.entries[0][0]);
    EXPECT_EQ(0, table.Empty());
}

// ---------------------------------------------------------------------------------
// Replacements

TEST(ReplaceFrom, ReplacesTheFirstOccurrenceFromTheStart)
{
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        // Characters to skip, counted from 0 as in FindNoCaseFrom. With 3 in "abcabc" the second
        // "abc" is replaced; with 1 the match at the very beginning no longer counts. A negative
        // value changes nothing.
        int start;
        std::string text;
        const char* find;
        // A null replacement leaves the text, so to remove a match an empty text has to be passed.
        const char* replacement;
        std::string result;
    } cases[] = {
        {"second occurrence", 3, "abcabc", "abc", "X", "abcX"},
        {"from 0", 0, "abcabc", "ABC", "X", "Xabc"},
        {"case of the rest stays", 1, "aBcAbCx", "abc", "-", "aBc-x"},
        {"start at the length", 6, "abcabc", "abc", "X", "abcabc"},
        {"start beyond", 10, "abcabc", "abc", "X", "abcabc"},
        {"negative start", -1, "abc", "a", "X", "abc"},
        {"absent behind the start", 1, "abcx", "ab", "X", "abcx"},
        {"empty find", 0, "abc", "", "X", "abc"},
        {"null find", 0, "abc", NULL, "X", "abc"},
        {"null replacement", 0, "abc", "b", NULL, "abc"},
        {"empty text", 0, "", "a", "X", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        strcpy(text.get(), c.text.c_str());
        kelStrings::ReplaceFrom(c.start, text.get(), c.find, c.replacement);
        EXPECT_EQ(c.result, text.get());
    }
}

TEST(ReplaceFrom, ResultOf4095FitsAndOf4096LeavesTheText)
{
    // 4093 + 1 = 4094 characters with the mark at the end. Two characters in its place give 4095,
    // which fits; three give 4096, which is refused. The start of 4000 lies before the mark, so it
    // is found in both cases.
    std::string text = Text(4093) + "#";
    GuardedBuffer<KEL_TEXT_SIZE> fits;
    strcpy(fits.get(), text.c_str());
    kelStrings::ReplaceFrom(4000, fits.get(), "#", "<>");
    EXPECT_EQ(Text(4093) + "<>", fits.get());
    EXPECT_TRUE(fits.GuardIntact());

    GuardedBuffer<KEL_TEXT_SIZE> tooLong;
    strcpy(tooLong.get(), text.c_str());
    kelStrings::ReplaceFrom(4000, tooLong.get(), "#", "<<>");
    EXPECT_EQ(text, tooLong.get());
    EXPECT_TRUE(tooLong.GuardIntact());
}

// Finds its match as FindNoCaseAfter does: behind a position counted from 1, in any letter case,
// overlapping matches included. In "aaa" with position 1 the match is at 2, and the result is
// "ab".
TEST(ReplaceAfter, ReplacesBehindAPositionWithinTheWorkingSize)
{
    struct Case
    {
        const char* name;
        int after;
        const char* text;
        const char* find;
        const char* replacement;
        // Bounds the text, the replacement and the result, each with its terminator. "a++b" just
        // fits 5 bytes, "a+++b" does not, and "++++" alone is already too long for 4. In each
        // refused case the text stays as it was.
        int workingSize;
        const char* result;
    } cases[] = {
        {"behind the position", 1, "abcabc", "ABC", "X", 100, "abcX"},
        {"overlapping", 1, "aaa", "aa", "b", 100, "ab"},
        {"first occurrence", 0, "a-b-c", "-", "+", 100, "a+b-c"},
        {"position at the length", 6, "abcabc", "abc", "X", 100, "abcabc"},
        {"none behind", 4, "abcabc", "abc", "X", 100, "abcabc"},
        {"result fills the working size", 0, "a-b", "-", "++", 5, "a++b"},
        {"result one too long", 0, "a-b", "-", "+++", 5, "a-b"},
        {"text without terminator within the working size", 0, "a-b", "-", "+", 3, "a-b"},
        {"replacement without terminator within", 0, "a-b", "-", "++++", 4, "a-b"},
        {"null replacement", 0, "a-b", "-", NULL, 100, "a-b"},
        {"empty find", 0, "a-b", "", "+", 100, "a-b"},
        {"empty text", 0, "", "-", "+", 100, ""},
        {"zero working size", 0, "a-b", "-", "+", 0, "a-b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        strcpy(text.get(), c.text);
        kelStrings::ReplaceAfter(c.after, text.get(), c.find, c.replacement, c.workingSize);
        EXPECT_STREQ(c.result, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
}

TEST(ReplaceAfter, LongTextFillsABufferOfTheWorkingSize)
{
    // Has to be a compile-time constant, because it is also the size of the guarded buffer.
    const int size = 10000;
    // 9989 + 1 + 8 = 9998 characters. The first replacement makes 9999, which fills the 10000
    // bytes with the terminator.
    std::string text = Text(9989) + "#" + Text(8);
    GuardedBuffer<size> buffer;
    strcpy(buffer.get(), text.c_str());
    kelStrings::ReplaceAfter(5000, buffer.get(), "#", "<>", size);
    EXPECT_EQ(Text(9989) + "<>" + Text(8), buffer.get());
    EXPECT_TRUE(buffer.GuardIntact());
    // Works on the result of the first call: one character more would make 10000 and leave no byte
    // for the terminator.
    kelStrings::ReplaceAfter(5000, buffer.get(), "<", "[[", size);
    EXPECT_EQ(Text(9989) + "<>" + Text(8), buffer.get()) << "10000 characters do not fit";
    EXPECT_TRUE(buffer.GuardIntact());
}

// Unlike the other replacing functions this one respects letter case. Each round searches the
// changed text from its beginning, so a replacement can form new matches: "aaaa" with "aa" to "a"
// becomes "aaa", "aa" and "a", three rounds.
TEST(ReplaceAll, ReplacesExactOccurrencesUntilNoneIsLeft)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* find;
        const char* replacement;
        int workingSize;
        // The number of rounds made, or -1 for a refusal. A replacement that contains the search
        // text would go on without end and is refused before the first round; one equal to it
        // gives 0.
        int result;
        // With -1 the text may already have changed. In "a-b-" the first round gives "a++b-", 6
        // bytes with the terminator; the second would need 7 and is not made, and the first is not
        // undone. NULL here means that there is no text to compare.
        const char* after;
    } cases[] = {
        {"each", "a-b-c", "-", "+", 100, 2, "a+b+c"},
        {"equal find and replacement", "a-b-c", "-", "-", 100, 0, "a-b-c"},
        {"each search starts again", "aaaa", "aa", "a", 100, 3, "a"},
        {"case counts", "aAa", "a", "b", 100, 2, "bAb"},
        {"longer", "x.y", ".", "::", 100, 1, "x::y"},
        {"removing", "a--b", "-", "", 100, 2, "ab"},
        {"absent", "abc", "x", "y", 100, 0, "abc"},
        {"result fills the working size", "ab", "b", "cd", 4, 1, "acd"},
        {"intermediate too long keeps the rounds made", "a-b-", "-", "++", 6, -1, "a++b-"},
        {"replacement holding the find text", "a-b", "-", "--", 100, -1, "a-b"},
        {"empty find", "abc", "", "x", 100, 0, "abc"},
        {"null text", NULL, "a", "b", 100, 0, NULL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        // Stays NULL for the row with a null text; the others point it at the buffer.
        char* argument = NULL;
        if (c.text != NULL)
        {
            strcpy(text.get(), c.text);
            argument = text.get();
        }
        EXPECT_EQ(c.result, kelStrings::ReplaceAll(argument, c.find, c.replacement, c.workingSize));
        if (c.after != NULL)
        {
            EXPECT_STREQ(c.after, text.get());
        }
        EXPECT_TRUE(text.GuardIntact());
    }
}

TEST(ReplaceAll, LargestResultFillsTheBufferExactly)
{
    const int size = 4096;
    // 2047 dashes and one letter. Each dash becomes two characters, so the result has 4094 + 1 =
    // 4095 and fills the buffer with its terminator. It takes 2047 rounds, each one character
    // longer than the last.
    std::string text = Text(2047, '-') + Text(1, 'e');
    GuardedBuffer<size> buffer;
    strcpy(buffer.get(), text.c_str());
    EXPECT_EQ(2047, kelStrings::ReplaceAll(buffer.get(), "-", "++", size));
    EXPECT_EQ(Text(4094, '+') + "e", buffer.get());
    EXPECT_TRUE(buffer.GuardIntact());
}

// Only the first characters of the two texts are used. That of an empty target is its terminator,
// so the text ends at the first match: "ab/cd/e" becomes "ab". An empty source has no character to
// look for and changes nothing.
TEST(ReplaceChar, SetsEveryEqualCharacter)
{
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        {"each", "a/b/c", "/", "\\", "a\\b\\c"},
        {"only the first characters count", "a/b-c", "/-", "_+", "a_b-c"},
        {"exact", "aAa", "a", "x", "xAx"},
        {"empty to text ends the text", "ab/cd/e", "/", "", "ab"},
        {"empty from text", "abc", "", "x", "abc"},
        {"null from text", "abc", NULL, "x", "abc"},
        {"empty text", "", "a", "b", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        strcpy(text.get(), c.text);
        kelStrings::ReplaceChar(text.get(), c.from, c.to);
        EXPECT_STREQ(c.result, text.get());
    }
    // One character is set for another in place, so the length stays and even the longest text
    // needs no extra room.
    GuardedBuffer<KEL_TEXT_SIZE> longest;
    strcpy(longest.get(), Text(4095, '/').c_str());
    kelStrings::ReplaceChar(longest.get(), "/", "\\");
    EXPECT_EQ(Text(4095, '\\'), longest.get());
    EXPECT_TRUE(longest.GuardIntact());
    // The 4096 characters would all match, so a single changed one would show in the comparison.
    kelStrings::ReplaceChar(&tooLong[0], "a", "b");
    EXPECT_EQ(Unterminated(), tooLong);
}

TEST(RemoveChar, RemovesEveryOccurrence)
{
    std::string tooLong = Unterminated();
    struct Case
    {
        const char* name;
        const char* text;
        // Compared exactly, with letter case. 0 is treated as nothing to remove, since it is the
        // text's own terminator.
        char character;
        const char* result;
    } cases[] = {
        {"each", "a-b--c-", '-', "abc"},
        {"exact", "aAa", 'a', "A"},
        {"all", "---", '-', ""},
        {"absent", "abc", 'x', "abc"},
        {"empty", "", 'a', ""},
        {"character 0", "abc", '\0', "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        strcpy(text.get(), c.text);
        kelStrings::RemoveChar(text.get(), c.character);
        EXPECT_STREQ(c.result, text.get());
    }
    GuardedBuffer<KEL_TEXT_SIZE> longest;
    // 1 + 4094 characters. Removing the first one moves the whole rest, and the terminator with
    // it, down by a byte.
    strcpy(longest.get(), ("-" + Text(4094)).c_str());
    kelStrings::RemoveChar(longest.get(), '-');
    EXPECT_EQ(Text(4094), longest.get());
    EXPECT_TRUE(longest.GuardIntact());
    // The text consists of nothing but this character; if the length limit did not hold, it would
    // come back empty.
    kelStrings::RemoveChar(&tooLong[0], 'a');
    EXPECT_EQ(Unterminated(), tooLong);
}

// Two characters take the place of two, so the text keeps its length and the change fits in place
// even at 4095 characters. The order is line feed, then return, the reverse of a Windows line end,
// so a search for "\r\n" does not find these breaks.
TEST(ExpandLineBreaks, TurnsBackslashNIntoLineFeedAndReturn)
{
    // 4093 + 2 = 4095 characters, with the pair at the very end, where a search that stops one
    // character early would miss it. The next text has 2 + 4094 = 4096 and is refused.
    std::string longest = Text(4093) + "\\n";
    std::string tooLong = "\\n" + Text(4094);
    struct Case
    {
        const char* name;
        std::string text;
        std::string result;
    } cases[] = {
        {"both letter cases", "a\\nb\\N", "a\n\rb\n\r"},
        {"none", "a\\tb", "a\\tb"},
        {"backslash at the end", "ab\\", "ab\\"},
        {"double backslash", "\\\\n", "\\\n\r"},
        {"empty", "", ""},
        {"4095 characters", longest, Text(4093) + "\n\r"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        // The source text "\\\\n" holds two backslashes and an n: the first backslash stays, and
        // the second forms the pair with the n. Doubling a backslash therefore does not protect
        // it.
        memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
        kelStrings::ExpandLineBreaks(text.get());
        EXPECT_EQ(c.result, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    std::string unchanged = tooLong;
    kelStrings::ExpandLineBreaks(&unchanged[0]);
    EXPECT_EQ(tooLong, unchanged) << "4096 characters stay";
    kelStrings::ExpandLineBreaks(NULL);
}

// A blank becomes "_" and other characters outside the kept ranges become "|", one for one, so the
// length stays. The range from "A" to "z" is kept without a gap, which lets brackets, backslash,
// caret and grave accent through too. Different names can end up equal: "a:b" and "a.b" both give
// "a|b".
TEST(MakeSafeName, ReplacesEverythingButLettersDigitsAndBrackets)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* result;
    } cases[] = {
        {"example", "a b:c.d_e", "a_b|c|d_e"},
        {"digits and letters stay", "09AZaz", "09AZaz"},
        {"0x5B to 0x60 stay", "[\\]^_`", "[\\]^_`"},
        {"below the digits", "!/", "||"},
        {"0x3A to 0x40", ":;<=>?@", "|||||||"},
        {"above the small z", "{|}~\x7F", "|||||"},
        {"high bytes", "caf\xE9\xFF", "caf||"},
        {"controls", "\t\r", "||"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_TEXT_SIZE> text;
        strcpy(text.get(), c.text);
        // Works on bytes: a letter that takes two bytes in UTF-8 becomes two bars.
        kelStrings::MakeSafeName(text.get());
        EXPECT_STREQ(c.result, text.get());
    }
    GuardedBuffer<KEL_TEXT_SIZE> longest;
    // Blanks are what gets changed here, so each of the 4095 places must be reached; the longer
    // text below must keep all of its blanks.
    strcpy(longest.get(), Text(4095, ' ').c_str());
    kelStrings::MakeSafeName(longest.get());
    EXPECT_EQ(Text(4095, '_'), longest.get());
    EXPECT_TRUE(longest.GuardIntact());
    std::string tooLong = Text(KEL_TEXT_SIZE, ' ');
    kelStrings::MakeSafeName(&tooLong[0]);
    EXPECT_EQ(Text(KEL_TEXT_SIZE, ' '), tooLong);
}

// ---------------------------------------------------------------------------------
// Path texts

TEST(RemoveTrailingBackslash, RemovesOneBackslash)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string result;
    } cases[] = {
        {"one", "C:\\Temp\\", "C:\\Temp"},
        {"two keep one", "C:\\Temp\\\\", "C:\\Temp\\"},
        {"none", "C:\\Temp", "C:\\Temp"},
        {"only a backslash", "\\", ""},
        {"empty", "", ""},
        {"259 characters", Text(258) + "\\", Text(258)},
    };
    // One call takes off one backslash, so a path that ends in two still ends in one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuardedBuffer<KEL_PATH_SIZE> path;
        memcpy(path.get(), c.path.c_str(), c.path.size() + 1);
        kelStrings::RemoveTrailingBackslash(path.get());
        EXPECT_EQ(c.result, path.get());
        EXPECT_TRUE(path.GuardIntact());
    }
    // 259 + 1 = 260 characters. The shortened path would fit, but the length is judged before the
    // removal, so it stays.
    std::string tooLong = Text(259) + "\\";
    kelStrings::RemoveTrailingBackslash(&tooLong[0]);
    EXPECT_EQ(Text(259) + "\\", tooLong) << "260 characters stay";
    kelStrings::RemoveTrailingBackslash(NULL);
}

// Two backslashes, 257 characters and the terminator fill the 260 bytes. Paths of 258 and 259
// characters lose their last one or two without notice, and a path of 260 is left alone. Just the
// first two characters decide whether the prefix is already there.
TEST(MakeUncPath, PutsTwoBackslashesInFront)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string result;
    } cases[] = {
        {"share", "server\\share", "\\\\server\\share"},
        {"already", "\\\\server\\share", "\\\\server\\share"},
        {"two backslashes inside", "a\\\\b", "a\\\\b"},
        {"empty", "", ""},
        {"257 characters", Text(257), "\\\\" + Text(257)},
        {"258 characters are cut", Text(258), "\\\\" + Text(257)},
        {"259 characters are cut", Text(259), "\\\\" + Text(257)},
        {"260 characters stay", Text(260), Text(260)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A byte more than a path buffer, because the longest row has 260 characters and a
        // terminator.
        GuardedBuffer<KEL_PATH_SIZE + 1> path;
        memcpy(path.get(), c.path.c_str(), c.path.size() + 1);
        kelStrings::MakeUncPath(path.get());
        EXPECT_EQ(c.result, path.get());
        EXPECT_TRUE(path.GuardIntact());
    }
    // Repeated in a buffer of the real size: the one in the loop has a spare byte in which a write
    // one past the limit would go unnoticed.
    GuardedBuffer<KEL_PATH_SIZE> exact;
    strcpy(exact.get(), Text(259).c_str());
    kelStrings::MakeUncPath(exact.get());
    EXPECT_EQ("\\\\" + Text(257), exact.get());
    EXPECT_TRUE(exact.GuardIntact());
    kelStrings::MakeUncPath(NULL);
}

// ---------------------------------------------------------------------------------
// Numbers

TEST(ToInt, ConvertsLikeAtoi)
{
    // 4095 blanks and a "7", 4096 characters. Skipping the blanks would give 7, so the expected 0
    // shows that the length was refused.
    std::string tooLong = Text(KEL_TEXT_SIZE - 1, ' ') + "7";
    struct Case
    {
        const char* name;
        const char* text;
        int value;
    } cases[] = {
        {"leading blank", " 42abc", 42},
        {"no digits", "abc", 0},
        {"negative", "-17", -17},
        {"plus sign", "+8", 8},
        {"tab and line feed", "\t\n5", 5},
        {"largest", "2147483647", INT_MAX},
        {"smallest", "-2147483648", INT_MIN},
        {"empty", "", 0},
        {"null", NULL, 0},
        {"4096 characters", tooLong.c_str(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts with a value that no row expects, so the 0 for a null, empty or over-long text
        // must really have been stored. The result comes back twice, as return value and through
        // the pointer, and both are checked.
        int value = 12345;
        EXPECT_EQ(c.value, kelStrings::ToInt(c.text, &value));
        EXPECT_EQ(c.value, value);
        // On Windows a long has 32 bits like an int, so the same rows and limits serve for both
        // functions.
        long longValue = 12345;
        EXPECT_EQ(c.value, kelStrings::ToLong(c.text, &longValue));
        EXPECT_EQ(c.value, longValue);
    }
}

TEST(HexToInt, ReadsHexDigitsUpToTheFirstOther)
{
    // Read digit by digit this would give a value other than 0, so the 0 can come only from the
    // length limit.
    std::string tooLong = Text(KEL_TEXT_SIZE, 'A');
    struct Case
    {
        const char* name;
        const char* text;
        // Each digit pushes the earlier ones up by four bits, and what passes bit 31 is lost:
        // "123456789" keeps 0x23456789. "0x1aF" is 256 + 160 + 15 = 431. The 0 of a text without
        // digits cannot be told from a real zero.
        unsigned int value;
    } cases[] = {
        {"prefix and mixed case", "0x1aF", 431},
        {"capital prefix", "0XFF", 255},
        {"stops at the first other", "FFZ", 255},
        {"no digit", "G", 0},
        {"prefix alone", "0x", 0},
        {"largest", "ffffffff", 0xFFFFFFFFu},
        {"nine digits keep the low 32 bits", "123456789", 0x23456789u},
        {"leading blank is no digit", " 1", 0},
        {"empty", "", 0},
        {"null", NULL, 0},
        {"4096 characters", tooLong.c_str(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, kelStrings::HexToInt(c.text));
    }
}

TEST(GetServicePackNumber, ReadsTheNumberBehindServicePack)
{
    // "Service Pack 3 " has 15 characters, so these texts have 255 and 254. The limit here is far
    // shorter than the 4095 characters of the other parsers.
    std::string tooLong = "Service Pack 3 " + Text(240);
    std::string longest = "Service Pack 3 " + Text(239);
    struct Case
    {
        const char* name;
        const char* text;
        // 0 stands both for no service pack and for a text that could not be read.
        int number;
    } cases[] = {
        {"with build", "Service Pack 3 build 2600", 3},
        // The CSDVersion of Windows is just "Service Pack 1": the number still counts.
        {"nothing behind the number", "Service Pack 3", 3},
        {"any case", "service pack 2 x", 2},
        {"text before", "Update Service Pack 12 (x)", 12},
        {"blanks behind", "Service Pack 2  ", 2},
        {"no number", "Service Pack", 0},
        {"no service pack", "Update 4", 0},
        {"empty", "", 0},
        {"null", NULL, 0},
        {"254 characters", longest.c_str(), 3},
        {"255 characters", tooLong.c_str(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.number, kelStrings::GetServicePackNumber(c.text));
    }
}

// ---------------------------------------------------------------------------------
// Argument parsing

TEST(ParseUserPath, TakesTheUserNameAndThePath)
{
    // The part before the path has 14 characters: with 4082 more the text reaches 4096 and is
    // refused, with 4081 it has 4095 and is the longest accepted. The offset of 14 in the matching
    // row points at the path in it.
    std::string tooLong = "/user:a /path:" + Text(4082);
    std::string longest = "/user:a /path:" + Text(4081, 'p');
    struct Case
    {
        const char* name;
        const char* arguments;
        // Two kinds of failure look different. A text that can be read but does not begin with the
        // user switch, or lacks the path switch behind it, empties both outputs. A null, empty or
        // over-long one leaves both, so the caller should set them first.
        const char* userName;
        const char* path;
    } cases[] = {
        {"plain", "/user:jdoe /path:C:\\data", "jdoe", "C:\\data"},
        {"capitals and blanks", "/USER: jdoe /PATH: D:\\x", "jdoe", "D:\\x"},
        {"path with blanks", "/user:j doe /path:C:\\my data\\", "j doe", "C:\\my data\\"},
        {"wrong order", "/path:C:\\x /user:jdoe", "", ""},
        {"empty user name", "/user:/path:C:\\x", "", "C:\\x"},
        {"no path switch", "/user:jdoe", "", ""},
        {"not at the start", " /user:jdoe /path:x", "", ""},
        {"longest", longest.c_str(), "a", longest.c_str() + 14},
        {"empty", "", NOT_TOUCHED, NOT_TOUCHED},
        {"null", NULL, NOT_TOUCHED, NOT_TOUCHED},
        {"4096 characters", tooLong.c_str(), NOT_TOUCHED, NOT_TOUCHED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both outputs have the full size, because either part can be nearly as long as the whole
        // argument text.
        Prefilled<KEL_TEXT_SIZE> userName;
        Prefilled<KEL_TEXT_SIZE> path;
        kelStrings::ParseUserPath(c.arguments, userName.get(), path.get());
        EXPECT_STREQ(c.userName, userName.get());
        EXPECT_STREQ(c.path, path.get());
        EXPECT_TRUE(userName.GuardIntact());
        EXPECT_TRUE(path.GuardIntact());
    }
}

// ---------------------------------------------------------------------------------
// Mail date

namespace
{
// Fixed English names, since a mail date does not follow the user's language. The order matches
// wDayOfWeek, which counts from 0 for Sunday.
const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// wMonth counts from 1, hence the - 1 where this is indexed.
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "-0700" for a local time seven hours behind UTC.
std::string ZoneText(long offsetMinutes)
{
    char text[16];
    // The sign is taken off before the split into hours and minutes; dividing -90 directly gives
    // -1 and -30, with a second minus sign in the text. This way -90 becomes "-0130" and 330
    // becomes "+0530".
    long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    snprintf(text, sizeof text, "%c%02ld%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
             magnitude % 60);
    return text;
}

// The mail date of a local reading, day of the week worked out here.
std::string MailDateOf(SYSTEMTIME local, const std::string& zone)
{
    // Going to a file time and back fills in the day of the week: the first conversion ignores
    // wDayOfWeek and the second works it out from the date. The parameter is a copy, so the
    // caller's reading is not changed.
    FILETIME file;
    SystemTimeToFileTime(&local, &file);
    FileTimeToSystemTime(&file, &local);
    char text[64];
    snprintf(text, sizeof text, "%s, %02u %s %u %02u:%02u:%02u %s", DAYS[local.wDayOfWeek],
             local.wDay, MONTHS[local.wMonth - 1], local.wYear, local.wHour, local.wMinute,
             local.wSecond, zone.c_str());
    return text;
}

long long MinutesOf(const SYSTEMTIME& time)
{
    // A file time counts steps of 100 nanoseconds, 600 million of them to the minute. The division
    // drops the seconds, so differences between two results are whole minutes.
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return (((long long)file.dwHighDateTime << 32) | file.dwLowDateTime) / 600000000LL;
}

long CurrentOffsetMinutes()
{
    // Windows states the bias as what must be added to local time to reach UTC, so the sign is
    // turned at the end: seven hours behind UTC is a bias of 420 and an offset of -420.
    TIME_ZONE_INFORMATION zone;
    DWORD id = GetTimeZoneInformation(&zone);
    // The extra bias depends on which half of the year is in force. A zone without daylight saving
    // reports neither, and nothing is added.
    long bias = zone.Bias + (id == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                             : id == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                           : 0);
    return -bias;
}

} // namespace

// Run once in every process, and again by the time-zone runs, which start this
// program with TZ set (Wine takes a process's zone from its Unix environment) and
// name the offset they asked for.
TEST(GetMailDate, ZoneIsTheTrueOffsetOfThisProcess)
{
    long offset = CurrentOffsetMinutes();
    // Absent in an ordinary run; then the zone of the machine is tested, whichever it is.
    const char* wanted = getenv("KELTEST_ZONE_MINUTES");
    if (wanted != NULL)
    {
        SCOPED_TRACE(std::string("TZ=") + (getenv("TZ") != NULL ? getenv("TZ") : "(none)"));
        // If the zone setting did not reach Windows, the comparisons below would pass for the
        // wrong zone, so the test ends here.
        ASSERT_EQ(atol(wanted), offset) << "Windows does not see the zone asked for";
    }
    GuardedBuffer<KEL_SHORT_SIZE> date;
    SYSTEMTIME local;
    SYSTEMTIME utc;
    SYSTEMTIME after;
    int tries = 0;
    // The date is made between two readings of the clock. If the second changed in between, the
    // text could belong to either, so the round is repeated, up to five times in all. Equal
    // readings also mean that the UTC reading falls in the same second.
    do
    {
        GetLocalTime(&local);
        GetSystemTime(&utc);
        kelStrings::GetMailDate(date.get());
        GetLocalTime(&after);
    } while (MinutesOf(local) * 60 + local.wSecond != MinutesOf(after) * 60 + after.wSecond &&
             ++tries < 5);
    SCOPED_TRACE(date.get());
    // Compares the two clocks with the offset worked out from the zone data, a check that does not
    // depend on the library.
    EXPECT_EQ(offset, (long)(MinutesOf(local) - MinutesOf(utc)));
    EXPECT_EQ(MailDateOf(local, ZoneText(offset)), date.get());
    EXPECT_TRUE(date.GuardIntact());
    // A null output must be ignored; returning is the whole check.
    kelStrings::GetMailDate(NULL);
    // Set by a run whose zone is chosen so that local time is still late on the previous day. With
    // UTC at 03:00 and an offset of -5 hours it is 22:00: the clock hours differ by +19, and a
    // zone taken from them alone would be wrong.
    const char* dayBefore = getenv("KELTEST_ZONE_DAY_BEFORE");
    if (dayBefore != NULL && strcmp(dayBefore, "1") == 0)
    {
        // Late on the day before UTC's: the hours of the clock differ by something else.
        EXPECT_NE(local.wDay, utc.wDay) << "local time is on UTC's day";
        EXPECT_GE(local.wHour, 20);
    }
}

// ---------------------------------------------------------------------------------
// String-error box

namespace
{
// Shared by the thread that shows the box and the one that answers it. The first sets ownerThread
// and takePicture before the second starts, the second fills in the rest, and the first reads that
// after waiting for it to end. This order takes the place of a lock.
struct SeenBox
{
    DWORD ownerThread = 0;
    // Keeps the handle's value after the window is gone; NULL means that no box was found in time.
    HWND box = NULL;
    HWND button = NULL;
    std::string title;
    std::string text;
    std::string buttonText;
    LONG exStyle = 0;
    bool errorIcon = false;
    bool hasOwner = false;
    bool closedByButton = false;
    bool takePicture = false;
    // The path of the picture, empty if none was asked for or it could not be saved.
    std::string screenshot;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param)
{
    // The enumeration passes this pointer through unchanged.
    SeenBox* seen = (SeenBox*)param;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    // "#32770" is the window class of Windows dialogs, and a message box is one. TRUE goes on to
    // the next window, and FALSE below ends the enumeration at the first match.
    if (strcmp(className, "#32770") != 0)
        return TRUE;
    seen->box = window;
    return FALSE;
}

BOOL CALLBACK ReadControl(HWND control, LPARAM param)
{
    SeenBox* seen = (SeenBox*)param;
    char className[64] = "";
    GetClassNameA(control, className, sizeof className);
    char text[KEL_TEXT_SIZE] = "";
    // The window belongs to the other thread, which must handle messages for the text to arrive;
    // the box's own message loop does that while it is open.
    GetWindowTextA(control, text, sizeof text);
    LONG style = GetWindowLongA(control, GWL_STYLE);
    if (_stricmp(className, "Static") == 0)
    {
        // The type of a static control is a number in the low style bits and not a set of flags,
        // so it is masked out and compared as a whole.
        if ((style & SS_TYPEMASK) == SS_ICON)
        {
            HICON icon = (HICON)SendMessageA(control, STM_GETICON, 0, 0);
            // System icons are shared: loading one again gives the same handle, so equal handles
            // mean that the box shows the standard error icon.
            seen->errorIcon = icon != NULL && icon == LoadIconA(NULL, IDI_ERROR);
        }
        else if (text[0] != '\0')
        {
            seen->text = text;
        }
    }
    else if (_stricmp(className, "Button") == 0)
    {
        // With several buttons the last one enumerated would stay; the boxes shown here have just
        // one.
        seen->button = control;
        seen->buttonText = text;
    }
    return TRUE;
}

// The box as it is on the screen, as a 24-bit bitmap file.
bool SaveScreenshot(HWND window, const std::string& path)
{
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return false;
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // An empty window would leave the pixel vector without a first element, whose address is taken
    // below.
    if (width <= 0 || height <= 0)
        return false;
    // Copies from the screen and not from the window, so anything that covers the box is in the
    // picture too.
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BOOL copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a device context, and a selected one
    // cannot be deleted either. So the former object goes back in first.
    SelectObject(memory, previous);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height asks for the rows from the bottom up, the order in which they go into the
    // file.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows of a bitmap are padded to a multiple of four bytes: a width of 5 takes 15 bytes of
    // pixels and 16 in memory.
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    std::vector<char> pixels(stride * (size_t)height);
    // The cast from the bare header works because 24-bit pixels need no colour table behind it.
    int lines = GetDIBits(memory, bitmap, 0, (UINT)height, &pixels[0], (BITMAPINFO*)&info,
                          DIB_RGB_COLORS);
    // The drawing objects are released before the results are looked at, so the failing way out
    // gives them back as well.
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    if (!copied || lines != height)
        return false;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    // The pixels follow directly on the two headers.
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = (DWORD)(header.bfOffBits + pixels.size());
    FILE* file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return false;
    // Stops at the first write that fails; the file is closed in either case, and a partial one
    // stays on the disk.
    bool written = fwrite(&header, sizeof header, 1, file) == 1 &&
                   fwrite(&info, sizeof info, 1, file) == 1 &&
                   fwrite(&pixels[0], 1, pixels.size(), file) == pixels.size();
    fclose(file);
    return written;
}

// Runs beside the box's thread: finds the box, reads it, takes its picture and presses
// its button. Every wait is bounded; a box it cannot answer is closed.
DWORD WINAPI AnswerBox(LPVOID param)
{
    SeenBox* seen = (SeenBox*)param;
    // The box may not exist yet when this thread starts, so it is looked for up to 200 times with
    // 50 ms between, about ten seconds.
    for (int i = 0; i < 200 && seen->box == NULL; ++i)
    {
        EnumThreadWindows(seen->ownerThread, FindBox, (LPARAM)seen);
        // A window that was found but is not visible yet is forgotten again, so that the next
        // round starts afresh and its contents are not read too early.
        if (seen->box == NULL || !IsWindowVisible(seen->box))
        {
            seen->box = NULL;
            Sleep(50);
        }
    }
    if (seen->box == NULL)
        return 1;
    char title[256] = "";
    GetWindowTextA(seen->box, title, sizeof title);
    seen->title = title;
    seen->exStyle = GetWindowLongA(seen->box, GWL_EXSTYLE);
    seen->hasOwner = GetWindow(seen->box, GW_OWNER) != NULL;
    // Runs ReadControl for the children of the box before the button is pressed, while they still
    // exist.
    EnumChildWindows(seen->box, ReadControl, (LPARAM)seen);

    if (seen->takePicture)
    {
        // Painted before the picture is taken.
        RedrawWindow(seen->box, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Sends this thread's pending drawing calls on; the pause after it gives the screen time
        // to show the result.
        GdiFlush();
        Sleep(200);
        std::string picture = keltest::ArtifactDir() + "\\ShowStringError.bmp";
        if (SaveScreenshot(seen->box, picture))
            seen->screenshot = picture;
    }

    if (seen->button != NULL)
    {
        DWORD_PTR result = 0;
        // The plain send would wait for as long as the box's thread takes. This one gives up after
        // five seconds, or sooner if that thread hangs.
        SendMessageTimeoutA(seen->button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        // The click can return before the window is gone, so another five seconds are allowed for
        // it to disappear.
        for (int i = 0; i < 100 && IsWindow(seen->box); ++i)
            Sleep(50);
        seen->closedByButton = !IsWindow(seen->box);
    }
    // Without this the showing thread would stay in its box and the test run would stop there.
    // Posting does not wait for an answer. closedByButton has been settled by now, so this way out
    // does not count as the button's work.
    if (IsWindow(seen->box))
        PostMessageA(seen->box, WM_CLOSE, 0, 0);
    return 0;
}

// Shows a box on this thread and reads it from a second one.
void AnswerBoxOf(void (*show)(), SeenBox* seen)
{
    // Must be set before the thread is created, since that thread uses it in its first search.
    seen->ownerThread = GetCurrentThreadId();
    HANDLE answerer = CreateThread(NULL, 0, AnswerBox, seen, 0, NULL);
    // Returns from this helper before the box is shown, as nobody would be there to close it. The
    // calling tests go on from here and stop at their own check that a box was seen.
    ASSERT_TRUE(answerer != NULL);
    // Blocks until the box is closed, by the button or by the answering thread's fallback.
    show();
    // Longer than the waits in AnswerBox add up to, about 20 seconds. The record lies on the
    // caller's stack and the other thread writes to it, so it must have ended before the caller
    // returns.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(answerer, 30000));
    CloseHandle(answerer);
}

// Shows what MB_TOPMOST does on this system, without the library. It has the same signature as
// ShowStringError, so AnswerBoxOf can run either.
void ShowTopmostReference()
{
    MessageBoxA(NULL, "reference", "Topmost reference", MB_ICONERROR | MB_TOPMOST);
}
} // namespace

TEST(ShowStringError, ShowsTheErrorBoxUntilItIsAnswered)
{
    SeenBox seen;
    seen.takePicture = true;
    AnswerBoxOf(kelStrings::ShowStringError, &seen);
    // Without a box the fields below hold just their defaults, and the failures would mislead.
    ASSERT_TRUE(seen.box != NULL) << "no box was shown";
    EXPECT_EQ("Tesk String Error", seen.title);
    EXPECT_EQ(std::string("Generic String Error.  ") + SupportContactText, seen.text);
    EXPECT_TRUE(seen.errorIcon) << "the box shows no error icon";
    EXPECT_FALSE(seen.hasOwner);
    EXPECT_EQ("OK", seen.buttonText);
    EXPECT_TRUE(seen.closedByButton) << "its button did not close the box";
    EXPECT_FALSE(IsWindow(seen.box));
    // The picture is a record for the reader of the results; if it could not be saved, the test
    // does not fail.
    if (!seen.screenshot.empty())
        RecordProperty("screenshot", seen.screenshot);
}

TEST(ShowStringError, BoxStaysOnTop)
{
    SeenBox reference;
    // The reference runs first, because the outcome for the library's box means something only if
    // the system honours the flag at all.
    AnswerBoxOf(ShowTopmostReference, &reference);
    ASSERT_TRUE(reference.box != NULL);
    if (!(reference.exStyle & WS_EX_TOPMOST))
        GTEST_SKIP() << "a message box with MB_TOPMOST here has extended style 0x" << std::hex
                     << reference.exStyle << ", without WS_EX_TOPMOST: Wine does not make it topmost";
    // A new record, since AnswerBox searches only while the box handle is NULL.
    SeenBox seen;
    AnswerBoxOf(kelStrings::ShowStringError, &seen);
    ASSERT_TRUE(seen.box != NULL);
    EXPECT_TRUE(seen.exStyle & WS_EX_TOPMOST);
}
