#include "kelStrings.h"

#include <windows.h>
#include <stdarg.h>
#include <mbstring.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// The result tells whether the whole source fitted. With size 4, "abc" gives true, while "abcd"
// leaves "abc" and gives false because the loop stopped in front of the d.
bool kelStrings::CopyText(char* destination, size_t size, const char* source)
{
    if (destination == NULL || size == 0)
        return false;
    if (source == NULL)
    {
        // A null source still leaves a valid empty text, so a caller that ignores the result does
        // not read old characters.
        destination[0] = '\0';
        return false;
    }
    size_t i = 0;
    while (i + 1 < size && source[i] != '\0')
    {
        destination[i] = source[i];
        ++i;
    }
    destination[i] = '\0';
    return source[i] == '\0';
}

// Lets CopyText fill what is left behind the present text. With size 8 and "abcde" in place 3
// bytes remain, so two more characters fit; a longer source is cut and gives false. A null source
// leaves the text as it was.
bool kelStrings::AppendText(char* destination, size_t size, const char* source)
{
    if (destination == NULL || size == 0)
        return false;
    int used = TextLength(destination, size);
    if (used < 0)
    {
        // An unterminated destination is cut to the buffer rather than read past.
        destination[size - 1] = '\0';
        return false;
    }
    return CopyText(destination + used, size - (size_t)used, source);
}

bool kelStrings::FormatText(char* destination, size_t size, const char* format, ...)
{
    if (destination == NULL || size == 0)
        return false;
    if (format == NULL)
    {
        destination[0] = '\0';
        return false;
    }
    va_list args;
    va_start(args, format);
    int written = vsnprintf(destination, size, format, args);
    va_end(args);
    destination[size - 1] = '\0';
    // vsnprintf reports the length the whole text would have had, so a result equal to size
    // already means that a character was lost to the terminator.
    return written >= 0 && (size_t)written < size;
}

// The bound includes the terminator's place: with a bound of 4096, a text of 4095 characters is
// measured and one of 4096 gives -1. Callers test for <= 0 to refuse null, empty and over-long
// texts at once, and for < 0 where an empty text is acceptable.
int kelStrings::TextLength(const char* text, size_t bound)
{
    if (text == NULL)
        return -1;
    const void* end = memchr(text, '\0', bound);
    return end == NULL ? -1 : (int)((const char*)end - text);
}

// Folds only a to z, so the result does not depend on the system's locale, and accented letters
// must match byte for byte. Two empty texts are equal; two null ones are not.
bool kelStrings::EqualNoCaseAscii(const char* a, const char* b)
{
    if (a == NULL || b == NULL)
        return false;
    for (;; ++a, ++b)
    {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z')
            ca = (char)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = (char)(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        // The characters are equal at this point, so one terminator means that both texts ended
        // together.
        if (ca == '\0')
            return true;
    }
}

// Both texts upper-cased into the callers' 4096-character scratches; false when
// either is null, empty or 4096 characters or longer.
static bool UpperCopies(const char* text, const char* needle, char* upperText, char* upperNeedle,
                        int* textLength, int* needleLength)
{
    *textLength = kelStrings::TextLength(text, KEL_TEXT_SIZE);
    *needleLength = kelStrings::TextLength(needle, KEL_TEXT_SIZE);
    if (*textLength <= 0 || *needleLength <= 0)
        return false;
    kelStrings::CopyText(upperText, KEL_TEXT_SIZE, text);
    kelStrings::CopyText(upperNeedle, KEL_TEXT_SIZE, needle);
    // The lengths leave the terminators out, so both copies stay terminated for callers that
    // search them with strstr.
    CharUpperBuffA(upperText, (DWORD)*textLength);
    CharUpperBuffA(upperNeedle, (DWORD)*needleLength);
    return true;
}

static bool IsAscii(const char* text)
{
    for (; *text != '\0'; ++text)
        if ((unsigned char)*text >= 0x80)
            return false;
    return true;
}

// A text of under 4096 bytes in UTF-16 (never more units than bytes), and the same
// upper-cased as Windows maps letter case; false when the text is not well formed in
// the process code page, so that no character is compared as a stand-in.
struct WideText
{
    wchar_t original[KEL_TEXT_SIZE];
    wchar_t upper[KEL_TEXT_SIZE];
    int length;
};

static bool ToUpperWide(const char* text, int length, WideText* wide)
{
    wide->length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, length, wide->original,
                                       KEL_TEXT_SIZE - 1);
    if (wide->length <= 0)
        return false;
    wide->original[wide->length] = L'\0';
    memcpy(wide->upper, wide->original, ((size_t)wide->length + 1) * sizeof(wchar_t));
    CharUpperBuffW(wide->upper, (DWORD)wide->length);
    return true;
}

