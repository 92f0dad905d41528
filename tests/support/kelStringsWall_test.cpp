// Every text operation against buffers that end at a no-access page: inputs at their
// largest accepted length with the terminator on the last readable byte, inputs that
// fill their bound without a terminator, and outputs of exactly their stated size. A
// read or write one byte too far faults at once and the harness names the row.
#include "kelTest.h"

#include "kelStrings.h"

#include <limits.h>
#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;

namespace
{
// Functions that take a working size get this value, so text far past 4096 has to be handled: a
// 'b' on the last character before the terminator stands at index 9998, position 9999, which code
// limited to a 4096 buffer could not reach.
const int WORKING = 10000; // a working size beyond the fixed 4096

// Units - 1 code units of c and the terminator on the last unit of the buffer.
wchar_t* FillWide(WallBuffer& buffer, wchar_t c)
{
    // size() counts bytes, so it is divided by the unit size. The buffer has to be a whole number
    // of units, otherwise the terminator would not end on its last byte, and at least one unit
    // long, since units - 1 would wrap around for zero.
    size_t units = buffer.size() / sizeof(wchar_t);
    wchar_t* text = buffer.wide();
    for (size_t i = 0; i + 1 < units; ++i)
        text[i] = c;
    text[units - 1] = L'\0';
    return text;
}

std::string Repeat(size_t n, char c) { return std::string(n, c); }

// -----------------------------------------------------------------------------
// The bounded copy, append, format and length, and the primitives of every Part.
const TableRow primitiveRows[] = {
    {"CopyText: source of size - 1 into a destination of size",
     [] {
         // The 4095 letters and their terminator take all 4096 bytes on both sides. A true result
         // means the text was copied whole; a copy that held back one byte more than the
         // terminator needs would fail on the length.
         WallBuffer source(KEL_TEXT_SIZE), destination(KEL_TEXT_SIZE);
         EXPECT_TRUE(kelStrings::CopyText(destination.get(), KEL_TEXT_SIZE, source.FillText('a')));
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(destination.get()));
     }},
    {"CopyText: a source filling the size without a terminator is cut",
     [] {
         // Ten letters and no terminator: nine fit beside the terminator the copy has to write, so
         // the result is false. To see that the source is too long the copy may look at these ten
         // bytes, but not at an eleventh.
         WallBuffer source(10, 'a'), destination(10);
         EXPECT_FALSE(kelStrings::CopyText(destination.get(), 10, source.get()));
         EXPECT_STREQ("aaaaaaaaa", destination.get());
     }},
    {"AppendText: fills the destination to its last byte",
     [] {
         // Three characters in place, six appended and one terminator make exactly 10 bytes. The
         // source has 7 bytes for its six letters, so the append also has to stop reading at that
         // terminator.
         WallBuffer source(7), destination(10);
         strcpy(destination.get(), "abc");
         EXPECT_TRUE(kelStrings::AppendText(destination.get(), 10, source.PutText("defghi")));
         EXPECT_STREQ("abcdefghi", destination.get());
     }},
    {"AppendText: an unterminated destination is cut, not read past",
     [] {
         // A plain strlen on this destination would run into the wall. The append has to look for
         // the end within the 10 bytes it was told of and, finding none, puts the terminator on
         // index 9, which cuts the text to nine letters.
         WallBuffer destination(10, 'a');
         EXPECT_FALSE(kelStrings::AppendText(destination.get(), 10, "b"));
         EXPECT_EQ('\0', destination.get()[9]);
     }},
    {"FormatText: a longer argument is cut at the destination's end",
     [] {
         // The argument has 4095 letters and the destination room for nine and a terminator. The
         // false result reports the cut, and what was written is still a terminated text.
         WallBuffer source(KEL_TEXT_SIZE), destination(10);
         EXPECT_FALSE(kelStrings::FormatText(destination.get(), 10, "%s", source.FillText('a')));
         EXPECT_STREQ("aaaaaaaaa", destination.get());
     }},
    {"TextLength: terminated on the last byte, and not within the bound",
     [] {
         // The bound includes the terminator. 99 letters with the terminator on index 99 give 99;
         // a hundred letters fill the bound, and the answer is -1 rather than 100, so a caller can
         // tell a missing terminator from a long text.
         WallBuffer terminated(100), unterminated(100, 'a');
         EXPECT_EQ(99, kelStrings::TextLength(terminated.FillText('a'), 100));
         EXPECT_EQ(-1, kelStrings::TextLength(unterminated.get(), 100));
     }},
    {"EqualNoCaseAscii: two texts of 4095",
     [] {
         // Both terminators lie on the last byte before a wall, so the comparison has to stop as
         // soon as it meets them and may not step on to compare one more pair.
         WallBuffer a(KEL_TEXT_SIZE), b(KEL_TEXT_SIZE);
         EXPECT_TRUE(kelStrings::EqualNoCaseAscii(a.FillText('a'), b.FillText('A')));
     }},
    {"FindNoCase: text and needle of 4095",
     [] {
         // Positions count from 1. Texts of equal length can match at position 1 only. Then the
         // 'b' goes to index 4094, the last character, and is found at position 4095, which is
         // KEL_TEXT_SIZE - 1.
         WallBuffer text(KEL_TEXT_SIZE), needle(KEL_TEXT_SIZE);
         EXPECT_EQ(1, kelStrings::FindNoCase(text.FillText('a'), needle.FillText('A')));
         WallBuffer last(2);
         text.get()[KEL_TEXT_SIZE - 2] = 'b';
         EXPECT_EQ(KEL_TEXT_SIZE - 1, kelStrings::FindNoCase(text.get(), last.PutText("B")));
     }},
    {"FindNoCase: text or needle filling 4096 without a terminator",
     [] {
         // The letter stands at the very start, so 0 instead of 1 shows that an overlong text is
         // refused, not searched in part. In the second call the needle could not match "aaa"
         // anyway; there the wall proves that its length is taken within the bound.
         WallBuffer unterminated(KEL_TEXT_SIZE, 'a'), needle(2);
         EXPECT_EQ(0, kelStrings::FindNoCase(unterminated.get(), needle.PutText("a")));
         EXPECT_EQ(0, kelStrings::FindNoCase("aaa", unterminated.get()));
     }},
    {"Left: 4095 characters into count + 1",
     [] {
         WallBuffer text(KEL_TEXT_SIZE), destination(KEL_TEXT_SIZE);
         kelStrings::Left(text.FillText('a'), destination.get(), KEL_TEXT_SIZE - 1);
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(destination.get()));
     }},
    {"Left and Right: an unterminated text leaves the destination",
     [] {
         // A WallBuffer made without a fill character is expected to hold 'x' throughout. Both
         // calls have to return before they write, since even an empty result would put a
         // terminator on the first byte.
         WallBuffer text(KEL_TEXT_SIZE, 'a'), destination(KEL_TEXT_SIZE);
         kelStrings::Left(text.get(), destination.get(), 3);
         kelStrings::Right(text.get(), destination.get(), 3);
         EXPECT_TRUE(destination.AllBytesAre('x'));
     }},
    {"Right: the last 4093 of 4095 into count + 1",
     [] {
         // The destination has 4094 bytes, for 4093 characters and the terminator. The 'z' is the
         // last character of the text, index 4094, and two characters are skipped in front, so it
         // lands on index 4092, which is KEL_TEXT_SIZE - 4.
         WallBuffer text(KEL_TEXT_SIZE), destination(KEL_TEXT_SIZE - 3 + 1);
         text.FillText('a')[KEL_TEXT_SIZE - 2] = 'z';
         kelStrings::Right(text.get(), destination.get(), KEL_TEXT_SIZE - 3);
         EXPECT_EQ(KEL_TEXT_SIZE - 3, (int)strlen(destination.get()));
         EXPECT_EQ('z', destination.get()[KEL_TEXT_SIZE - 4]);
     }},
    {"Trim: 4095 with blanks at both ends; unterminated stays",
     [] {
         // One blank goes at the front and one tab at the end, so 4095 characters become 4093. The
         // unterminated buffer holds nothing but blanks: any trimming of it would write a
         // terminator and show up in the byte check.
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, ' ');
         char* t = text.FillText('a');
         t[0] = ' ';
         t[KEL_TEXT_SIZE - 2] = '\t';
         kelStrings::Trim(t);
         EXPECT_EQ(KEL_TEXT_SIZE - 3, (int)strlen(t));
         kelStrings::Trim(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre(' '));
     }},
    {"AppendBackslash: 258 characters become 259 with the backslash on the last byte",
     [] {
         // 258 letters fill indexes 0 to 257 with the terminator on 258. The backslash takes index
         // 258 and the terminator moves to 259, the last of the 260 bytes, so this is the longest
         // path that can still grow.
         WallBuffer path(KEL_PATH_SIZE);
         memset(path.get(), 'a', KEL_PATH_SIZE - 2);
         path.get()[KEL_PATH_SIZE - 2] = '\0';
         kelStrings::AppendBackslash(path.get());
         EXPECT_EQ('\\', path.get()[KEL_PATH_SIZE - 2]);
         EXPECT_EQ('\0', path.get()[KEL_PATH_SIZE - 1]);
     }},
    {"AppendBackslash: 259 characters, and 260 without a terminator, stay",
     [] {
         // With 259 letters the backslash and a terminator would need 261 bytes, so the path is
         // left alone and not cut to make room. The second buffer has no terminator at all and may
         // not be measured past its 260 bytes.
         WallBuffer full(KEL_PATH_SIZE), unterminated(KEL_PATH_SIZE);
         kelStrings::AppendBackslash(full.FillText('a'));
         EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(full.get()));
         kelStrings::AppendBackslash(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre('x'));
     }},
    {"RemoveFileName: a quoted path of 259; unterminated 260 stays",
     [] {
         // The quote and "C:\" are 4 characters, the folder 250 and "\name" 5, together 259. The
         // opening quote goes and the text ends at the last backslash, so the result is shorter at
         // both ends.
         std::string path = "\"C:\\" + Repeat(KEL_PATH_SIZE - 1 - 9, 'f') + "\\name";
         WallBuffer text(path.size() + 1), unterminated(KEL_PATH_SIZE);
         kelStrings::RemoveFileName(text.PutText(path.c_str()));
         EXPECT_EQ("C:\\" + Repeat(KEL_PATH_SIZE - 1 - 9, 'f'), std::string(text.get()));
         kelStrings::RemoveFileName(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre('x'));
     }},
    {"GetFileName: a name of 259 fills the 260 result; a longer one is cut",
     [] {
         // The path is 262 characters long, more than the result buffer holds; only the name has
         // to fit, and its 259 letters with the terminator fill the 260 bytes.
         std::string path = "C:\\" + Repeat(KEL_PATH_SIZE - 1, 'n');
         WallBuffer text(path.size() + 1), result(KEL_PATH_SIZE);
         kelStrings::GetFileName(text.PutText(path.c_str()), result.get());
         EXPECT_EQ(Repeat(KEL_PATH_SIZE - 1, 'n'), std::string(result.get()));
         WallBuffer longest(KEL_TEXT_SIZE);
         // The separator goes to index 1, since one on the first character does not count as a
         // separator. Behind it are 4093 letters, of which 259 are kept.
         longest.FillText('n')[1] = '\\';
         kelStrings::GetFileName(longest.get(), result.get());
         EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(result.get()));
     }},
    {"ReplaceFirst: 4095 stays 4095; a result of 4096 is refused",
     [] {
         // The last character is replaced twice. A find text in the other case still matches, and
         // one character for one keeps the length at 4095. Two for one would give 4096 characters
         // and need 4097 bytes, so the 'c' of the first call has to be there afterwards.
         WallBuffer text(KEL_TEXT_SIZE), find(2), same(2), longer(3);
         text.FillText('a')[KEL_TEXT_SIZE - 2] = 'b';
         kelStrings::ReplaceFirst(text.get(), find.PutText("B"), same.PutText("c"));
         EXPECT_EQ('c', text.get()[KEL_TEXT_SIZE - 2]);
         kelStrings::ReplaceFirst(text.get(), find.PutText("C"), longer.PutText("dd"));
         EXPECT_EQ('c', text.get()[KEL_TEXT_SIZE - 2]);
     }},
    {"ReplaceFirst: a find text of 4095 equal to the text",
     [] {
         // The match covers the whole text, so there is nothing in front of it or behind it to
         // keep. Looking for a rest behind the match may touch the terminator on the last byte and
         // nothing further.
         WallBuffer text(KEL_TEXT_SIZE), find(KEL_TEXT_SIZE), replacement(2);
         kelStrings::ReplaceFirst(text.FillText('a'), find.FillText('A'), replacement.PutText("x"));
         EXPECT_STREQ("x", text.get());
     }},
    {"ReplaceFirst: a find text or replacement filling 4096 without a terminator",
     [] {
         // Both functions are refused twice, once for the find text and once for the replacement.
         // For the latter the "a" would be found at once, so the missing terminator alone stops
         // the edit. Counting 4095 leading 'a' shows that no letter was changed or removed.
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, 'a'), find(2);
         kelStrings::ReplaceFirst(text.FillText('a'), unterminated.get(), "b");
         kelStrings::ReplaceFirst(text.get(), find.PutText("a"), unterminated.get());
         kelStrings::ReplaceFrom(0, text.get(), unterminated.get(), "b");
         kelStrings::ReplaceFrom(0, text.get(), find.get(), unterminated.get());
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strspn(text.get(), "a"));
     }},
    {"LastErrorText and ErrorCodeText: into 2048",
     [] {
         WallBuffer text(KEL_ERROR_SIZE);
         // LastErrorText reads the thread's last error, so no other call that could set it may
         // come between these two lines.
         SetLastError(ERROR_FILE_NOT_FOUND);
         kelStrings::LastErrorText(text.get());
         EXPECT_GT(strlen(text.get()), 0u);
         kelStrings::ErrorCodeText(text.get(), 0xE0001234);
         EXPECT_STREQ("-536866252", text.get());
     }},
    {"KeepPrintable: 4095 with control characters; unterminated stays",
     [] {
         // The one tab stands on the last character, so 4094 characters remain. The second buffer
         // is all tabs, which would go if the missing terminator did not stop the function before
         // its first write.
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, '\t');
         text.FillText('a')[KEL_TEXT_SIZE - 2] = '\t';
         kelStrings::KeepPrintable(text.get());
         EXPECT_EQ(KEL_TEXT_SIZE - 2, (int)strlen(text.get()));
         kelStrings::KeepPrintable(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre('\t'));
     }},
    {"IntToDecimal: the longest number into 255",
     [] {
         // The number takes 12 bytes with its terminator. The wall catches a function that clears
         // or pads the buffer beyond the 255 bytes it may use.
         WallBuffer text(KEL_SHORT_SIZE);
         kelStrings::IntToDecimal(INT_MIN, text.get());
         EXPECT_STREQ("-2147483648", text.get());
     }},
};

