// Names of every script in the library's texts. The same tests run in a program whose
// manifest sets the UTF-8 code page (as the programs run) and in one without it, in the
// prefix's ANSI code page (1252) and in the Japanese one (932): each row says what it
// needs, and a row whose texts this code page cannot hold shows the refusal instead.
#include "kelTest.h"

#include "kelStrings.h"

#include <string.h>

#include <string>

using keltest::GuardedBuffer;

namespace
{
// The text in this process's code page when the code page holds it exactly: converted
// there and back, so that a look-alike ("best fit") does not count.
bool InCodePage(const std::wstring& wide, std::string* text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, NULL, 0, NULL, NULL);
    if (size <= 0)
        return false;
    std::string narrow((size_t)size, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &narrow[0], size, NULL, NULL);
    narrow.resize((size_t)size - 1);
    int units = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, NULL, 0);
    std::wstring back((size_t)(units > 0 ? units : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, &back[0], units);
    back.resize(back.size() - 1);
    if (back != wide)
        return false;
    *text = narrow;
    return true;
}

bool Utf8() { return GetACP() == CP_UTF8; }

TEST(Names, CodePageOfThisRun)
{
    // Logged so that a reader of the run sees which code page each row met.
    printf("process code page %u\n", GetACP());
    SUCCEED();
}

