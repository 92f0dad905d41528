// Stands in for the Kerberos client's klist.exe: prints a few lines of a ticket listing,
// with the line that KELTEST_KLIST_LINE holds among them when that is set. It records
// beside itself what it saw: its command line in "klist.ran"; the name of the file its
// output goes to in "klist.out.name"; and the batch file of the same name with ".bat"
// in the temporary folder (the one that started it) as "klist.bat.path" and, copied,
// "klist.bat.seen".
//   KELTEST_KLIST_TAMPER set: it then tries, as another program could, to open that
//     batch file for writing, delete it and rename it, and to delete and rename the
//     output file, and writes what each try gave into "klist.tamper", one line each.
//   KELTEST_KLIST_SIGNAL / KELTEST_KLIST_AWAIT: names of events; once its lines are
//     written it sets the first and waits (at most 20 s) for the second, so that two
//     lookups run klist at the same time.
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

static void TextBeside(const char* folder, const char* name, const char* text)
{
    CopyBeside(folder, name, text, (DWORD)strlen(text));
}

// The file name (without folder) of what standard output writes into, or "".
static void OutputFileName(char* name, size_t size)
{
    name[0] = '\0';
    union
    {
        FILE_NAME_INFO info;
        BYTE bytes[sizeof(FILE_NAME_INFO) + 2 * MAX_PATH * sizeof(WCHAR)];
    } found;
    ZeroMemory(&found, sizeof found);
    if (!GetFileInformationByHandleEx(GetStdHandle(STD_OUTPUT_HANDLE), FileNameInfo, &found,
                                      sizeof found - sizeof(WCHAR)))
        return;
    WCHAR* full = found.info.FileName;
    full[found.info.FileNameLength / sizeof(WCHAR)] = L'\0';
    WCHAR* last = wcsrchr(full, L'\\');
    WideCharToMultiByte(CP_ACP, 0, last != NULL ? last + 1 : full, -1, name, (int)size, NULL,
                        NULL);
}

static const char* Outcome(BOOL done) { return done ? "done" : "refused"; }

static void Tamper(const char* folder, const char* batch, const char* output)
{
    char moved[MAX_PATH];
    char report[1024];
    HANDLE writer = CreateFileA(batch, GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, 0, NULL);
    BOOL opened = writer != INVALID_HANDLE_VALUE;
    if (opened)
        CloseHandle(writer);
    snprintf(moved, sizeof moved, "%s.moved", batch);
    BOOL batchRenamed = MoveFileA(batch, moved);
    if (batchRenamed)
        MoveFileA(moved, batch);
    BOOL batchDeleted = DeleteFileA(batch);
    snprintf(moved, sizeof moved, "%s.moved", output);
    BOOL outputRenamed = MoveFileA(output, moved);
    if (outputRenamed)
        MoveFileA(moved, output);
    BOOL outputDeleted = DeleteFileA(output);
    snprintf(report, sizeof report,
             "batch write: %s\nbatch rename: %s\nbatch delete: %s\noutput rename: %s\n"
             "output delete: %s\n",
             Outcome(opened), Outcome(batchRenamed), Outcome(batchDeleted),
             Outcome(outputRenamed), Outcome(outputDeleted));
    TextBeside(folder, "klist.tamper", report);
}

static void MeetTheOther()
{
    char signal[MAX_PATH];
    char await[MAX_PATH];
    if (GetEnvironmentVariableA("KELTEST_KLIST_SIGNAL", signal, sizeof signal) == 0 ||
        GetEnvironmentVariableA("KELTEST_KLIST_AWAIT", await, sizeof await) == 0)
        return;
    HANDLE mine = OpenEventA(EVENT_MODIFY_STATE, FALSE, signal);
    HANDLE other = OpenEventA(SYNCHRONIZE, FALSE, await);
    if (mine != NULL)
        SetEvent(mine);
    if (other != NULL)
        WaitForSingleObject(other, 20000);
    if (mine != NULL)
        CloseHandle(mine);
    if (other != NULL)
        CloseHandle(other);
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
    TextBeside(folder, "klist.ran", GetCommandLineA());

    char outputName[MAX_PATH];
    OutputFileName(outputName, sizeof outputName);
    TextBeside(folder, "klist.out.name", outputName);
    size_t nameLength = strlen(outputName);
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (nameLength > 4 && _stricmp(outputName + nameLength - 4, ".txt") == 0 && length > 0 &&
        length + nameLength < sizeof temp)
    {
        char output[MAX_PATH];
        char batchPath[MAX_PATH];
        snprintf(output, sizeof output, "%s%s", temp, outputName);
        snprintf(batchPath, sizeof batchPath, "%s%.*s.bat", temp, (int)(nameLength - 4),
                 outputName);
        TextBeside(folder, "klist.bat.path", batchPath);
        FILE* batch = fopen(batchPath, "rb");
        if (batch != NULL)
        {
            static char content[65536];
            DWORD size = (DWORD)fread(content, 1, sizeof content, batch);
            fclose(batch);
            CopyBeside(folder, "klist.bat.seen", content, size);
        }
        if (GetEnvironmentVariableA("KELTEST_KLIST_TAMPER", line, sizeof line) > 0)
            Tamper(folder, batchPath, output);
    }
    MeetTheOther();
    return 0;
}