// The 1-based byte position of needle's first occurrence in text at or after the byte
// offset start, letter case ignored; 0 when there is none. Plain ASCII texts, and texts
// not well formed in the code page, are compared byte by byte in CharUpperBuffA's case;
// every other text through UTF-16, where a letter of any script has its own case
// mapping and a byte never matches part of a character.
static int FindUpper(const char* text, int textLength, const char* needle, int needleLength,
                     int start)
{
    if (!IsAscii(text) || !IsAscii(needle))
    {
        WideText* wide = (WideText*)VirtualAlloc(NULL, 2 * sizeof(WideText), MEM_COMMIT,
                                                 PAGE_READWRITE);
        int result = -1;
        if (wide != NULL && ToUpperWide(text, textLength, &wide[0]) &&
            ToUpperWide(needle, needleLength, &wide[1]))
        {
            // The start in UTF-16 units: the units of the bytes before it.
            int wideStart = start == 0 ? 0
                                       : MultiByteToWideChar(CP_ACP, 0, text, start, NULL, 0);
            const wchar_t* found = wcsstr(wide[0].upper + wideStart, wide[1].upper);
            result = 0;
            if (found != NULL)
                result = WideCharToMultiByte(CP_ACP, 0, wide[0].original,
                                             (int)(found - wide[0].upper), NULL, 0, NULL, NULL) +
                         1;
        }
        if (wide != NULL)
            VirtualFree(wide, 0, MEM_RELEASE);
        if (result >= 0)
            return result;
    }
    char upperText[KEL_TEXT_SIZE];
    char upperNeedle[KEL_TEXT_SIZE];
    memcpy(upperText, text, (size_t)textLength + 1);
    memcpy(upperNeedle, needle, (size_t)needleLength + 1);
    CharUpperBuffA(upperText, (DWORD)textLength);
    CharUpperBuffA(upperNeedle, (DWORD)needleLength);
    const char* found = strstr(upperText + start, upperNeedle);
    return found == NULL ? 0 : (int)(found - upperText) + 1;
}

int kelStrings::FindNoCase(const char* text, const char* needle)
{
    int textLength = TextLength(text, KEL_TEXT_SIZE);
    int needleLength = TextLength(needle, KEL_TEXT_SIZE);
    if (textLength <= 0 || needleLength <= 0)
        return 0;
    return FindUpper(text, textLength, needle, needleLength, 0);
}

bool kelStrings::EqualNoCase(const char* a, const char* b)
{
    int length = TextLength(a, KEL_TEXT_SIZE);
    int otherLength = TextLength(b, KEL_TEXT_SIZE);
    if (length <= 0 || otherLength <= 0)
        return false;
    if (!IsAscii(a) || !IsAscii(b))
    {
        // Upper-casing may change a text's length in bytes: whole texts are compared
        // in UTF-16.
        WideText* wide = (WideText*)VirtualAlloc(NULL, 2 * sizeof(WideText), MEM_COMMIT,
                                                 PAGE_READWRITE);
        int equal = -1;
        if (wide != NULL && ToUpperWide(a, length, &wide[0]) && ToUpperWide(b, otherLength, &wide[1]))
            equal = wide[0].length == wide[1].length &&
                    wmemcmp(wide[0].upper, wide[1].upper, (size_t)wide[0].length) == 0;
        if (wide != NULL)
            VirtualFree(wide, 0, MEM_RELEASE);
        if (equal >= 0)
            return equal == 1;
    }
    // Upper-casing keeps an ANSI text's length, so equal lengths and a match at the
    // start mean equal texts.
    return length == otherLength && FindUpper(a, length, b, otherLength, 0) == 1;
}

// Into the process code page with its own flags: UTF-8 takes only the invalid-character
// check (which refuses unpaired surrogates), every other code page is told to give no
// look-alike and to say when it used its default character. With replace, each character
// lost stands as "?"; otherwise a loss empties the text. False, with the empty text, for
// a text that does not fit or a loss without replace; lost says whether one was replaced.
static bool Narrow(const wchar_t* wide, char* text, size_t size, bool replace, bool* lost)
{
    *lost = false;
    if (text == NULL || size == 0)
        return false;
    text[0] = '\0';
    if (wide == NULL || size > 0x7FFFFFFF)
        return false;
    int written;
    if (GetACP() == CP_UTF8)
    {
        written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, text, (int)size,
                                      NULL, NULL);
        *lost = written == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION;
        if (*lost && replace)
            written = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, (int)size, NULL, NULL);
    }
    else
    {
        BOOL usedDefault = FALSE;
        written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, text, (int)size,
                                      "?", &usedDefault);
        *lost = usedDefault != FALSE;
    }
    if (written == 0 || (*lost && !replace))
    {
        text[0] = '\0';
        return false;
    }
    return true;
}

bool kelStrings::FromWide(const wchar_t* wide, char* text, size_t size)
{
    bool lost;
    return Narrow(wide, text, size, false, &lost);
}

bool kelStrings::FromWideReplacing(const wchar_t* wide, char* text, size_t size)
{
    bool lost;
    return Narrow(wide, text, size, true, &lost) && !lost;
}

bool kelStrings::ToWide(const char* text, size_t bound, wchar_t* wide, size_t size)
{
    if (wide == NULL || size == 0)
        return false;
    wide[0] = L'\0';
    if (TextLength(text, bound) < 0 || size > 0x7FFFFFFF)
        return false;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide, (int)size) == 0)
    {
        wide[0] = L'\0';
        return false;
    }
    return true;
}