// Letter case as Windows maps it, and nothing else as equal.
TEST(Names, FindNoCaseIgnoresLetterCaseOfEveryScript)
{
    struct Row
    {
        const char* what;
        std::wstring text;
        std::wstring needle;
        std::wstring before; // the text before the match, "-" when none is found
    } rows[] = {
        {"Cyrillic", L"\x0412\x041E\x0420\x041B\x0418\x041A\x0421 9",
         L"\x0432\x043E\x0440\x043B\x0438\x043A\x0441", L""},
        {"Polish", L"\x0141\x00F3\x0064\x017A Tools", L"\x0142\x00F3\x0064\x017A", L""},
        {"German", L"Der V\x00D6RLIX \x00C4rger", L"v\x00F6rlix \x00E4rger", L"Der "},
        {"behind Cyrillic", L"\x0414\x0438\x0441\x0442\x0440\x0438\x0431\x0443\x0442\x0438\x0432 Vorlix",
         L"vorlix", L"\x0414\x0438\x0441\x0442\x0440\x0438\x0431\x0443\x0442\x0438\x0432 "},
        {"Chinese", L"\x5FAE\x8F6F\x529E\x516C\x8F6F\x4EF6\x5957\x88C5", L"\x8F6F\x4EF6",
         L"\x5FAE\x8F6F\x529E\x516C"},
        {"fullwidth is not ASCII", L"Vorlix", L"\xFF36\xFF4F\xFF52\xFF4C\xFF49\xFF58", L"-"},
        {"ASCII is not fullwidth", L"\xFF36\xFF4F\xFF52\xFF4C\xFF49\xFF58", L"vorlix", L"-"},
        {"question marks are not Chinese", L"\x5FAE\x8F6F\x529E\x516C\x8F6F\x4EF6\x5957\x88C5",
         L"???????", L"-"},
        {"no half letters", L"\x00C9t\x00E9", L"\x00C8", L"-"},
        {"sharp s is its own", L"STRASSE", L"stra\x00DF" L"e", L"-"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string text, needle, before;
        if (!InCodePage(row.text, &text) || !InCodePage(row.needle, &needle))
        {
            // What such a text becomes here is refused where it enters.
            char converted[KEL_TEXT_SIZE];
            EXPECT_FALSE(kelStrings::FromWide(row.text.c_str(), converted, sizeof converted) &&
                         kelStrings::FromWide(row.needle.c_str(), converted, sizeof converted));
            continue;
        }
        int expected = 0;
        if (row.before != L"-")
        {
            ASSERT_TRUE(InCodePage(row.before, &before));
            expected = (int)before.size() + 1;
        }
        EXPECT_EQ(expected, kelStrings::FindNoCase(text.c_str(), needle.c_str()));
        EXPECT_EQ(expected != 0 && before.empty() && text.size() == needle.size(),
                  kelStrings::EqualNoCase(text.c_str(), needle.c_str()));
    }
}

TEST(Names, EqualNoCaseComparesWholeTexts)
{
    std::string upper, lower, longer;
    if (!InCodePage(L"\x00C4RGER", &upper) || !InCodePage(L"\x00E4rger", &lower) ||
        !InCodePage(L"\x00E4rger!", &longer))
        GTEST_SKIP() << "code page " << GetACP() << " holds no umlaut";
    EXPECT_TRUE(kelStrings::EqualNoCase(upper.c_str(), lower.c_str()));
    EXPECT_FALSE(kelStrings::EqualNoCase(upper.c_str(), longer.c_str()));
    EXPECT_FALSE(kelStrings::EqualNoCase(longer.c_str(), upper.c_str()));
}

TEST(Names, FindNoCaseFromCountsBytes)
{
    std::string text;
    if (!InCodePage(L"\x00E9t\x00E9 \x00C9T\x00C9", &text))
        GTEST_SKIP() << "code page " << GetACP() << " holds no e acute";
    std::string needle;
    ASSERT_TRUE(InCodePage(L"\x00E9T\x00C9", &needle));
    size_t second = text.rfind(' ') + 2;
    EXPECT_EQ(1, kelStrings::FindNoCaseFrom(0, text.c_str(), needle.c_str()));
    EXPECT_EQ((int)second, kelStrings::FindNoCaseFrom(1, text.c_str(), needle.c_str()));
}

TEST(Names, TrimKeepsEveryLetter)
{
    std::string text;
    if (!InCodePage(L"\x00C9toile \x00E0", &text))
        GTEST_SKIP() << "code page " << GetACP() << " holds no accented letter";
    std::string padded = " \t" + text + "\r\n ";
    GuardedBuffer<KEL_TEXT_SIZE> buffer;
    memcpy(buffer.get(), padded.c_str(), padded.size() + 1);
    kelStrings::Trim(buffer.get());
    EXPECT_EQ(text, buffer.get());
    EXPECT_TRUE(buffer.GuardIntact());
}

// Every character either crosses exactly or is refused; none becomes a look-alike.
TEST(Names, FromWideHoldsExactlyOrRefuses)
{
    struct Row
    {
        const char* what;
        std::wstring wide;
    } rows[] = {
        {"ASCII", L"Vorlix 6.2"},
        {"Cyrillic", L"\x0414\x0438\x0441\x0442\x0440\x0438\x0431\x0443\x0442\x0438\x0432"},
        {"Polish", L"\x0141ukasz Dvo\x0159\x00E1k"},
        {"Chinese", L"\x8F6F\x4EF6\x90E8\x7F72"},
        {"Japanese", L"\x30D0\x30FC\x30EA\x30C3\x30AF\x30B9"},
        {"Western", L"\x00C9toile d\x00E9j\x00E0 vu"},
        // Best fit would give "/" and a double quote: the line would split otherwise.
        {"fullwidth solidus and quote", L"\xFF0FSilent \xFF02x"},
        {"beyond the plane", L"\xD83D\xDE00 x"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string expected;
        bool held = InCodePage(row.wide, &expected);
        char text[KEL_TEXT_SIZE] = "untouched";
        EXPECT_EQ(held, kelStrings::FromWide(row.wide.c_str(), text, sizeof text));
        EXPECT_EQ(held ? expected : std::string(), text);
        char replaced[KEL_TEXT_SIZE] = "untouched";
        EXPECT_EQ(held, kelStrings::FromWideReplacing(row.wide.c_str(), replaced, sizeof replaced));
        if (held)
        {
            EXPECT_EQ(expected, replaced);
            // Exactly the text's size, then a byte too few: guard bytes stay.
            char* exact = new char[expected.size() + 1 + 16];
            memset(exact, 0x5A, expected.size() + 1 + 16);
            EXPECT_TRUE(kelStrings::FromWide(row.wide.c_str(), exact, expected.size() + 1));
            EXPECT_EQ(expected, exact);
            EXPECT_FALSE(kelStrings::FromWide(row.wide.c_str(), exact, expected.size()));
            EXPECT_STREQ("", exact);
            for (size_t i = expected.size() + 1; i < expected.size() + 1 + 16; ++i)
                EXPECT_EQ(0x5A, (unsigned char)exact[i]);
            delete[] exact;
            // And back.
            wchar_t wide[KEL_TEXT_SIZE];
            EXPECT_TRUE(kelStrings::ToWide(expected.c_str(), KEL_TEXT_SIZE, wide, KEL_TEXT_SIZE));
            EXPECT_TRUE(row.wide == wide);
            EXPECT_FALSE(kelStrings::ToWide(expected.c_str(), KEL_TEXT_SIZE, wide, row.wide.size()));
            EXPECT_EQ(L'\0', wide[0]);
        }
        else
        {
            // Each character lost stands as a question mark, never as a look-alike.
            EXPECT_EQ(std::string::npos, std::string(replaced).find('/'));
            EXPECT_EQ(std::string::npos, std::string(replaced).find('"'));
            EXPECT_NE(std::string::npos, std::string(replaced).find('?'));
        }
    }
    char text[8] = "x";
    EXPECT_FALSE(kelStrings::FromWide(NULL, text, sizeof text));
    EXPECT_STREQ("", text);
    EXPECT_FALSE(kelStrings::FromWide(L"x", NULL, 8));
}

TEST(Names, UnpairedSurrogatesAreRefused)
{
    char text[16] = "untouched";
    EXPECT_FALSE(kelStrings::FromWide(L"a\xD800" L"b", text, sizeof text));
    EXPECT_STREQ("", text);
}

TEST(Names, ToWideRefusesIllFormedTexts)
{
    wchar_t wide[16] = L"untouched";
    if (Utf8())
    {
        // A lead byte without its follower, and an overlong form of "/".
        EXPECT_FALSE(kelStrings::ToWide("a\xC3(", 16, wide, 16));
        EXPECT_EQ(L'\0', wide[0]);
        EXPECT_FALSE(kelStrings::ToWide("\xC0\xAF", 16, wide, 16));
    }
    std::string unterminated(16, 'a');
    EXPECT_FALSE(kelStrings::ToWide(unterminated.c_str(), 16, wide, 16));
    EXPECT_FALSE(kelStrings::ToWide(NULL, 16, wide, 16));
    EXPECT_EQ(L'\0', wide[0]);
}
} // namespace
