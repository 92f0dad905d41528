// HashFileBench PATH: kelFiles::HashFile over one file against the same CryptoAPI SHA-1 loop
// in blocks of several sizes, to tell what the block size costs. Medians of 5, in
// milliseconds.
#include "kelFiles.h"
#include "kelStrings.h"

#include <wincrypt.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace
{
// Milliseconds on the performance counter. Its zero point is arbitrary, so only the difference
// between two calls means anything.
double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * (double)count.QuadPart / (double)frequency.QuadPart;
}

// The digest's loop with blocks of the given size; true when it ran to the end.
bool HashWithBlocks(const char* path, DWORD blockSize)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    bool done = false;
    // blockSize must be above 0, since the loop takes the address of the first element. The buffer
    // is allocated within the time main measures, as are the file's opening and the provider's.
    std::vector<BYTE> block(blockSize);
    if (CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash))
    {
        DWORD got = 0;
        // A file of 10000 bytes in 4096-byte blocks gives reads of 4096, 4096 and 1808 bytes, then
        // one of 0, which ends the loop. If hashing a block fails, got stays above 0 and done
        // remains false.
        while (ReadFile(file, &block[0], blockSize, &got, NULL) && got > 0 &&
               CryptHashData(hash, &block[0], got, 0))
            ;
        BYTE value[20];
        DWORD length = sizeof value;
        // Asking for the value makes CryptoAPI finish the hash, so that work is timed too; the
        // digest itself is dropped.
        done = got == 0 && CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0);
    }
    // A handle still at 0 was never obtained. The hash belongs to the provider's context and goes
    // before it.
    if (hash != 0)
        CryptDestroyHash(hash);
    if (provider != 0)
        CryptReleaseContext(provider, 0);
    CloseHandle(file);
    return done;
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty. Of five
// times it returns index 2, so a single slow first read does not move the result.
double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const char* path = argv[1];
    std::vector<double> library;
    char digest[KEL_TEXT_SIZE];
    char errorText[KEL_ERROR_SIZE];
    for (int i = 0; i < 5; ++i)
    {
        double start = Now();
        if (!kelFiles::HashFile(path, digest, errorText))
        {
            printf("\n%s", errorText);
            return 1;
        }
        library.push_back(Now() - start);
    }
    printf("\nkelFiles::HashFile: %.1f ms\n", Median(library));
    // The smaller the block, the more calls: 1 MiB takes 1024 full reads at 1024 bytes and a
    // single one at 1048576.
    const DWORD sizes[] = {1024, 4096, 65536, 262144, 1048576};
    for (DWORD size : sizes)
    {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
        {
            double start = Now();
            if (!HashWithBlocks(path, size))
                return 1;
            times.push_back(Now() - start);
        }
        printf("same loop, %lu-byte blocks: %.1f ms\n", (unsigned long)size, Median(times));
    }
    return 0;
}