// The destination needs count + 1 characters. A count beyond the text is refused, not shortened,
// and a refusal leaves the destination untouched, which is why the callers here preset it to the
// empty text.
void kelStrings::Left(const char* text, char* destination, int count)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0 || destination == NULL || count < 0 || count > length)
        return;
    CopyText(destination, (size_t)count + 1, text);
}

// The last 2 characters of "abcdef" are copied from index 4, giving "ef". An empty text empties
// the destination whatever the count, where Left would leave it alone; other refusals change
// nothing.
void kelStrings::Right(const char* text, char* destination, int count)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length < 0 || destination == NULL)
        return;
    if (length == 0)
    {
        destination[0] = '\0';
        return;
    }
    if (count < 0 || count > length || count > KEL_TEXT_SIZE - 3)
        return;
    CopyText(destination, (size_t)count + 1, text + (length - count));
}

// Blanks and control characters only: a byte from 0x80 up is part of a letter.
static bool IsTrimmed(char c)
{
    return (unsigned char)c <= 32;
}

void kelStrings::Trim(char* text)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0)
        return;
    // The back is trimmed first, so for a text of blanks only end reaches 0, the front loop does
    // not run and the result is empty.
    int end = length;
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    int start = 0;
    while (start < end && IsTrimmed(text[start]))
        ++start;
    // The two ranges can overlap, which memmove allows and memcpy does not. The terminator is not
    // among the moved characters and is set afterwards.
    memmove(text, text + start, (size_t)(end - start));
    text[end - start] = '\0';
}

void kelStrings::AppendBackslash(kelOut<Needs_AppendBackslash_path> path)
{
    int length = TextLength(path, KEL_PATH_SIZE);
    if (length <= 0 || path[length - 1] == '\\')
        return;
    if (length + 1 >= KEL_PATH_SIZE)
        return; // the backslash and the terminator would not both fit
    path[length] = '\\';
    path[length + 1] = '\0';
}

// The separator goes with the name: C:\a\b.txt becomes C:\a, and C:\b.txt becomes C: without a
// backslash. A text that starts with http, in either case, is cut at its last slash instead.
void kelStrings::RemoveFileName(char* path)
{
    int length = TextLength(path, KEL_PATH_SIZE);
    if (length <= 0)
        return;
    char separator = '\\';
    if (length >= 4 && _strnicmp(path, "http", 4) == 0)
        separator = '/';
    int cut = 0; // no separator after the first character empties the text
    for (int i = length - 1; i >= 1; --i)
    {
        if (path[i] == separator)
        {
            cut = i;
            break;
        }
    }
    path[cut] = '\0';
    // The cut takes the closing quote of a quoted path away with the file name, so the opening
    // quote has to go too.
    if (path[0] == '"')
        memmove(path, path + 1, (size_t)cut); // the terminator moves with it
}

void kelStrings::GetFileName(const char* path, kelOut<Needs_GetFileName_result> result)
{
    if (result == NULL)
        return;
    result[0] = '\0';
    int length = TextLength(path, KEL_TEXT_SIZE);
    if (length <= 0)
        return;
    int start = 0;
    for (int i = length - 1; i >= 1; --i)
    {
        if (path[i] == '\\' || path[i] == '/')
        {
            start = i + 1;
            break;
        }
    }
    // A quoted path with no folder would otherwise cut at its own opening quote.
    if (start == 0 && path[0] == '"')
        start = 1;
    CopyText(result, KEL_PATH_SIZE, path + start);
    if (path[0] == '"')
    {
        char* quote = strchr(result, '"');
        if (quote != NULL)
            *quote = '\0';
    }
}

void kelStrings::ReplaceFirst(kelOut<Needs_ReplaceFirst_text> text, const char* find,
                              const char* replacement)
{
    int textLength = TextLength(text, KEL_TEXT_SIZE);
    int findLength = TextLength(find, KEL_TEXT_SIZE);
    int replacementLength = TextLength(replacement, KEL_TEXT_SIZE);
    if (textLength <= 0 || findLength <= 0 || replacementLength < 0)
        return;
    int position = FindNoCase(text, find);
    if (position == 0)
        return;
    if (textLength - findLength + replacementLength >= KEL_TEXT_SIZE)
        return;
    char result[KEL_TEXT_SIZE];
    int at = position - 1;
    memcpy(result, text, (size_t)at);
    memcpy(result + at, replacement, (size_t)replacementLength);
    CopyText(result + at + replacementLength, sizeof result - (size_t)(at + replacementLength),
             text + at + findLength);
    CopyText(text, KEL_TEXT_SIZE, result);
}

bool kelStrings::SystemMessageText(kelOut<Needs_SystemMessageText_text> text, unsigned long code)
{
    if (text == NULL)
        return false;
    text[0] = '\0';
    char* message = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  (LPSTR)&message, 0, NULL);
    bool found = length != 0 && message != NULL;
    if (found)
        CopyText(text, KEL_ERROR_SIZE, message);
    if (message != NULL)
        LocalFree(message);
    return found;
}

