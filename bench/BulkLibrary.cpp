// BulkLibrary OPERATION ARGUMENTS...: one call of a bulk operation of the library, timed
// as BulkFloor times its floor, with the same arguments:
//   hash PATH                  kelFiles::HashFile
//   hash-sha256 PATH           kelFiles::HashFileSha256
//   delete-folder FOLDER       kelFiles::DeleteFolder
//   copy-folder SOURCE TARGET  kelFiles::CopyFolderFiles, every file
//   find-product               kelReg::FindProductCode for a name no entry has
//   delete-tree KEY            kelReg::DeleteKey of the whole tree under HKEY_CURRENT_USER
#include "benchClock.h"

#include "kelFiles.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <stdio.h>

namespace
{
// Either digest, with its provider loaded before the clock starts: CryptoAPI's for SHA-1,
// CNG's library for SHA-256.
int HashWith(const char* path, bool sha256)
{
    if (sha256)
        LoadLibraryA("bcrypt.dll");
    else
        LoadCryptoProvider(PROV_RSA_FULL);
    char digest[KEL_TEXT_SIZE];
    char error[KEL_ERROR_SIZE];
    double start = BenchNow();
    bool hashed = sha256 ? kelFiles::HashFileSha256(path, digest, error)
                         : kelFiles::HashFile(path, digest, error);
    double took = BenchNow() - start;
    if (!hashed)
        fprintf(stderr, "%s", error);
    return ReportTime(took, hashed, digest);
}

int Hash(const char* path) { return HashWith(path, false); }

int HashSha256(const char* path) { return HashWith(path, true); }

int DeleteFolder(const char* folder)
{
    char report[KEL_TEXT_SIZE];
    bool restart = false;
    double start = BenchNow();
    bool removed = kelFiles::DeleteFolder(folder, report, &restart);
    return ReportTime(BenchNow() - start, removed, "removed");
}

int CopyFolder(const char* source, const char* target)
{
    double start = BenchNow();
    kelFiles::CopyFolderFiles(source, target, false);
    return ReportTime(BenchNow() - start, true, "copied");
}

int FindProduct()
{
    char result[KEL_TEXT_SIZE];
    double start = BenchNow();
    kelReg::FindProductCode(BENCH_ABSENT_PRODUCT, result, false, false);
    return ReportTime(BenchNow() - start, true, result[0] == '\0' ? "none" : result);
}

int DeleteTree(const char* keyPath)
{
    double start = BenchNow();
    bool deleted = kelReg::DeleteKey(HKEY_CURRENT_USER, keyPath, true);
    double took = BenchNow() - start;
    return ReportTime(took, deleted && !kelReg::KeyExists(HKEY_CURRENT_USER, keyPath), "deleted");
}
} // namespace

int main(int argc, char** argv)
{
    BenchOperations operations = {Hash, HashSha256, DeleteFolder, CopyFolder, FindProduct,
                                  DeleteTree};
    return RunBenchOperation(argc, argv, operations, "BulkLibrary");
}
