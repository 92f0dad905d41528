// Runs one Kerberos lookup in a process of its own:
//   kelKerberosWorker RESULT [user|restricted-user]
// writes the answer ("true" or "false"), a line feed and the principal (or, with "user",
// the user name) into the file RESULT. With "restricted-user" it first restricts its
// library search as the kit's programs do. The lookup reads the client's folder from the
// registry and its temporary folder, like the fixture klist.exe, from the environment
// this program was given.
#include "kelPlatform.h"
#include "kelStrings.h"
#include "kelSystem.h"

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc != 2 && __argc != 3)
        return 2;
    const char* lookup = __argc == 3 ? __argv[2] : "principal";
    char found[KEL_SHORT_SIZE] = "";
    bool answer;
    if (strcmp(lookup, "principal") == 0)
        answer = kelSystem::GetKerberosPrincipal(found);
    else if (strcmp(lookup, "user") == 0)
        answer = kelSystem::GetKerberosUser(found);
    else if (strcmp(lookup, "restricted-user") == 0)
    {
        kelPlatform::RestrictLibrarySearch();
        answer = kelSystem::GetKerberosUser(found);
    }
    else
        return 2;
    FILE* result = fopen(__argv[1], "wb");
    if (result == NULL)
        return 3;
    fprintf(result, "%s\n%s", answer ? "true" : "false", found);
    fclose(result);
    return 0;
}