void kelStrings::ErrorCodeText(kelOut<Needs_ErrorCodeText_text> text, unsigned long code)
{
    if (text == NULL)
        return;
    if (SystemMessageText(text, code))
        KeepPrintable(text);
    else
        IntToDecimal((int)code, text);
}

void kelStrings::LastErrorText(kelOut<Needs_LastErrorText_text> text)
{
    ErrorCodeText(text, GetLastError());
}

void kelStrings::KeepPrintable(char* text)
{
    if (TextLength(text, KEL_TEXT_SIZE) <= 0)
        return;
    // The zero fill supplies the terminator, as the loop stores only the kept characters. Dropped
    // ones leave no blank behind: a tab between two words joins them.
    char kept[KEL_TEXT_SIZE] = {0};
    size_t used = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (*p >= 0x20 && *p <= 0x7E)
            kept[used++] = *p;
    }
    CopyText(text, KEL_TEXT_SIZE, kept);
}

void kelStrings::IntToDecimal(int value, kelOut<Needs_IntToDecimal_text> text)
{
    if (text == NULL)
        return;
    char scratch[KEL_SHORT_SIZE];
    FormatText(scratch, sizeof scratch, "%d", value);
    CopyText(text, KEL_SHORT_SIZE, scratch);
}

const char SupportContactText[] =
    "For help, open a request in the Kelmorra University IT Help Desk request system at "
    "https://help.kelmorra.edu or call the IT Help Desk line on (555) 010-4357.";

// The pages come zero-filled and lie off the stack, whose room is limited while the working size
// is the caller's choice. Each block must go back through FreeScratch.
static char* AllocScratch(size_t size)
{
    return (char*)VirtualAlloc(NULL, size, MEM_COMMIT, PAGE_READWRITE);
}

// MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned. Null is accepted, so
// callers can free all their blocks even when one allocation failed.
static void FreeScratch(void* scratch)
{
    if (scratch != NULL)
        VirtualFree(scratch, 0, MEM_RELEASE);
}

// Counts wchar_t units, not bytes, so callers multiply by sizeof(wchar_t) before a memcpy or
// memmove.
static int WideLength(const wchar_t* text, int bound)
{
    if (text == NULL)
        return -1;
    for (int i = 0; i < bound; ++i)
        if (text[i] == L'\0')
            return i;
    return -1;
}

// Checks neither the pointers nor the size; callers must pass valid texts and a size of at least
// 1.
static void CopyWide(wchar_t* destination, size_t size, const wchar_t* source)
{
    size_t i = 0;
    while (i + 1 < size && source[i] != L'\0')
    {
        destination[i] = source[i];
        ++i;
    }
    destination[i] = L'\0';
}

int kelStrings::FindNoCaseFrom(int start, const char* text, const char* needle)
{
    int textLength = TextLength(text, KEL_TEXT_SIZE);
    if (textLength <= 0 || start < 0 || start >= textLength)
        return 0;
    int needleLength = TextLength(needle, KEL_TEXT_SIZE);
    if (needleLength <= 0)
        return 0;
    // The rest is searched where it lies in the text: cutting it out would cap it at
    // the 4093 characters a Right takes, and miss a needle near the end of a long text.
    return FindUpper(text, textLength, needle, needleLength, start);
}

// Gives the first occurrence whose position is greater than after, so passing in the last result
// steps to the next one. For "aa" in "aaa", after 0 gives 1, after 1 gives 2 and after 2 gives 0.
// The text may fill workingSize, but the needle is held to 4095 characters.
int kelStrings::FindNoCaseAfter(int after, const char* text, const char* needle, int workingSize)
{
    if (text == NULL || workingSize <= 0)
        return 0;
    int textLength = TextLength(text, (size_t)workingSize);
    int needleLength = TextLength(needle, KEL_TEXT_SIZE);
    if (textLength <= 0 || needleLength <= 0)
        return 0;
    int result = 0;
    char* upperText = AllocScratch((size_t)workingSize);
    char* upperNeedle = AllocScratch((size_t)workingSize);
    // Both copies must be complete, since a cut needle could match where the whole one does not.
    if (upperText != NULL && upperNeedle != NULL &&
        CopyText(upperNeedle, (size_t)workingSize, needle) &&
        CopyText(upperText, (size_t)workingSize, text))
    {
        CharUpperBuffA(upperText, (DWORD)textLength);
        CharUpperBuffA(upperNeedle, (DWORD)needleLength);
        // Occurrences may overlap, so each further search starts one character on.
        const char* found = strstr(upperText, upperNeedle);
        while (found != NULL && (int)(found - upperText) + 1 <= after)
            found = strstr(found + 1, upperNeedle);
        if (found != NULL)
            result = (int)(found - upperText) + 1;
    }
    FreeScratch(upperText);
    FreeScratch(upperNeedle);
    return result;
}

