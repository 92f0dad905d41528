// BulkLibrary OPERATION ARGUMENTS...: one call of a bulk operation of the library, timed
// as BulkFloor times its floor, with the same arguments:
//   hash PATH                  kelFiles::HashFile
//   delete-folder FOLDER       kelFiles::DeleteFolder
//   copy-folder SOURCE TARGET  kelFiles::CopyFolderFiles, every file
//   find-product               kelReg::FindProductCode for a name no entry has
//   delete-tree KEY            kelReg::DeleteKey of the whole tree under HKEY_CURRENT_USER
#include "benchClock.h"

#include "kelFiles.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <stdio.h>
#include <string.h>

namespace
{
int Hash(const char* path)
{
    LoadCryptoProvider();
    char digest[KEL_TEXT_SIZE];
    char error[KEL_ERROR_SIZE];
    double start = BenchNow();
    bool hashed = kelFiles::HashFile(path, digest, error);
    double took = BenchNow() - start;
    if (!hashed)
    {
        fprintf(stderr, "%s", error);
        return 1;
    }
    ReportTime(took, digest);
    return 0;
}

int DeleteFolder(const char* folder)
{
    char report[KEL_TEXT_SIZE];
    bool restart = false;
    double start = BenchNow();
    bool removed = kelFiles::DeleteFolder(folder, report, &restart);
    double took = BenchNow() - start;
    if (!removed)
        return 1;
    ReportTime(took, "removed");
    return 0;
}

int CopyFolder(const char* source, const char* target)
{
    double start = BenchNow();
    kelFiles::CopyFolderFiles(source, target, false);
    ReportTime(BenchNow() - start, "copied");
    return 0;
}

int FindProduct()
{
    char result[KEL_TEXT_SIZE];
    double start = BenchNow();
    kelReg::FindProductCode(BENCH_ABSENT_PRODUCT, result, false, false);
    ReportTime(BenchNow() - start, result[0] == '\0' ? "none" : result);
    return 0;
}

int DeleteTree(const char* keyPath)
{
    double start = BenchNow();
    bool deleted = kelReg::DeleteKey(HKEY_CURRENT_USER, keyPath, true);
    double took = BenchNow() - start;
    if (!deleted || kelReg::KeyExists(HKEY_CURRENT_USER, keyPath))
        return 1;
    ReportTime(took, "deleted");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const char* operation = argc > 1 ? argv[1] : "";
    if (strcmp(operation, "hash") == 0 && argc == 3)
        return Hash(argv[2]);
    if (strcmp(operation, "delete-folder") == 0 && argc == 3)
        return DeleteFolder(argv[2]);
    if (strcmp(operation, "copy-folder") == 0 && argc == 4)
        return CopyFolder(argv[2], argv[3]);
    if (strcmp(operation, "find-product") == 0 && argc == 2)
        return FindProduct();
    if (strcmp(operation, "delete-tree") == 0 && argc == 3)
        return DeleteTree(argv[2]);
    fprintf(stderr, "BulkLibrary: unknown operation or arguments\n");
    return 2;
}
