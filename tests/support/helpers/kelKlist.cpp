// Stands in for the Kerberos client's klist.exe: prints a few lines of a ticket listing,
// with the line that KELTEST_KLIST_LINE holds among them when that is set. It records
// that it ran beside itself: its command line in "klist.ran", and a copy of the batch
// file that started it (~klist.bat of the temporary folder) as "klist.bat.seen".
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void CopyBeside(const char* folder, const char* name, const char* text, DWORD size)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return;
    fwrite(text, 1, size, file);
    fclose(file);
}

int main()
{
    printf("\nTicket cache: API:krb5cc\n");
    static char line[32768];
    if (GetEnvironmentVariableA("KELTEST_KLIST_LINE", line, sizeof line) > 0)
        printf("%s\n", line);
    printf("\nValid starting     Expires            Service principal\n");
    printf("12/20/26 07:00:00  12/20/26 17:00:00  krbtgt/CORP@CORP\n");
    fflush(stdout);

    char folder[MAX_PATH] = "";
    GetModuleFileNameA(NULL, folder, sizeof folder);
    char* last = strrchr(folder, '\\');
    if (last != NULL)
        *last = '\0';
    const char* commandLine = GetCommandLineA();
    CopyBeside(folder, "klist.ran", commandLine, (DWORD)strlen(commandLine));

    char batchPath[MAX_PATH];
    DWORD length = GetTempPathA(sizeof batchPath, batchPath);
    if (length == 0 || length >= sizeof batchPath)
        return 0;
    snprintf(batchPath + length, sizeof batchPath - length, "~klist.bat");
    FILE* batch = fopen(batchPath, "rb");
    if (batch == NULL)
        return 0;
    static char content[65536];
    DWORD size = (DWORD)fread(content, 1, sizeof content, batch);
    fclose(batch);
    CopyBeside(folder, "klist.bat.seen", content, size);
    return 0;
}