int kelStrings::FindLastNoCase(const char* text, const char* needle)
{
    char upperText[KEL_TEXT_SIZE];
    char upperNeedle[KEL_TEXT_SIZE];
    int textLength, needleLength;
    if (!UpperCopies(text, needle, upperText, upperNeedle, &textLength, &needleLength))
        return 0;
    // The shortest suffix that holds the needle starts at its last occurrence.
    for (int start = textLength - needleLength; start >= 0; --start)
    {
        if (memcmp(upperText + start, upperNeedle, (size_t)needleLength) == 0)
            return start + 1;
    }
    return 0;
}

void kelStrings::Mid(const char* text, int start, int count, kelOut<Needs_Mid_output> output)
{
    if (output == NULL)
        return;
    output[0] = '\0';
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length < 0 || start < 1 || start > length + 1 || count <= 0 || count > KEL_TEXT_SIZE - 1)
        return;
    CopyText(output, KEL_TEXT_SIZE, text + (start - 1));
    if (count < length - (start - 1))
        output[count] = '\0';
}

// Serves texts beyond the 4096 characters of Right; workingSize is the size of both buffers. The
// count must be at least 3 below it. On a refusal or when no memory is available the output stays
// untouched.
void kelStrings::RightLarge(const char* text, char* output, int count, int workingSize)
{
    if (output == NULL || workingSize <= 0)
        return;
    char* scratch = AllocScratch((size_t)workingSize);
    if (scratch == NULL)
        return;
    int length = TextLength(text, (size_t)workingSize);
    if (length > 0 && count >= 0 && count <= length && count < workingSize - 2)
    {
        memcpy(scratch, text + (length - count), (size_t)count);
        scratch[count] = '\0';
        CopyText(output, (size_t)workingSize, scratch);
    }
    FreeScratch(scratch);
}

// Refuses the same input as Left. The characters pass through a scratch before the output is
// written, so the two buffers may overlap.
void kelStrings::LeftW(const wchar_t* text, wchar_t* output, int count)
{
    int length = WideLength(text, KEL_TEXT_SIZE);
    if (length <= 0 || output == NULL || count < 0 || count > length)
        return;
    wchar_t* scratch = (wchar_t*)AllocScratch(KEL_TEXT_SIZE * sizeof(wchar_t));
    if (scratch == NULL)
        return;
    memcpy(scratch, text, (size_t)count * sizeof(wchar_t));
    scratch[count] = L'\0';
    CopyWide(output, KEL_TEXT_SIZE, scratch);
    FreeScratch(scratch);
}

// Follows Right in its refusals and in emptying the output for an empty text.
void kelStrings::RightW(const wchar_t* text, wchar_t* output, int count)
{
    int length = WideLength(text, KEL_TEXT_SIZE);
    if (length < 0 || output == NULL)
        return;
    if (length == 0)
    {
        output[0] = L'\0';
        return;
    }
    if (count < 0 || count > length || count > KEL_TEXT_SIZE - 3)
        return;
    wchar_t scratch[KEL_TEXT_SIZE] = {0};
    memcpy(scratch, text + (length - count), (size_t)count * sizeof(wchar_t));
    CopyWide(output, (size_t)count + 1, scratch);
}

// As in the 8-bit trim, only code units 1 to 0x20 count as blanks.
static bool IsBlankW(wchar_t c)
{
    return c >= 0x0001 && c <= 0x0020;
}

void kelStrings::TrimW(wchar_t* text)
{
    int length = WideLength(text, KEL_TEXT_SIZE);
    if (length <= 0)
        return;
    int end = length;
    while (end > 0 && IsBlankW(text[end - 1]))
        --end;
    int start = 0;
    while (start < end && IsBlankW(text[start]))
        ++start;
    // Moved in place: a cut through RightW would refuse a rest of 4094 or 4095 units.
    memmove(text, text + start, (size_t)(end - start) * sizeof(wchar_t));
    text[end - start] = L'\0';
}

// Returns a pointer into the text instead of moving it, so the caller must keep the original
// pointer to manage the buffer. For "abc" in quotes with a carriage return and line feed behind
// it, first becomes 1, end goes from 7 to 4 and the result is abc.
char* kelStrings::TrimChar(char* text, char character)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length < 0 || character == '\0')
        return text;
    int first = 0;
    while (first < length && text[first] == character)
        ++first;
    // One line feed and then one carriage return come off first; left in place, they would hide
    // the trailing characters from the last loop.
    int end = length;
    if (end > first && text[end - 1] == '\n')
        --end;
    if (end > first && text[end - 1] == '\r')
        --end;
    while (end - 1 > first && text[end - 1] == character)
        --end;
    text[end] = '\0';
    return text + first;
}

int kelStrings::Split(const char* text, const char* separator,
                      kelOut<Needs_Split_table, char[KEL_SHORT_SIZE]> table)
{
    if (text == NULL || table == NULL)
        return 0;
    char working[KEL_SHORT_SIZE];
    CopyText(working, sizeof working, text);
    int position = FindNoCase(working, separator);
    if (position == 0)
    {
        CopyText(table[0], KEL_SHORT_SIZE, working);
        return 1;
    }
    int written = 0;
    while (position != 0 && written < KEL_SPLIT_ENTRIES - 1)
    {
        char piece[KEL_SHORT_SIZE] = "";
        Left(working, piece, position - 1);
        Trim(piece);
        CopyText(table[written++], KEL_SHORT_SIZE, piece);
        // Only the separator's first character is dropped; the rest of a longer
        // separator stays at the front of the next piece.
        char rest[KEL_SHORT_SIZE] = "";
        Right(working, rest, (int)strlen(working) - position);
        CopyText(working, sizeof working, rest);
        position = FindNoCase(working, separator);
    }
    CopyText(table[written++], KEL_SHORT_SIZE, working);
    return written;
}

