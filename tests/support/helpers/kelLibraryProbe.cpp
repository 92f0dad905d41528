// Restricts its library search as the kit's programs do, then reports what the library
// classes answer that take Windows libraries by name, so that a test can start it
// beside planted libraries and compare:
//   kelLibraryProbe SEARCH REPORT SIGNED PRODUCT [NAME...]
// SEARCH "old" takes the path of a Windows 7 without KB2533623, "new" this Windows' own.
// Each NAME ("cabinet.dll") is then loaded by its bare name, as Windows' own libraries
// load theirs while they work. REPORT receives "restricted=R loaded=N" and one line
// for each answer; SIGNED is a signed program, PRODUCT an installed product's code.
#include "kelFiles.h"
#include "kelModules.h"
#include "kelPlatform.h"
#include "kelSystem.h"
#include "kelVersion.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    kelPlatform::UseOldLibrarySearch(strcmp(argv[1], "old") == 0);
    bool restricted = kelPlatform::RestrictLibrarySearch();
    int loaded = 0;
    for (int i = 5; i < argc; ++i)
        if (LoadLibraryA(argv[i]) != NULL)
            ++loaded;

    char kernel[KEL_PATH_SIZE] = "";
    kelPlatform::GetSystemFolder(kernel);
    kelStrings::AppendText(kernel, sizeof kernel, "\\kernel32.dll");
    char fileVersion[KEL_SHORT_SIZE] = "", productVersion[KEL_SHORT_SIZE] = "";
    bool versions = kelVersion::GetVersionStrings(kernel, fileVersion, productVersion);
    char versionText[KEL_SHORT_SIZE] = "";
    struct _stat64 status;
    int versionKind = kelFiles::GetFileVersionText(kernel, versionText, &status);
    char user[KEL_SHORT_SIZE] = "", join[KEL_SHORT_SIZE] = "", mac[KEL_SHORT_SIZE] = "";
    bool userFound = kelSystem::GetLoggedOnUser(user);
    kelSystem::GetJoinName(join);
    kelSystem::GetMacAddress(mac);

    FILE* report = fopen(argv[2], "w");
    if (report == NULL)
        return 3;
    fprintf(report, "restricted=%d loaded=%d\n", restricted ? 1 : 0, loaded);
    fprintf(report, "version strings %d %s %s\n", versions ? 1 : 0, fileVersion, productVersion);
    fprintf(report, "version text %d %s\n", versionKind, versionText);
    fprintf(report, "signature %d\n", kelFiles::IsSignatureTrusted(argv[3]) ? 1 : 0);
    fprintf(report, "user %d %s\n", userFound ? 1 : 0, user);
    fprintf(report, "domain %d %s\n", kelSystem::IsDomainMember() ? 1 : 0, join);
    fprintf(report, "mac %s\n", mac);
    fprintf(report, "product %d %s\n", kelModules::IsProductInstalled(argv[4]) ? 1 : 0,
            kelModules::GetProductInfo(argv[4]).InstalledProductName);
    fclose(report);
    return 0;
}