// -----------------------------------------------------------------------------
// Searches, cuts, trims and splits.
const TableRow searchRows[] = {
    {"FindNoCaseFrom: the needle on the text's last character",
     [] {
         // The start counts skipped characters from 0 while the result counts from 1 in the whole
         // text. Skipping 4094 leaves the single 'b', which is position 4095. The same needle then
         // meets a text full of 'b' without a terminator, where a search would have given 1.
         WallBuffer text(KEL_TEXT_SIZE), needle(2);
         text.FillText('a')[KEL_TEXT_SIZE - 2] = 'b';
         EXPECT_EQ(KEL_TEXT_SIZE - 1,
                   kelStrings::FindNoCaseFrom(KEL_TEXT_SIZE - 2, text.get(), needle.PutText("B")));
         WallBuffer unterminated(KEL_TEXT_SIZE, 'b');
         EXPECT_EQ(0, kelStrings::FindNoCaseFrom(0, unterminated.get(), needle.get()));
         EXPECT_EQ(0, kelStrings::FindNoCaseFrom(0, text.get(), unterminated.get()));
     }},
    {"FindNoCaseAfter: a text of working size - 1 and a needle of 4095",
     [] {
         // The 'b' at index 9998 is found at position 9999. The second needle of 4095 letters fits
         // at many places; the search has to start behind position 1, so the first one that counts
         // is 2.
         WallBuffer text(WORKING), needle(KEL_TEXT_SIZE), last(2);
         text.FillText('a')[WORKING - 2] = 'b';
         EXPECT_EQ(WORKING - 1, kelStrings::FindNoCaseAfter(1, text.get(), last.PutText("B"), WORKING));
         EXPECT_EQ(2, kelStrings::FindNoCaseAfter(1, text.get(), needle.FillText('A'), WORKING));
     }},
    {"FindNoCaseAfter: text filling the working size, needle filling 4096",
     [] {
         // The two arguments have different bounds: the text is measured within the working size
         // of 10000, the needle within 4096. Each lies against a wall at its own bound, so using
         // the larger one for the needle would fault.
         WallBuffer text(WORKING, 'a'), needle(KEL_TEXT_SIZE, 'a'), shortNeedle(2);
         EXPECT_EQ(0, kelStrings::FindNoCaseAfter(0, text.get(), shortNeedle.PutText("a"), WORKING));
         EXPECT_EQ(0, kelStrings::FindNoCaseAfter(0, "aaaa", needle.get(), WORKING));
     }},
    {"FindLastNoCase: 4095 against 4095; unterminated gives 0",
     [] {
         // A needle as long as the text leaves one place to try, and a search from the end has to
         // begin at position 1 and not behind it.
         WallBuffer text(KEL_TEXT_SIZE), needle(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, 'a');
         EXPECT_EQ(1, kelStrings::FindLastNoCase(text.FillText('a'), needle.FillText('A')));
         EXPECT_EQ(0, kelStrings::FindLastNoCase(unterminated.get(), "a"));
         EXPECT_EQ(0, kelStrings::FindLastNoCase("a", unterminated.get()));
     }},
    {"Mid: 4095 characters into 4096",
     [] {
         // The start counts from 1. From 4095, the last character, a count of 5 asks for more than
         // there is and gives the one character left, without reading on behind the terminator.
         WallBuffer text(KEL_TEXT_SIZE), output(KEL_TEXT_SIZE);
         kelStrings::Mid(text.FillText('a'), 1, KEL_TEXT_SIZE - 1, output.get());
         EXPECT_EQ(KEL_TEXT_SIZE - 1, (int)strlen(output.get()));
         kelStrings::Mid(text.get(), KEL_TEXT_SIZE - 1, 5, output.get());
         EXPECT_STREQ("a", output.get());
     }},
    {"Mid: a text filling 4096 without a terminator gives the empty output",
     [] {
         // Unlike Left and Right, which leave their destination alone, Mid writes an empty text
         // when it refuses its input.
         WallBuffer text(KEL_TEXT_SIZE, 'a'), output(KEL_TEXT_SIZE);
         kelStrings::Mid(text.get(), 1, 3, output.get());
         EXPECT_STREQ("", output.get());
     }},
    {"RightLarge: working size - 3 characters into count + 1; unterminated leaves it",
     [] {
         // The output has 9998 bytes for the largest accepted count, 9997, and the terminator. The
         // text has 9999 characters, two of which are skipped, so the 'z' at index 9998 lands on
         // index 9996, which is WORKING - 4.
         WallBuffer text(WORKING), output(WORKING - 2), unterminated(WORKING, 'a');
         text.FillText('a')[WORKING - 2] = 'z';
         kelStrings::RightLarge(text.get(), output.get(), WORKING - 3, WORKING);
         EXPECT_EQ(WORKING - 3, (int)strlen(output.get()));
         EXPECT_EQ('z', output.get()[WORKING - 4]);
         WallBuffer kept(WORKING - 2);
         kelStrings::RightLarge(unterminated.get(), kept.get(), 3, WORKING);
         EXPECT_TRUE(kept.AllBytesAre('x'));
     }},
    {"LeftW: 4095 units into 4096",
     [] {
         WallBuffer text(KEL_TEXT_SIZE * sizeof(wchar_t)), output(KEL_TEXT_SIZE * sizeof(wchar_t));
         kelStrings::LeftW(FillWide(text, L'a'), output.wide(), KEL_TEXT_SIZE - 1);
         EXPECT_EQ((size_t)KEL_TEXT_SIZE - 1, wcslen(output.wide()));
         // Two 'a' bytes make one unit of 0x6161, so no unit in this buffer is a terminator. The
         // output still has 4095 units from the call before; a count of 1 that was carried out
         // would have left a single one.
         WallBuffer unterminated(KEL_TEXT_SIZE * sizeof(wchar_t), 'a');
         kelStrings::LeftW(unterminated.wide(), output.wide(), 1);
         EXPECT_EQ((size_t)KEL_TEXT_SIZE - 1, wcslen(output.wide()));
     }},
    {"RightW: the last 4093 of 4095 units into count + 1",
     [] {
         // All sizes are in bytes, hence the factor. The output holds 4094 units: 4093 copied ones
         // and the terminator.
         WallBuffer text(KEL_TEXT_SIZE * sizeof(wchar_t)),
             output((KEL_TEXT_SIZE - 3 + 1) * sizeof(wchar_t));
         kelStrings::RightW(FillWide(text, L'a'), output.wide(), KEL_TEXT_SIZE - 3);
         EXPECT_EQ((size_t)KEL_TEXT_SIZE - 3, wcslen(output.wide()));
         WallBuffer unterminated(KEL_TEXT_SIZE * sizeof(wchar_t), 'a');
         kelStrings::RightW(unterminated.wide(), output.wide(), 1);
         EXPECT_EQ((size_t)KEL_TEXT_SIZE - 3, wcslen(output.wide()));
     }},
    {"TrimW: 4095 units with blanks at both ends; unterminated stays",
     [] {
         // The blank in front and the line feed at the end go, which leaves 4093 of 4095 units.
         WallBuffer text(KEL_TEXT_SIZE * sizeof(wchar_t));
         wchar_t* t = FillWide(text, L'a');
         t[0] = L' ';
         t[KEL_TEXT_SIZE - 2] = L'\n';
         kelStrings::TrimW(t);
         EXPECT_EQ((size_t)KEL_TEXT_SIZE - 3, wcslen(t));
         WallBuffer unterminated(KEL_TEXT_SIZE * sizeof(wchar_t), ' ');
         kelStrings::TrimW(unterminated.wide());
         EXPECT_TRUE(unterminated.AllBytesAre(' '));
     }},
    {"TrimChar: 4095 of the character around one other; unterminated stays",
     [] {
         // Two characters before the 'a' and 4092 behind it are stripped. The result is a pointer
         // into the same buffer, so for a refused text the address itself is compared: it has to
         // be the start of the buffer.
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, 'x');
         text.FillText('x')[2] = 'a';
         EXPECT_STREQ("a", kelStrings::TrimChar(text.get(), 'x'));
         EXPECT_EQ(unterminated.get(), kelStrings::TrimChar(unterminated.get(), 'x'));
         EXPECT_TRUE(unterminated.AllBytesAre('x'));
     }},
    {"Split: 254 separators fill a table of exactly 255 entries",
     [] {
         // 254 commas and a terminator are 255 bytes, and 254 separators part 255 empty pieces.
         // The table ends at the wall behind the last entry, so a 256th entry, or a last one
         // longer than 255 bytes, faults.
         WallBuffer text(KEL_SHORT_SIZE), separator(2), table(KEL_SPLIT_ENTRIES * KEL_SHORT_SIZE);
         char(*entries)[KEL_SHORT_SIZE] = (char(*)[KEL_SHORT_SIZE])table.get();
         EXPECT_EQ(KEL_SPLIT_ENTRIES,
                   kelStrings::Split(text.FillText(','), separator.PutText(","), entries));
         EXPECT_STREQ("", entries[KEL_SPLIT_ENTRIES - 1]);
     }},
    {"Split: a text of 4095 read only up to the 255 working characters",
     [] {
         // The table has room for one entry only. A split that went on with the 3841 letters
         // behind the first 254 would have to write a second entry, straight into the wall.
         WallBuffer text(KEL_TEXT_SIZE), separator(2), table(KEL_SHORT_SIZE);
         char(*entries)[KEL_SHORT_SIZE] = (char(*)[KEL_SHORT_SIZE])table.get();
         EXPECT_EQ(1, kelStrings::Split(text.FillText('a'), separator.PutText(","), entries));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(entries[0]));
     }},
    {"Split: a text filling its 255 working characters without a terminator is cut",
     [] {
         WallBuffer text(KEL_SHORT_SIZE, 'a'), separator(2), table(KEL_SHORT_SIZE);
         char(*entries)[KEL_SHORT_SIZE] = (char(*)[KEL_SHORT_SIZE])table.get();
         EXPECT_EQ(1, kelStrings::Split(text.get(), separator.PutText(","), entries));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(entries[0]));
     }},
    {"SplitLines: a text filling its 4096 working characters without a terminator is cut",
     [] {
         // The result is the index of the last stored line, so a single line gives 0. The table
         // has its full 500 entries here because SplitLines clears them all, even for one line.
         WallBuffer text(KEL_TEXT_SIZE, 'a'), table(KEL_NAME_TABLE_ENTRIES * KEL_SHORT_SIZE);
         char(*entries)[KEL_SHORT_SIZE] = (char(*)[KEL_SHORT_SIZE])table.get();
         EXPECT_EQ(0, kelStrings::SplitLines(text.get(), entries));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(entries[0]));
     }},
    {"SplitLines: 4095 of short lines into a table of exactly 500 entries",
     [] {
         // Line feeds on the odd indexes leave a letter on each even one from 0 to 4094: 2048
         // lines for 500 entries. Storing stops with the last entry, index 499, and the remaining
         // lines are dropped.
         WallBuffer text(KEL_TEXT_SIZE), table(KEL_NAME_TABLE_ENTRIES * KEL_SHORT_SIZE);
         char* t = text.FillText('a');
         for (int i = 1; i < KEL_TEXT_SIZE - 1; i += 2)
             t[i] = '\n';
         char(*entries)[KEL_SHORT_SIZE] = (char(*)[KEL_SHORT_SIZE])table.get();
         EXPECT_EQ(KEL_NAME_TABLE_ENTRIES - 1, kelStrings::SplitLines(t, entries));
         EXPECT_STREQ("a", entries[KEL_NAME_TABLE_ENTRIES - 1]);
     }},
    {"SplitLines: one line of 4095 cut to 254",
     [] {
         WallBuffer text(KEL_TEXT_SIZE), table(KEL_NAME_TABLE_ENTRIES * KEL_SHORT_SIZE);
         char(*entries)[KEL_SHORT_SIZE] = (char(*)[KEL_SHORT_SIZE])table.get();
         EXPECT_EQ(0, kelStrings::SplitLines(text.FillText('a'), entries));
         EXPECT_EQ(KEL_SHORT_SIZE - 1, (int)strlen(entries[0]));
     }},
};