int kelStrings::SplitLines(const char* text,
                           kelOut<Needs_SplitLines_table, char[KEL_SHORT_SIZE]> table)
{
    if (text == NULL || table == NULL)
        return 0;
    char working[KEL_TEXT_SIZE];
    CopyText(working, sizeof working, text);
    Trim(working);
    for (int i = 0; i < KEL_NAME_TABLE_ENTRIES; ++i)
        table[i][0] = '\0';
    int stored = 0;
    while (working[0] != '\0' && stored < KEL_NAME_TABLE_ENTRIES)
    {
        char line[KEL_TEXT_SIZE] = "";
        int position = FindNoCase(working, "\n");
        if (position == 0)
        {
            CopyText(line, sizeof line, working);
            working[0] = '\0';
        }
        else
        {
            // The line feed goes with its line, and trimming takes a carriage return too.
            Left(working, line, position);
            char rest[KEL_TEXT_SIZE] = "";
            Right(working, rest, (int)strlen(working) - position);
            Trim(rest);
            CopyText(working, sizeof working, rest);
        }
        Trim(line);
        if (line[0] != '\0')
            CopyText(table[stored++], KEL_SHORT_SIZE, line);
    }
    return stored > 0 ? stored - 1 : 0;
}

// The text with the find text's occurrence at the 0-based index replaced, when the
// result fits in the 4096-character buffer; otherwise the text stays as it was.
static void ReplaceAt(char* text, int textLength, int at, int findLength, const char* replacement)
{
    int replacementLength = kelStrings::TextLength(replacement, KEL_TEXT_SIZE);
    if (replacementLength < 0 || textLength - findLength + replacementLength >= KEL_TEXT_SIZE)
        return;
    char result[KEL_TEXT_SIZE];
    memcpy(result, text, (size_t)at);
    memcpy(result + at, replacement, (size_t)replacementLength);
    kelStrings::CopyText(result + at + replacementLength,
                         sizeof result - (size_t)(at + replacementLength), text + at + findLength);
    kelStrings::CopyText(text, KEL_TEXT_SIZE, result);
}

void kelStrings::ReplaceFrom(int start, kelOut<Needs_ReplaceFrom_text> text, const char* find,
                             const char* replacement)
{
    int textLength = TextLength(text, KEL_TEXT_SIZE);
    int findLength = TextLength(find, KEL_TEXT_SIZE);
    if (textLength <= 0 || findLength <= 0 || start < 0 || start >= textLength)
        return;
    int position = FindNoCaseFrom(start, text, find);
    if (position == 0)
        return;
    ReplaceAt(text, textLength, position - 1, findLength, replacement);
}

void kelStrings::ReplaceAfter(int after, char* text, const char* find, const char* replacement,
                              int workingSize)
{
    if (workingSize <= 0)
        return;
    size_t size = (size_t)workingSize;
    int textLength = TextLength(text, size);
    int findLength = TextLength(find, size);
    int replacementLength = TextLength(replacement, size);
    if (textLength <= 0 || findLength <= 0 || replacementLength < 0 || after >= textLength)
        return;
    int position = FindNoCaseAfter(after, text, find, workingSize);
    if (position == 0)
        return;
    // The result buffer exceeds the caller's by the replacement's length, so the joined text can
    // be built whole and measured before it is accepted. If a step fails, the caller's text stays
    // as it was.
    size_t resultSize = size + (size_t)replacementLength;
    char* before = AllocScratch(size);
    char* behind = AllocScratch(size);
    char* result = AllocScratch(resultSize);
    if (before != NULL && behind != NULL && result != NULL)
    {
        int at = position - 1;
        memcpy(before, text, (size_t)at);
        before[at] = '\0';
        CopyText(behind, size, text + at + findLength);
        result[0] = '\0';
        bool built = AppendText(result, size, before) && AppendText(result, size, replacement) &&
                     AppendText(result, resultSize, behind);
        // Only a result that fits the caller's buffer with its terminator replaces it.
        if (built && TextLength(result, size) >= 0)
            CopyText(text, size, result);
    }
    FreeScratch(before);
    FreeScratch(behind);
    FreeScratch(result);
}

