#ifndef KEL_PLATFORM_H
#define KEL_PLATFORM_H

#include <windows.h>

#include "kelStrings.h"

// The few facts about the running Windows that the registry, file and version classes
// need themselves, and where this process takes its libraries from. It stands just
// above kelStrings and below every other class, so that none of them has to reach up
// to kelSystem for them; kelSystem's operations of the same names forward here.
// Every operation is static.
class kelPlatform
{
public:
    virtual ~kelPlatform() {}

    // Whether this 32-bit process runs under WOW64, that is on 64-bit Windows.
    static bool Is64BitWindows();
    // Enables (or disables) the named privilege in the process token, when the token
    // holds it; reports nothing, since the call that needs the privilege tells.
    static void EnablePrivilege(const char* name, bool enable);
    // The Windows folder and the system folder into 260 characters; false with the
    // empty text when Windows gives none or it does not fit.
    KEL_NEEDS(GetWindowsFolder, folder, 260, characters);
    static bool GetWindowsFolder(kelOut<Needs_GetWindowsFolder_folder> folder);
    KEL_NEEDS(GetSystemFolder, folder, 260, characters);
    static bool GetSystemFolder(kelOut<Needs_GetSystemFolder_folder> folder);

    // Libraries. Windows looks for a library that is not one of its KnownDLLs in the
    // program's own folder first, and in the current folder, where anybody who can
    // write there may have put one of that name. A program of the kit therefore
    // imports only KnownDLLs and takes every other library through LoadSystemLibrary.

    // What a program's entry calls before anything else: from now on this process
    // looks for libraries, its own loads and those of the libraries it uses alike, in
    // the system folder only (SetDefaultDllDirectories). True then. A Windows 7 without
    // KB2533623 lacks that; there the current folder leaves the search (SetDllDirectory
    // with the empty text), the libraries Windows' own load by bare name while they
    // work are loaded from the system folder at once, so that such a later load finds
    // them loaded, and the answer is false; any other library asked for by its bare
    // name is still looked for in the program's folder first there. Where the search
    // is restricted, a library of another maker is found only by its full path.
    static bool RestrictLibrarySearch();
    // The library of that file name ("msi.dll", no folder), loaded from the system
    // folder, with the libraries it imports taken from there too; it stays loaded for
    // the rest of the process. Null, with the last error set, when it cannot be had; a
    // name with a folder in it is refused (ERROR_INVALID_PARAMETER), and so is one that
    // makes a path of 260 characters or more with the system folder
    // (ERROR_FILENAME_EXCED_RANGE).
    static HMODULE LoadSystemLibrary(const char* fileName);
    // The named function of such a library; null, with ERROR_MOD_NOT_FOUND or
    // ERROR_PROC_NOT_FOUND (or the loader's own reason) as the last error, when the
    // library or the function cannot be had.
    static FARPROC GetSystemFunction(const char* library, const char* function);
    // A library of another maker (a product's own DLL) by its full path (at most 259
    // characters), with the libraries it imports taken from its own folder and the
    // system folder only (from its own folder first, then the usual order, where
    // Windows lacks KB2533623). Null, with the last error set, when it cannot be had; a
    // path that is not a full one (a drive or a share) is refused with
    // ERROR_INVALID_PARAMETER. The caller frees it with FreeLibrary.
    static HMODULE LoadLibraryByPath(const char* path);
    // Makes the operations above take the path of a Windows 7 without KB2533623, for
    // tests of that path on a Windows that has the update.
    static void UseOldLibrarySearch(bool use);

    // A function of a system library, called through the object with its own arguments
    // (WINAPI, Result from Parameters). It is looked up at its first call and kept;
    // where the library or the function cannot be had, the call answers failure, the
    // answer the function itself gives when it fails, and the last error tells why.
    template <typename Result, typename... Parameters> class SystemFunction
    {
    public:
        constexpr SystemFunction(const char* libraryName, const char* functionName,
                                 Result failureValue)
            : library(libraryName), name(functionName), failure(failureValue), found(NULL)
        {
        }
        Result operator()(Parameters... arguments)
        {
            if (!Available())
                return failure;
            typedef Result(WINAPI * Function)(Parameters...);
            // Through a pointer to a function without parameters, the one cast to another
            // function type that the compiler takes as deliberate.
            return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(found))(
                arguments...);
        }
        // Whether the function can be had, looked up as a call looks it up, and kept
        // for the calls: for a caller that must tell "cannot be had" from a failure
        // value the function may also answer itself.
        bool Available()
        {
            if (found == NULL)
                found = GetSystemFunction(library, name);
            return found != NULL;
        }

    private:
        const char* library;
        const char* name;
        Result failure;
        FARPROC found;
    };
};

#endif