// -----------------------------------------------------------------------------
// Replacements, path texts, numbers, dates and arguments.
const TableRow editRows[] = {
    {"ReplaceFrom: the last character of 4095; unterminated stays",
     [] {
         // A start of 4094 leaves one character to search, and the result is in place at the same
         // index. In the second call the whole buffer would match, so the check shows a refusal
         // and not a missing match.
         WallBuffer text(KEL_TEXT_SIZE), find(2), replacement(2), unterminated(KEL_TEXT_SIZE, 'b');
         text.FillText('a')[KEL_TEXT_SIZE - 2] = 'b';
         kelStrings::ReplaceFrom(KEL_TEXT_SIZE - 2, text.get(), find.PutText("B"),
                                 replacement.PutText("c"));
         EXPECT_EQ('c', text.get()[KEL_TEXT_SIZE - 2]);
         kelStrings::ReplaceFrom(0, unterminated.get(), find.get(), replacement.get());
         EXPECT_TRUE(unterminated.AllBytesAre('b'));
     }},
    {"ReplaceAfter: a text of working size - 1; texts filling the working size are refused",
     [] {
         WallBuffer text(WORKING), find(2), replacement(2);
         text.FillText('a')[WORKING - 2] = 'b';
         kelStrings::ReplaceAfter(1, text.get(), find.PutText("b"), replacement.PutText("c"), WORKING);
         EXPECT_EQ('c', text.get()[WORKING - 2]);
         // From here find is "c", which matches both this buffer and the last character of text.
         // Each of the three calls therefore has one overlong argument as its reason to refuse:
         // the text, the find text and the replacement in turn.
         WallBuffer unterminated(WORKING, 'c');
         kelStrings::ReplaceAfter(0, unterminated.get(), find.PutText("c"), replacement.PutText("d"),
                                  WORKING);
         EXPECT_TRUE(unterminated.AllBytesAre('c'));
         kelStrings::ReplaceAfter(0, text.get(), unterminated.get(), replacement.get(), WORKING);
         kelStrings::ReplaceAfter(0, text.get(), find.get(), unterminated.get(), WORKING);
         EXPECT_EQ('c', text.get()[WORKING - 2]);
     }},
    {"ReplaceAll: a text that grows to working size - 1",
     [] {
         // The terminator is moved one place forward, so the text has 9998 characters and the
         // replacement brings it to 9999, the most that fits. Any further growth has to fail with
         // -1: the next call would need 10000 characters and a terminator.
         WallBuffer text(WORKING), find(2), replacement(3);
         char* t = text.FillText('a');
         t[0] = '-';
         t[WORKING - 2] = '\0';
         EXPECT_EQ(1, kelStrings::ReplaceAll(t, find.PutText("-"), replacement.PutText("++"), WORKING));
         EXPECT_EQ(WORKING - 1, (int)strlen(t));
         EXPECT_EQ(-1, kelStrings::ReplaceAll(t, find.PutText("a"), replacement.PutText("bb"), WORKING));
     }},
    {"ReplaceAll: a text filling the working size is refused",
     [] {
         // An unterminated text counts as nothing to do and gives 0, not the -1 that stands for a
         // result too long to fit.
         WallBuffer text(WORKING, '-'), find(2), replacement(2);
         EXPECT_EQ(0, kelStrings::ReplaceAll(text.get(), find.PutText("-"), replacement.PutText("+"),
                                             WORKING));
         EXPECT_TRUE(text.AllBytesAre('-'));
     }},
    {"ReplaceChar and RemoveChar: 4095; unterminated stays",
     [] {
         // The first characters of from and to are all that is used, yet both are texts on a wall
         // of their own. They are filled once and serve again for the unterminated buffer, where
         // each byte would have matched.
         WallBuffer text(KEL_TEXT_SIZE), from(2), to(2), unterminated(KEL_TEXT_SIZE, 'a');
         kelStrings::ReplaceChar(text.FillText('a'), from.PutText("a"), to.PutText("b"));
         EXPECT_EQ('b', text.get()[KEL_TEXT_SIZE - 2]);
         kelStrings::RemoveChar(text.get(), 'b');
         EXPECT_STREQ("", text.get());
         kelStrings::ReplaceChar(unterminated.get(), from.get(), to.get());
         kelStrings::RemoveChar(unterminated.get(), 'a');
         EXPECT_TRUE(unterminated.AllBytesAre('a'));
     }},
    {"ExpandLineBreaks: an escape on the last two characters; unterminated stays",
     [] {
         // The escape takes indexes 4093 and 4094. Two characters are written for two, so the
         // terminator behind them stays where it is. In the second buffer an escape stands right
         // at the start, and the 'n' at index 1 shows that it was not expanded.
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, 'n');
         char* t = text.FillText('a');
         t[KEL_TEXT_SIZE - 3] = '\\';
         t[KEL_TEXT_SIZE - 2] = 'n';
         kelStrings::ExpandLineBreaks(t);
         EXPECT_EQ('\n', t[KEL_TEXT_SIZE - 3]);
         EXPECT_EQ('\r', t[KEL_TEXT_SIZE - 2]);
         unterminated.get()[0] = '\\';
         kelStrings::ExpandLineBreaks(unterminated.get());
         EXPECT_EQ('n', unterminated.get()[1]);
     }},
    {"MakeSafeName: 4095; unterminated stays",
     [] {
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, ' ');
         kelStrings::MakeSafeName(text.FillText(' '));
         EXPECT_EQ('_', text.get()[KEL_TEXT_SIZE - 2]);
         kelStrings::MakeSafeName(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre(' '));
     }},
    {"RemoveTrailingBackslash: 259; unterminated 260 stays",
     [] {
         // 259 characters with the backslash last become 258. The other buffer also ends in a
         // backslash, which stays because no terminator is found within 260 bytes.
         WallBuffer path(KEL_PATH_SIZE), unterminated(KEL_PATH_SIZE, '\\');
         path.FillText('a')[KEL_PATH_SIZE - 2] = '\\';
         kelStrings::RemoveTrailingBackslash(path.get());
         EXPECT_EQ(KEL_PATH_SIZE - 2, (int)strlen(path.get()));
         kelStrings::RemoveTrailingBackslash(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre('\\'));
     }},
    {"MakeUncPath: 259 is cut to 259 with the prefix; unterminated 260 stays",
     [] {
         // 259 letters and two backslashes would be 261 characters. The result is cut at 259, so
         // the last two letters are lost and the terminator remains on the last byte.
         WallBuffer path(KEL_PATH_SIZE), unterminated(KEL_PATH_SIZE);
         kelStrings::MakeUncPath(path.FillText('a'));
         EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(path.get()));
         EXPECT_EQ(0, strncmp(path.get(), "\\\\aaa", 5));
         kelStrings::MakeUncPath(unterminated.get());
         EXPECT_TRUE(unterminated.AllBytesAre('x'));
     }},
    {"ToInt, ToLong and HexToInt: 4095 digits; 4096 without a terminator give 0",
     [] {
         // 4093 zeros stand before the digits "42", so the conversion has to read to the very end
         // to get anything but 0. The same characters read as hexadecimal give 0x42, which is 66.
         WallBuffer text(KEL_TEXT_SIZE), unterminated(KEL_TEXT_SIZE, '7');
         char* t = text.FillText('0');
         t[KEL_TEXT_SIZE - 3] = '4';
         t[KEL_TEXT_SIZE - 2] = '2';
         int number = -1;
         long longNumber = -1;
         EXPECT_EQ(42, kelStrings::ToInt(t, &number));
         EXPECT_EQ(42L, kelStrings::ToLong(t, &longNumber));
         EXPECT_EQ(0x42u, kelStrings::HexToInt(t));
         EXPECT_EQ(0, kelStrings::ToInt(unterminated.get(), &number));
         // The variable held 42 from the call above, so this shows that a refused text still sets
         // the output to 0.
         EXPECT_EQ(0, number);
         EXPECT_EQ(0L, kelStrings::ToLong(unterminated.get(), &longNumber));
         EXPECT_EQ(0u, kelStrings::HexToInt(unterminated.get()));
     }},
    {"GetServicePackNumber: 254; 255 without a terminator gives 0",
     [] {
         // "Service Pack 3 " is 15 characters, and 239 more make 254. The second buffer starts
         // with the same 15 characters and is blank behind them: the number could be read, but the
         // missing terminator makes the result 0.
         std::string pack = "Service Pack 3 " + Repeat(KEL_SHORT_SIZE - 1 - 15, 'b');
         WallBuffer text(KEL_SHORT_SIZE), unterminated(KEL_SHORT_SIZE, ' ');
         EXPECT_EQ(3, kelStrings::GetServicePackNumber(text.PutText(pack.c_str())));
         memcpy(unterminated.get(), "Service Pack 3 ", 15);
         EXPECT_EQ(0, kelStrings::GetServicePackNumber(unterminated.get()));
     }},
    {"GetMailDate: into 255",
     [] {
         // A date such as "Mon, 01 Jan 2024 12:34:56 +0100" has 31 characters whatever the day, as
         // its fields have fixed widths.
         WallBuffer date(KEL_SHORT_SIZE);
         kelStrings::GetMailDate(date.get());
         EXPECT_EQ(31u, strlen(date.get()));
     }},
    {"ParseUserPath: arguments of 4095 with a long user name, then a long path",
     [] {
         // Both texts are 4095 characters long: 6 + 4072 + 7 + 10 in the first, 14 + 4081 in the
         // second. Equal lengths let the second reuse the arguments buffer, and the assertion
         // guards the first sum, without which the terminator would not lie at the wall.
         WallBuffer user(KEL_TEXT_SIZE), path(KEL_TEXT_SIZE);
         std::string longUser = "/user:" + Repeat(4072, 'u') + " /path:" + Repeat(10, 'p');
         WallBuffer arguments(longUser.size() + 1);
         ASSERT_EQ((size_t)KEL_TEXT_SIZE, arguments.size());
         kelStrings::ParseUserPath(arguments.PutText(longUser.c_str()), user.get(), path.get());
         EXPECT_EQ(Repeat(4072, 'u'), std::string(user.get()));
         EXPECT_EQ(Repeat(10, 'p'), std::string(path.get()));
         std::string longPath = "/user:u /path:" + Repeat(KEL_TEXT_SIZE - 1 - 14, 'p');
         kelStrings::ParseUserPath(arguments.PutText(longPath.c_str()), user.get(), path.get());
         EXPECT_STREQ("u", user.get());
         EXPECT_EQ(Repeat(KEL_TEXT_SIZE - 1 - 14, 'p'), std::string(path.get()));
     }},
    {"ParseUserPath: arguments filling 4096 without a terminator leave both outputs",
     [] {
         // The 15 characters are copied without a terminator and the letters behind them run to
         // the wall. Both switches are there to be found, so outputs that still hold 'x' show that
         // the length was checked before any parsing.
         WallBuffer arguments(KEL_TEXT_SIZE, 'a'), user(KEL_TEXT_SIZE), path(KEL_TEXT_SIZE);
         memcpy(arguments.get(), "/user:a /path:b", 15);
         kelStrings::ParseUserPath(arguments.get(), user.get(), path.get());
         EXPECT_TRUE(user.AllBytesAre('x'));
         EXPECT_TRUE(path.AllBytesAre('x'));
     }},
};
} // namespace

TEST(kelStringsWall, PrimitivesKeepToTheirBuffers) { keltest::RunTable(primitiveRows); }

TEST(kelStringsWall, SearchesCutsAndSplitsKeepToTheirBuffers) { keltest::RunTable(searchRows); }

TEST(kelStringsWall, EditsNumbersAndArgumentsKeepToTheirBuffers) { keltest::RunTable(editRows); }