// Case matters here, as the search is a plain strstr. Rescanning from the start also catches
// matches that a replacement has just formed: turning // into / makes "a///b" first "a//b" and
// then "a/b", with a count of 2.
int kelStrings::ReplaceAll(char* text, const char* find, const char* replacement, int workingSize)
{
    if (workingSize <= 0)
        return 0;
    size_t size = (size_t)workingSize;
    int textLength = TextLength(text, size);
    int findLength = TextLength(find, size);
    int replacementLength = TextLength(replacement, size);
    if (textLength < 0 || findLength < 0 || replacementLength < 0)
        return 0;
    if (strcmp(find, replacement) == 0)
        return 0;
    // An empty find text matches at the start of every round.
    if (findLength == 0)
        return 0;
    // Every round starts at the beginning, so a replacement that holds the find text
    // would be found again until the buffer ran full.
    if (strstr(replacement, find) != NULL)
        return -1;
    char* scratch = (char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (scratch == NULL)
        return -1;
    int count = 0;
    const char* found;
    while ((found = strstr(text, find)) != NULL)
    {
        int at = (int)(found - text);
        int length = (int)strlen(text);
        int newLength = length - findLength + replacementLength;
        if (newLength >= workingSize)
        {
            // The replacements of earlier rounds stay in the text although the result is -1.
            count = -1;
            break;
        }
        memcpy(scratch, text, (size_t)at);
        memcpy(scratch + at, replacement, (size_t)replacementLength);
        // The added 1 takes the terminator along, so the following strlen and strstr find the new
        // end.
        memcpy(scratch + at + replacementLength, found + findLength,
               (size_t)(length - at - findLength) + 1);
        memcpy(text, scratch, (size_t)newLength + 1);
        ++count;
    }
    HeapFree(GetProcessHeap(), 0, scratch);
    return count;
}

// Only the first characters of from and to are used, and case matters. An empty to ends the text
// at the first match.
void kelStrings::ReplaceChar(char* text, const char* from, const char* to)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0 || from == NULL || to == NULL || from[0] == '\0')
        return;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] == from[0])
        {
            text[i] = to[0];
            if (to[0] == '\0')
                break; // the text ends here
        }
    }
}

void kelStrings::RemoveChar(char* text, char character)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0 || character == '\0')
        return;
    // The text is packed in place; kept does not run ahead of i, so no character is overwritten
    // before it is read.
    int kept = 0;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] != character)
            text[kept++] = text[i];
    }
    text[kept] = '\0';
}

// Two characters, the backslash and the letter, are overwritten by two others, so the length stays
// the same and no room check is needed. The search ignores case, so \N counts too. Each round
// removes one match, which ends the loop.
void kelStrings::ExpandLineBreaks(char* text)
{
    if (TextLength(text, KEL_TEXT_SIZE) <= 0)
        return;
    char copy[KEL_TEXT_SIZE];
    CopyText(copy, sizeof copy, text);
    bool replaced = false;
    int position;
    while ((position = FindNoCase(copy, "\\n")) != 0)
    {
        copy[position - 1] = '\n';
        copy[position] = '\r';
        replaced = true;
    }
    if (replaced)
        CopyText(text, KEL_TEXT_SIZE, copy);
}

// Changes characters one for one, so the length stays: "a-b c.d" becomes "a|b_c|d". Digits and
// letters are kept, while the punctuation from the colon to the at sign becomes a bar.
void kelStrings::MakeSafeName(char* text)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    for (int i = 0; i < length; ++i)
    {
        // Read as signed, so every byte from 0x80 up lies below '0'.
        signed char c = (signed char)text[i];
        if (c == ' ')
            text[i] = '_';
        else if (c < '0' || (c >= 0x3A && c <= 0x40) || c > 'z')
            text[i] = '|';
    }
}

void kelStrings::RemoveTrailingBackslash(char* path)
{
    int length = TextLength(path, KEL_PATH_SIZE);
    if (length > 0 && path[length - 1] == '\\')
        path[length - 1] = '\0';
}

void kelStrings::MakeUncPath(kelOut<Needs_MakeUncPath_path> path)
{
    if (TextLength(path, KEL_PATH_SIZE) <= 0 || strstr(path, "\\\\") != NULL)
        return;
    char unc[KEL_PATH_SIZE] = "\\\\";
    AppendText(unc, sizeof unc, path); // a path too long for the prefix is cut
    CopyText(path, KEL_PATH_SIZE, unc);
}

// atoi reads up to the first character that is not part of the number, so "12abc" gives 12. A text
// without a number gives 0, which the caller cannot tell from a real 0. The value pointer may be
// null.
int kelStrings::ToInt(const char* text, int* value)
{
    int result = 0;
    if (value != NULL)
        *value = 0;
    if (TextLength(text, KEL_TEXT_SIZE) >= 0)
        result = atoi(text);
    if (value != NULL)
        *value = result;
    return result;
}

// Works like ToInt; long also has 32 bits on Windows, so the range is no wider.
long kelStrings::ToLong(const char* text, long* value)
{
    long result = 0;
    if (value != NULL)
        *value = 0;
    if (TextLength(text, KEL_TEXT_SIZE) >= 0)
        result = atol(text);
    if (value != NULL)
        *value = result;
    return result;
}

