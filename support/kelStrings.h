#ifndef KEL_STRINGS_H
#define KEL_STRINGS_H

#include <stddef.h>

#include <type_traits>

// Sizes of the fixed text buffers used throughout the library, terminator included.
enum
{
    KEL_PATH_SIZE = 260,   // paths and names (MAX_PATH)
    KEL_TEXT_SIZE = 4096,  // registry values, product codes, message and log lines
    KEL_ERROR_SIZE = 2048, // failure texts
    KEL_SHORT_SIZE = 255,  // short fields
    KEL_NAME_TABLE_ENTRIES = 500, // entries of a name table, each KEL_SHORT_SIZE
    KEL_SPLIT_ENTRIES = 255,      // most entries one split can produce
    KEL_PATH_TABLE_ENTRIES = 255  // entries of a path table, each KEL_PATH_SIZE
};

// A caller's buffer that an operation writes into and whose size it states. The operation
// declares, beside itself, what it needs: KEL_NEEDS(Operation, parameter, size, unit)
// names Needs_Operation_parameter, and the parameter is a kelOut of it (of Element, char
// unless said). An array whose size the compiler sees and that is smaller stops the
// build, with "Operation: parameter needs size unit"; an array of that size or larger, a
// plain pointer (whose size the compiler cannot see) and a null pointer pass as they
// always did, and the operation sees a plain pointer. Every form of argument has a
// constructor template of its own, so that no plain-pointer overload wins over the
// array's check.
#define KEL_NEEDS(Operation, Parameter, Size, Unit)                                         \
    struct Needs_##Operation##_##Parameter                                                  \
    {                                                                                       \
        template <size_t Given> static void Check()                                         \
        {                                                                                   \
            static_assert(Given >= (Size), #Operation ": " #Parameter " needs " #Size " " #Unit); \
        }                                                                                   \
    }

template <typename Need, typename Element = char> class kelOut
{
public:
    template <size_t Given> kelOut(Element (&array)[Given]) : data(array)
    {
        Need::template Check<Given>();
    }
    template <typename Pointer,
              typename = typename std::enable_if<
                  std::is_pointer<typename std::remove_reference<Pointer>::type>::value>::type>
    kelOut(Pointer&& pointer) : data(pointer)
    {
    }
    kelOut(decltype(nullptr)) : data(NULL) {}
    // Handed on by one operation to another: the first one's caller was checked.
    template <typename OtherNeed> kelOut(const kelOut<OtherNeed, Element>& other) : data(other) {}
    operator Element*() const { return data; }

private:
    Element* data;
};

// How a user reaches the help desk; every error box of the programs ends with it.
extern const char SupportContactText[];

// Text handling on zero-terminated 8-bit strings in the process code page (GetACP):
// UTF-8 in a program whose manifest sets the UTF-8 code page, the ANSI code page
// otherwise. Every operation is static and works on caller-owned buffers.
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
    // Whole-text comparison with letter case ignored as Windows maps it (through
    // UTF-16), for texts under 4096 characters; false when either is null or empty.
    static bool EqualNoCase(const char* a, const char* b);

    // The one crossing between UTF-16 and the library's texts. FromWide writes at most
    // size bytes and is false, with the empty text, when the text does not fit or holds
    // a character the process code page cannot hold exactly: nothing is ever given a
    // look-alike ("best fit"). FromWideReplacing gives such a character as "?" and is
    // false then too; its text is for a log line, never for a search or a name.
    static bool FromWide(const wchar_t* wide, char* text, size_t size);
    static bool FromWideReplacing(const wchar_t* wide, char* text, size_t size);
    // A text whose terminator lies within bound bytes into at most size wide characters;
    // false, with the empty text, for a null, over-long or ill-formed text.
    static bool ToWide(const char* text, size_t bound, wchar_t* wide, size_t size);

    static int FindNoCase(const char* text, const char* needle);
    static void Left(const char* text, char* destination, int count);
    static void Right(const char* text, char* destination, int count);
    static void Trim(char* text);
    KEL_NEEDS(AppendBackslash, path, 260, characters);
    static void AppendBackslash(kelOut<Needs_AppendBackslash_path> path);
    static void RemoveFileName(char* path);
    KEL_NEEDS(GetFileName, result, 260, characters);
    static void GetFileName(const char* path, kelOut<Needs_GetFileName_result> result);
    KEL_NEEDS(ReplaceFirst, text, 4096, characters);
    static void ReplaceFirst(kelOut<Needs_ReplaceFirst_text> text, const char* find,
                             const char* replacement);

    KEL_NEEDS(LastErrorText, text, 2048, characters);
    static void LastErrorText(kelOut<Needs_LastErrorText_text> text);
    KEL_NEEDS(ErrorCodeText, text, 2048, characters);
    static void ErrorCodeText(kelOut<Needs_ErrorCodeText_text> text, unsigned long code);
    // Windows' message for code as it comes, line break included, into 2048 characters;
    // false (and the empty text) when Windows has none.
    KEL_NEEDS(SystemMessageText, text, 2048, characters);
    static bool SystemMessageText(kelOut<Needs_SystemMessageText_text> text, unsigned long code);
    static void KeepPrintable(char* text);
    KEL_NEEDS(IntToDecimal, text, 255, characters);
    static void IntToDecimal(int value, kelOut<Needs_IntToDecimal_text> text);

    // Searches, cuts, trims and splits. Positions returned are 1-based, 0 is "not found".
    static int FindNoCaseFrom(int start, const char* text, const char* needle);
    static int FindNoCaseAfter(int after, const char* text, const char* needle, int workingSize);
    static int FindLastNoCase(const char* text, const char* needle);
    KEL_NEEDS(Mid, output, 4096, characters);
    static void Mid(const char* text, int start, int count, kelOut<Needs_Mid_output> output);
    static void RightLarge(const char* text, char* output, int count, int workingSize);
    static void LeftW(const wchar_t* text, wchar_t* output, int count);
    static void RightW(const wchar_t* text, wchar_t* output, int count);
    static void TrimW(wchar_t* text);
    static char* TrimChar(char* text, char character);
    // The table holds up to KEL_SPLIT_ENTRIES entries.
    KEL_NEEDS(Split, table, 255, entries);
    static int Split(const char* text, const char* separator,
                     kelOut<Needs_Split_table, char[KEL_SHORT_SIZE]> table);
    // The table holds KEL_NAME_TABLE_ENTRIES entries; all are emptied first, unless the
    // text or the table is null: then the answer is 0 and the table stays untouched.
    KEL_NEEDS(SplitLines, table, 500, entries);
    static int SplitLines(const char* text,
                          kelOut<Needs_SplitLines_table, char[KEL_SHORT_SIZE]> table);

    // Replacements, path texts and numbers.
    KEL_NEEDS(ReplaceFrom, text, 4096, characters);
    static void ReplaceFrom(int start, kelOut<Needs_ReplaceFrom_text> text, const char* find,
                            const char* replacement);
    static void ReplaceAfter(int after, char* text, const char* find, const char* replacement,
                             int workingSize);
    static int ReplaceAll(char* text, const char* find, const char* replacement, int workingSize);
    static void ReplaceChar(char* text, const char* from, const char* to);
    static void RemoveChar(char* text, char character);
    static void ExpandLineBreaks(char* text);
    static void MakeSafeName(char* text);
    static void RemoveTrailingBackslash(char* path);
    KEL_NEEDS(MakeUncPath, path, 260, characters);
    static void MakeUncPath(kelOut<Needs_MakeUncPath_path> path);
    static int ToInt(const char* text, int* value);
    static long ToLong(const char* text, long* value);
    static unsigned int HexToInt(const char* text);
    static int GetServicePackNumber(const char* text);
    static void ShowStringError();

    // Mail-header date of now in local time ("Thu, 10 May 2018 09:03:04 -0700"), into
    // KEL_SHORT_SIZE characters.
    KEL_NEEDS(GetMailDate, date, 255, characters);
    static void GetMailDate(kelOut<Needs_GetMailDate_date> date);
    // "/user: name /path: path" into two texts of KEL_TEXT_SIZE characters.
    KEL_NEEDS(ParseUserPath, userName, 4096, characters);
    KEL_NEEDS(ParseUserPath, path, 4096, characters);
    static void ParseUserPath(const char* arguments, kelOut<Needs_ParseUserPath_userName> userName,
                              kelOut<Needs_ParseUserPath_path> path);
};

#endif
