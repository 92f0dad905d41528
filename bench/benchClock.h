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
inline void LoadCryptoProvider()
{
    HCRYPTPROV provider = 0;
    CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
}

// The last line of the output: the seconds the call took, then the result to check.
inline void ReportTime(double seconds, const char* result)
{
    printf("\n%.6f %s\n", seconds, result);
}

// The name the Uninstall walks look for: no entry has it, so each walk reads them all.
#define BENCH_ABSENT_PRODUCT "KelBench No Such Product"

#endif