// "0x1F" gives 31: upper-casing turns the prefix into 0X, which is skipped, and then 1 * 16 + 15
// is added up. Reading stops at the first character that is no hex digit, so a text without digits
// gives 0.
unsigned int kelStrings::HexToInt(const char* text)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0)
        return 0;
    size_t size = (size_t)length + 1;
    unsigned char* copy = (unsigned char*)malloc(size);
    if (copy == NULL)
        return 0;
    memcpy(copy, text, size);
    unsigned int value = 0;
    if (_mbsupr_s(copy, size) == 0)
    {
        const unsigned char* p = copy;
        if (p[0] == '0' && p[1] == 'X')
            p += 2;
        for (;; ++p)
        {
            unsigned int digit;
            if (*p >= '0' && *p <= '9')
                digit = (unsigned int)(*p - '0');
            else if (*p >= 'A' && *p <= 'F')
                digit = (unsigned int)(*p - 'A' + 10);
            else
                break;
            value = value * 16 + digit; // beyond eight digits only the low 32 bits stay
        }
    }
    free(copy);
    return value;
}

int kelStrings::GetServicePackNumber(const char* text)
{
    if (TextLength(text, KEL_SHORT_SIZE) < 0)
        return 0;
    char working[KEL_SHORT_SIZE];
    CopyText(working, sizeof working, text);
    int position = FindNoCase(working, "Service Pack");
    if (position == 0)
        return 0;
    // Behind "Service Pack" and the blank after it.
    char rest[KEL_SHORT_SIZE] = "";
    // The position counts from 1, so adding 12 covers the words and the blank: for "Service Pack
    // 2" 14 - 1 - 12 leaves 1 character. With nothing behind the words the count is -1, Right
    // refuses it and the empty rest gives 0.
    Right(working, rest, (int)strlen(working) - position - 12);
    Trim(rest);
    char number[KEL_SHORT_SIZE] = "";
    int blank = FindNoCase(rest, " ");
    if (blank == 0)
        CopyText(number, sizeof number, rest); // "Service Pack 1" has nothing behind the number
    else
        Left(rest, number, blank - 1);
    Trim(number);
    return ToInt(number, NULL);
}

// The call returns only after the user has closed the box.
void kelStrings::ShowStringError()
{
    char message[KEL_TEXT_SIZE];
    FormatText(message, sizeof message, "Generic String Error.  %s", SupportContactText);
    MessageBoxA(NULL, message, "Tesk String Error", MB_ICONERROR | MB_TOPMOST);
}

void kelStrings::GetMailDate(kelOut<Needs_GetMailDate_date> date)
{
    if (date == NULL)
        return;
    SYSTEMTIME local;
    SYSTEMTIME utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    date[0] = '\0';
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = local.wDayOfWeek < 7 ? days[local.wDayOfWeek] : "";
    const char* month = local.wMonth >= 1 && local.wMonth <= 12 ? months[local.wMonth - 1] : "";
    char clock[KEL_SHORT_SIZE];
    FormatText(clock, sizeof clock, "%02i:%02i:%02i", local.wHour, local.wMinute, local.wSecond);

    // The offset is the difference of the two whole readings, rounded to the minute so
    // that a tick between them does not show; the clock hours alone would be wrong
    // whenever local time and UTC lie on different days.
    long long minutes = 0;
    FILETIME localFile;
    FILETIME utcFile;
    if (SystemTimeToFileTime(&local, &localFile) && SystemTimeToFileTime(&utc, &utcFile))
    {
        long long localTicks = ((long long)localFile.dwHighDateTime << 32) | localFile.dwLowDateTime;
        long long utcTicks = ((long long)utcFile.dwHighDateTime << 32) | utcFile.dwLowDateTime;
        const long long ticksPerMinute = 600000000LL;
        long long difference = localTicks - utcTicks;
        minutes = difference >= 0 ? (difference + ticksPerMinute / 2) / ticksPerMinute
                                  : -((-difference + ticksPerMinute / 2) / ticksPerMinute);
    }
    char sign = minutes < 0 ? '-' : '+';
    long long magnitude = minutes < 0 ? -minutes : minutes;
    char zone[KEL_SHORT_SIZE];
    FormatText(zone, sizeof zone, "%c%02i%02i", sign, (int)(magnitude / 60), (int)(magnitude % 60));

    FormatText(date, KEL_SHORT_SIZE, "%s, %02i %s %i %s %s", day, local.wDay, month, local.wYear,
               clock, zone);
}

void kelStrings::ParseUserPath(const char* arguments, kelOut<Needs_ParseUserPath_userName> userName,
                               kelOut<Needs_ParseUserPath_path> path)
{
    int length = TextLength(arguments, KEL_TEXT_SIZE);
    if (length <= 0 || userName == NULL || path == NULL)
        return;
    CopyText(userName, KEL_TEXT_SIZE, "");
    CopyText(path, KEL_TEXT_SIZE, "");
    if (FindNoCase(arguments, "/user:") != 1)
        return;
    int position = FindNoCase(arguments, "/path:");
    if (position < 7)
        return;
    Left(arguments, userName, position - 1);
    Right(arguments, path, length - position + 1);
    ReplaceFirst(userName, "/user:", "      ");
    ReplaceFirst(path, "/path:", "      ");
    Trim(userName);
    Trim(path);
}
