// Runs one Kerberos principal lookup, for the test of two lookups at once:
//   kelKerberosWorker RESULT
// writes the answer ("true" or "false"), a line feed and the principal into the file
// RESULT. The lookup reads the client's folder from the registry and its temporary
// folder, like the fixture klist.exe, from the environment this program was given.
#include "kelStrings.h"
#include "kelSystem.h"

#include <stdio.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc != 2)
        return 2;
    char principal[KEL_SHORT_SIZE] = "";
    bool answer = kelSystem::GetKerberosPrincipal(principal);
    FILE* result = fopen(__argv[1], "wb");
    if (result == NULL)
        return 3;
    fprintf(result, "%s\n%s", answer ? "true" : "false", principal);
    fclose(result);
    return 0;
}
