#ifndef KEL_VERSION_H
#define KEL_VERSION_H

#include <windows.h>

#include "kelStrings.h"

// Version strings of executables and libraries, and dotted version comparisons.
// Every operation is static and keeps no state.
class kelVersion
{
public:
    virtual ~kelVersion() {}

    // The "FileVersion" and "ProductVersion" strings of the file's version resource,
    // each normalised, into 255 characters each. Both outputs are emptied first; the
    // answer is whether either was found. A null path or one of 260 characters or more
    // gives false with the outputs untouched.
    KEL_NEEDS(GetVersionStrings, fileVersion, 255, characters);
    KEL_NEEDS(GetVersionStrings, productVersion, 255, characters);
    static bool GetVersionStrings(const char* filePath,
                                  kelOut<Needs_GetVersionStrings_fileVersion> fileVersion,
                                  kelOut<Needs_GetVersionStrings_productVersion> productVersion);
    // In place, in 255 characters: every "," becomes "." and every blank goes. A text
    // that would become empty, or one without its terminator in 255, stays as it was.
    static void NormalizeVersion(char* version);
    // Whether dotted version a ("1.2.3.4", missing numbers 0) is lower than b, the
    // first differing number deciding. False when either is null or 255 characters
    // or longer.
    static bool IsLowerVersion(const char* a, const char* b);
};

#endif
