// kelinfo: what support staff ask of a computer first, printed at a command prompt: the
// system report, the installed products whose display name holds a text (in both registry
// views) with their product codes, and a file's SHA-1 digest and signature state.
// README.md beside this file describes the command line and the output.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kelFiles.h"
#include "kelModules.h"
#include "kelPlatform.h"
#include "kelReg.h"
#include "kelStrings.h"
#include "kelSystem.h"

namespace
{
enum
{
    EXIT_DONE = 0,       // everything asked for was printed
    EXIT_FILE_UNREAD = 1, // a file could not be read, so its digest is missing
    EXIT_USAGE = 2       // the command line was not understood; nothing was looked at
};

const char PRODUCTS_SWITCH[] = "/products:";
const char FILE_SWITCH[] = "/file:";

const char USAGE[] =
    "Usage: kelinfo [/products:TEXT] [/file:PATH] ...\n"
    "  Prints the system report, then for each switch in the order given:\n"
    "  /products:TEXT  the installed products whose display name contains TEXT (any\n"
    "                  letter case; an empty TEXT lists them all), in both registry views\n"
    "  /file:PATH      the file's SHA-1 digest and whether Windows trusts its signature\n"
    "  Exit code 0: done; 1: a file could not be read; 2: this text was shown.\n";

// Whether argument is the switch followed by its value (the switch in any letter case).
bool IsSwitch(const char* argument, const char* name)
{
    return kelStrings::FindNoCase(argument, name) == 1;
}

// The value after a switch; each must fit the library operation it goes to. The reason
// for a refused one goes to the standard error.
bool ValueFits(const char* argument)
{
    if (IsSwitch(argument, FILE_SWITCH))
    {
        // The digest reader takes paths of up to 259 characters.
        if (strlen(argument) - (sizeof FILE_SWITCH - 1) < KEL_PATH_SIZE)
            return true;
        fprintf(stderr, "kelinfo: the path holds more than %d characters.\n", KEL_PATH_SIZE - 1);
        return false;
    }
    if (IsSwitch(argument, PRODUCTS_SWITCH))
        return true;
    fprintf(stderr, "kelinfo: not understood: %s\n", argument);
    return false;
}

// One walk of the Uninstall key: the view it walks and how many products it showed.
struct ProductWalk
{
    const char* view;
    int shown;
};

// Called by the Uninstall walk for every entry that has a display name, with the walk's
// ProductWalk; never ends the walk, so that every match is shown and not only the first.
bool ShowMatch(const char* entryPath, const char* displayName, const char* text, bool, bool,
               void* context)
{
    ProductWalk* walk = static_cast<ProductWalk*>(context);
    if (text[0] != '\0' && !kelReg::DisplayNameMatches(displayName, text, false))
        return false;
    const char* separator = strrchr(entryPath, '\\');
    const char* entryName = separator == NULL ? entryPath : separator + 1;
    printf("Product: %s\n", displayName);
    printf("  Registry view: %s\n", walk->view);
    // For a Windows Installer product the entry's name is its product code.
    if (kelModules::IsProductInstalled(entryName))
    {
        ProductInfo info = kelModules::GetProductInfo(entryName);
        printf("  Product code: %s\n", entryName);
        printf("  Version: %s\n", info.VersionString);
    }
    else
    {
        printf("  Uninstall entry: %s (not a Windows Installer product)\n", entryName);
    }
    ++walk->shown;
    return false;
}

void ShowProducts(const char* text)
{
    printf("\nInstalled products whose display name contains \"%s\":\n", text);
    char unused[KEL_TEXT_SIZE];
    // The default view is the process's own: the 32-bit one for a 32-bit kelinfo (also
    // on 64-bit Windows), the 64-bit one for a 64-bit kelinfo, which sees only that view.
    bool process64 = sizeof(void*) == 8;
    ProductWalk walk = {process64 ? "64-bit" : "32-bit", 0};
    kelReg::FindUninstallEntry(text, unused, false, false, ShowMatch, &walk);
    // On 32-bit Windows the one view is the 32-bit one: a second walk would show it again.
    if (!process64 && kelSystem::Is64BitWindows())
    {
        ProductWalk walk64 = {"64-bit", 0};
        kelReg::FindUninstallEntry(text, unused, false, true, ShowMatch, &walk64);
        walk.shown += walk64.shown;
    }
    if (walk.shown == 1)
        printf("1 product found.\n");
    else
        printf("%d products found.\n", walk.shown);
}

// False when the file could not be read.
bool ShowFile(const char* path)
{
    printf("\nFile: %s\n", path);
    char digest[KEL_TEXT_SIZE];
    char errorText[KEL_ERROR_SIZE];
    // HashFile writes the digits to the standard output itself, behind this label.
    fputs("  SHA-1: ", stdout);
    bool hashed = kelFiles::HashFile(path, digest, errorText);
    if (hashed)
    {
        fputs("\n", stdout);
    }
    else
    {
        // The failure text comes in lines; here it stands on the digest's line.
        kelStrings::ReplaceChar(errorText, "\n", " ");
        kelStrings::Trim(errorText);
        printf("not computed (%s)\n", errorText);
    }

    // The signature check reads its path as UTF-8; the command line came in the ANSI
    // code page.
    WCHAR widePath[KEL_PATH_SIZE];
    char utf8Path[3 * KEL_PATH_SIZE];
    bool trusted = MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, KEL_PATH_SIZE) != 0 &&
                   WideCharToMultiByte(CP_UTF8, 0, widePath, -1, utf8Path, sizeof utf8Path,
                                       NULL, NULL) != 0 &&
                   kelFiles::IsSignatureTrusted(utf8Path);
    printf("  Signature: %s\n", trusted ? "trusted" : "not trusted");
    return hashed;
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything can load a library: none may come from the folder kelinfo was
    // started in, which on a support share anybody may write to.
    kelPlatform::RestrictLibrarySearch();
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "/?") == 0)
        {
            fputs(USAGE, stdout);
            return EXIT_DONE;
        }
        if (!ValueFits(argv[i]))
        {
            fputs(USAGE, stderr);
            return EXIT_USAGE;
        }
    }

    char report[KEL_TEXT_SIZE];
    kelSystem::GetSystemReport(report);
    fputs(report, stdout);

    int result = EXIT_DONE;
    for (int i = 1; i < argc; ++i)
    {
        if (IsSwitch(argv[i], PRODUCTS_SWITCH))
            ShowProducts(argv[i] + sizeof PRODUCTS_SWITCH - 1);
        else if (!ShowFile(argv[i] + sizeof FILE_SWITCH - 1))
            result = EXIT_FILE_UNREAD;
    }
    return result;
}
