#include "kelVersion.h"

#include "kelLibraries.h"
#include "kelStrings.h"

#include <string.h>

namespace
{
enum { VERSION_SIZE = KEL_SHORT_SIZE, VERSION_NUMBERS = 4 };

// How much of the block's size bytes lie from at on: a damaged resource may claim a
// value or table longer than the block holds.
UINT RoomInBlock(const void* block, DWORD size, const void* at)
{
    const char* start = (const char*)block;
    const char* place = (const char*)at;
    return place >= start && place < start + size ? (UINT)(start + size - place) : 0;
}

// A string value of the block into the output, at most length characters of it (the
// length VerQueryValueA reports), so a value without its terminator is not read past.
bool QueryString(const void* block, DWORD size, const char* subBlock, char* output)
{
    void* value = NULL;
    UINT length = 0;
    if (!kelLibraries::verQueryValue(block, subBlock, &value, &length) || value == NULL ||
        length == 0)
        return false;
    UINT room = RoomInBlock(block, size, value);
    if (length > room)
        length = room;
    const char* source = (const char*)value;
    UINT i = 0;
    for (; i < length && i < VERSION_SIZE - 1 && source[i] != '\0'; ++i)
        output[i] = source[i];
    output[i] = '\0';
    return true;
}

// The first translation whose string table holds the value gives it.
void QueryTranslations(const void* block, DWORD size, const WORD* translations, UINT count,
                       const char* valueName, char* output)
{
    for (UINT i = 0; i < count; ++i)
    {
        char subBlock[KEL_TEXT_SIZE];
        if (!kelStrings::FormatText(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\%s",
                                    translations[2 * i], translations[2 * i + 1], valueName))
            continue;
        if (QueryString(block, size, subBlock, output))
            return;
    }
}

// The leading decimal digits of text, after any blanks, as a number (0 when there are
// none); a number too large for 32 bits stays at the largest.
unsigned long LeadingNumber(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    unsigned long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        unsigned long digit = (unsigned long)(*text - '0');
        value = value > (0xFFFFFFFFUL - digit) / 10 ? 0xFFFFFFFFUL : value * 10 + digit;
    }
    return value;
}

// Up to four numbers of a dotted text; what follows a fourth "." is ignored.
bool SplitVersion(const char* text, unsigned long numbers[VERSION_NUMBERS])
{
    if (kelStrings::TextLength(text, VERSION_SIZE) < 0)
        return false;
    for (int i = 0; i < VERSION_NUMBERS; ++i)
        numbers[i] = 0;
    const char* part = text;
    for (int i = 0; i < VERSION_NUMBERS && part != NULL; ++i)
    {
        numbers[i] = LeadingNumber(part);
        part = strchr(part, '.');
        if (part != NULL)
            ++part;
    }
    return true;
}
} // namespace

bool kelVersion::GetVersionStrings(const char* filePath,
                                   kelOut<Needs_GetVersionStrings_fileVersion> fileVersion,
                                   kelOut<Needs_GetVersionStrings_productVersion> productVersion)
{
    if (kelStrings::TextLength(filePath, KEL_PATH_SIZE) < 0 || fileVersion == NULL ||
        productVersion == NULL)
        return false;
    fileVersion[0] = '\0';
    productVersion[0] = '\0';

    DWORD handle = 0;
    DWORD size = kelLibraries::getFileVersionInfoSize(filePath, &handle);
    if (size == 0)
        return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == NULL)
        return false;
    void* block = GlobalLock(memory);
    if (block != NULL && kelLibraries::getFileVersionInfo(filePath, handle, size, block))
    {
        void* table = NULL;
        UINT tableLength = 0;
        if (kelLibraries::verQueryValue(block, "\\VarFileInfo\\Translation", &table,
                                        &tableLength) &&
            table != NULL)
        {
            const WORD* translations = (const WORD*)table;
            UINT room = RoomInBlock(block, size, table);
            UINT count = (tableLength < room ? tableLength : room) / 4;
            QueryTranslations(block, size, translations, count, "ProductVersion",
                              productVersion);
            QueryTranslations(block, size, translations, count, "FileVersion", fileVersion);
        }
        else
        {
            // Without a table, the user's own language in Unicode is the one guess.
            char subBlock[256];
            if (kelStrings::FormatText(subBlock, sizeof subBlock,
                                       "\\StringFileInfo\\%04X04B0\\FileVersion",
                                       (unsigned)GetUserDefaultLangID()))
                QueryString(block, size, subBlock, fileVersion);
        }
    }
    if (block != NULL)
        GlobalUnlock(memory);
    GlobalFree(memory);

    bool found = fileVersion[0] != '\0' || productVersion[0] != '\0';
    if (found)
    {
        NormalizeVersion(fileVersion);
        NormalizeVersion(productVersion);
    }
    return found;
}

void kelVersion::NormalizeVersion(char* version)
{
    int length = kelStrings::TextLength(version, VERSION_SIZE);
    if (length <= 0)
        return;
    char normal[VERSION_SIZE] = {0};
    int out = 0;
    for (int i = 0; i < length; ++i)
    {
        if (version[i] == ',')
            normal[out++] = '.';
        else if (version[i] != ' ')
            normal[out++] = version[i];
    }
    if (out > 0)
        kelStrings::CopyText(version, VERSION_SIZE, normal);
}

bool kelVersion::IsLowerVersion(const char* a, const char* b)
{
    unsigned long numbersA[VERSION_NUMBERS];
    unsigned long numbersB[VERSION_NUMBERS];
    if (!SplitVersion(a, numbersA) || !SplitVersion(b, numbersB))
        return false;
    // The first differing number decides: 2.0 is not lower than 1.5.
    for (int i = 0; i < VERSION_NUMBERS; ++i)
    {
        if (numbersA[i] != numbersB[i])
            return numbersA[i] < numbersB[i];
    }
    return false;
}
