#ifndef KEL_STRINGS_H
#define KEL_STRINGS_H

#include <stddef.h>

// Sizes of the fixed text buffers used throughout the library, terminator included.
enum
{
    KEL_PATH_SIZE = 260,   // paths and names (MAX_PATH)
    KEL_TEXT_SIZE = 4096,  // registry values, product codes, message and log lines
    KEL_ERROR_SIZE = 2048, // failure texts
    KEL_SHORT_SIZE = 255   // short fields
};

// Text handling on zero-terminated 8-bit strings in the ANSI code page.
// Every operation is static and works on caller-owned buffers.
class kelStrings
{
public:
    virtual ~kelStrings() {}

    // The one bounded copy, append and format of the library. Each writes at most
    // size bytes, always terminates when size > 0, and returns false when the text
    // was cut (or the source was null, which gives the empty text).
    static bool CopyText(char* destination, size_t size, const char* source);
    static bool AppendText(char* destination, size_t size, const char* source);
    static bool FormatText(char* destination, size_t size, const char* format, ...)
        __attribute__((format(gnu_printf, 3, 4)));
    // Length of text when its terminator lies within its first bound bytes, else -1
    // (also for a null text).
    static int TextLength(const char* text, size_t bound);
    // Whole-text comparison that ignores the case of A-Z only.
    static bool EqualNoCaseAscii(const char* a, const char* b);

    static int FindNoCase(const char* text, const char* needle);
    static void Left(const char* text, char* destination, int count);
    static void Right(const char* text, char* destination, int count);
    static void Trim(char* text);
    static void AppendBackslash(char* path);
    static void RemoveFileName(char* path);
    static void GetFileName(const char* path, char* result);
    static void ReplaceFirst(char* text, const char* find, const char* replacement);

    static void LastErrorText(char* text);
    static void ErrorCodeText(char* text, unsigned long code);
    static void KeepPrintable(char* text);
    static void IntToDecimal(int value, char* text);
};

#endif
