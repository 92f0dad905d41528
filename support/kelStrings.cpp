#include "kelStrings.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

bool kelStrings::CopyText(char* destination, size_t size, const char* source)
{
    if (destination == NULL || size == 0)
        return false;
    if (source == NULL)
    {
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
    return written >= 0 && (size_t)written < size;
}

int kelStrings::TextLength(const char* text, size_t bound)
{
    if (text == NULL)
        return -1;
    const void* end = memchr(text, '\0', bound);
    return end == NULL ? -1 : (int)((const char*)end - text);
}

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
        if (ca == '\0')
            return true;
    }
}

int kelStrings::FindNoCase(const char* text, const char* needle)
{
    int textLength = TextLength(text, KEL_TEXT_SIZE);
    int needleLength = TextLength(needle, KEL_TEXT_SIZE);
    if (textLength <= 0 || needleLength <= 0)
        return 0;
    char upperText[KEL_TEXT_SIZE];
    char upperNeedle[KEL_TEXT_SIZE];
    CopyText(upperText, sizeof upperText, text);
    CopyText(upperNeedle, sizeof upperNeedle, needle);
    CharUpperBuffA(upperText, (DWORD)textLength);
    CharUpperBuffA(upperNeedle, (DWORD)needleLength);
    const char* found = strstr(upperText, upperNeedle);
    return found == NULL ? 0 : (int)(found - upperText) + 1;
}

void kelStrings::Left(const char* text, char* destination, int count)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0 || destination == NULL || count < 0 || count > length)
        return;
    CopyText(destination, (size_t)count + 1, text);
}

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

// Blanks and control characters, and every byte from 0x80 up: the byte read as
// a signed number is 32 or less.
static bool IsTrimmed(char c)
{
    return (signed char)c <= 32;
}

void kelStrings::Trim(char* text)
{
    int length = TextLength(text, KEL_TEXT_SIZE);
    if (length <= 0)
        return;
    int end = length;
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    int start = 0;
    while (start < end && IsTrimmed(text[start]))
        ++start;
    memmove(text, text + start, (size_t)(end - start));
    text[end - start] = '\0';
}

void kelStrings::AppendBackslash(char* path)
{
    int length = TextLength(path, KEL_PATH_SIZE);
    if (length <= 0 || path[length - 1] == '\\')
        return;
    if (length + 1 >= KEL_PATH_SIZE)
        return; // the backslash and the terminator would not both fit
    path[length] = '\\';
    path[length + 1] = '\0';
}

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
    if (path[0] == '"')
        memmove(path, path + 1, (size_t)cut); // the terminator moves with it
}

void kelStrings::GetFileName(const char* path, char* result)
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

void kelStrings::ReplaceFirst(char* text, const char* find, const char* replacement)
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

void kelStrings::ErrorCodeText(char* text, unsigned long code)
{
    if (text == NULL)
        return;
    text[0] = '\0';
    char* message = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  (LPSTR)&message, 0, NULL);
    if (length == 0 || message == NULL)
    {
        IntToDecimal((int)code, text);
    }
    else
    {
        CopyText(text, KEL_ERROR_SIZE, message);
        KeepPrintable(text);
    }
    if (message != NULL)
        LocalFree(message);
}

void kelStrings::LastErrorText(char* text)
{
    ErrorCodeText(text, GetLastError());
}

void kelStrings::KeepPrintable(char* text)
{
    if (TextLength(text, KEL_TEXT_SIZE) <= 0)
        return;
    char kept[KEL_TEXT_SIZE] = {0};
    size_t used = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (*p >= 0x20 && *p <= 0x7E)
            kept[used++] = *p;
    }
    CopyText(text, KEL_TEXT_SIZE, kept);
}

void kelStrings::IntToDecimal(int value, char* text)
{
    if (text == NULL)
        return;
    char scratch[KEL_SHORT_SIZE];
    FormatText(scratch, sizeof scratch, "%d", value);
    CopyText(text, KEL_SHORT_SIZE, scratch);
}
