// The clock and the report line of the bulk benchmarks: BulkLibrary and BulkFloor time
// the one call they are asked for the same way and print its seconds, followed by what
// bench/library-table checks of the result, on their last line.
#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>

// Seconds on the performance counter.
inline double BenchNow()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}

// A CryptoAPI context loads the provider's DLL, and releasing the last one unloads it
// again (measured under Wine: 6-7 ms each time, most of a 1 MiB digest). Both contenders
// hold a context of their own for as long as they run, so that the one they time finds
// the provider loaded.
inline void LoadCryptoProvider(DWORD providerType = PROV_RSA_FULL)
{
    HCRYPTPROV provider = 0;
    CryptAcquireContextA(&provider, NULL, NULL, providerType, CRYPT_VERIFYCONTEXT);
}

// The last line of the output: the seconds the call took, then the result to check; the
// program's exit code, 1 when the call did not get its result.
inline int ReportTime(double seconds, bool done, const char* result)
{
    if (!done)
        return 1;
    printf("\n%.6f %s\n", seconds, result);
    return 0;
}

// The name the Uninstall walks look for: no entry has it, so each walk reads them all.
#define BENCH_ABSENT_PRODUCT "KelBench No Such Product"

// The operations of the two programs, which take the same arguments.
struct BenchOperations
{
    int (*hash)(const char* path);
    int (*hashSha256)(const char* path);
    int (*deleteFolder)(const char* folder);
    int (*copyFolder)(const char* source, const char* target);
    int (*findProduct)();
    int (*deleteTree)(const char* keyPath);
};

// Runs the operation the command line names; 2 for an unknown one or wrong arguments.
inline int RunBenchOperation(int argc, char** argv, const BenchOperations& operations,
                             const char* program)
{
    const char* operation = argc > 1 ? argv[1] : "";
    if (lstrcmpA(operation, "hash") == 0 && argc == 3)
        return operations.hash(argv[2]);
    if (lstrcmpA(operation, "hash-sha256") == 0 && argc == 3)
        return operations.hashSha256(argv[2]);
    if (lstrcmpA(operation, "delete-folder") == 0 && argc == 3)
        return operations.deleteFolder(argv[2]);
    if (lstrcmpA(operation, "copy-folder") == 0 && argc == 4)
        return operations.copyFolder(argv[2], argv[3]);
    if (lstrcmpA(operation, "find-product") == 0 && argc == 2)
        return operations.findProduct();
    if (lstrcmpA(operation, "delete-tree") == 0 && argc == 3)
        return operations.deleteTree(argv[2]);
    fprintf(stderr, "%s: unknown operation or arguments\n", program);
    return 2;
}

#endif
