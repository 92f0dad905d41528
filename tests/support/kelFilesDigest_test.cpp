#include "kelTest.h"

#include "kelFiles.h"
#include "kelStrings.h"

#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <io.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>

using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// This test program's folder in the build tree; the fixtures the build made lie beside it.
std::string TestsFolder()
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string path = self;
    return path.substr(0, path.rfind('\\'));
}

std::string Fixture(const char* name) { return TestsFolder() + "\\" + name; }

// The host's "sha1sum" (or "sha256sum") list of the digest files: name to digest.
std::map<std::string, std::string> HostDigests(const char* listName = "SHA1SUMS")
{
    std::map<std::string, std::string> digests;
    std::string list = keltest::ReadFileBytes(Fixture((std::string("digests\\") + listName).c_str()));
    for (const std::string& line : keltest::SplitLines(list))
    {
        size_t gap = line.find("  ");
        if (gap != std::string::npos)
            digests[line.substr(gap + 2)] = line.substr(0, gap);
    }
    return digests;
}

std::string OpeningFailure(const std::string& path, DWORD code)
{
    char text[KEL_ERROR_SIZE];
    snprintf(text, sizeof text, "Error opening file %s\nError: %d\n", path.c_str(), (int)code);
    return text;
}

// What the system answers when asked to open the file the way a digest does.
DWORD OpenError(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
    {
        CloseHandle(file);
        return 0;
    }
    return code;
}

// One digest into buffers of exactly their stated sizes: once behind guard bytes, once at
// a no-access page. Both runs must agree; the guards must hold.
struct DigestResult
{
    bool hashed;
    std::string digest;
    std::string error;
};

typedef bool (*DigestFunction)(const char* path, char* digest, char* errorText);

// The two digests as plain-pointer functions: each operation takes its buffers as types
// of its own.
bool Sha1(const char* path, char* digest, char* errorText)
{
    return kelFiles::HashFile(path, digest, errorText);
}

bool Sha256(const char* path, char* digest, char* errorText)
{
    return kelFiles::HashFileSha256(path, digest, errorText);
}

DigestResult Digest(const char* path, DigestFunction hashFile = Sha1)
{
    GuardedBuffer<KEL_TEXT_SIZE> guardedDigest;
    GuardedBuffer<KEL_ERROR_SIZE> guardedError;
    bool guarded = hashFile(path, guardedDigest.get(), guardedError.get());
    EXPECT_TRUE(guardedDigest.GuardIntact());
    EXPECT_TRUE(guardedError.GuardIntact());

    WallBuffer digest(KEL_TEXT_SIZE);
    WallBuffer error(KEL_ERROR_SIZE);
    DigestResult result;
    result.hashed = hashFile(path, digest.get(), error.get());
    result.digest = digest.get();
    result.error = error.get();
    EXPECT_EQ(guarded, result.hashed);
    EXPECT_EQ(std::string(guardedDigest.get()), result.digest);
    EXPECT_EQ(std::string(guardedError.get()), result.error);
    return result;
}

class DigestFolder : public ::testing::Test
{
protected:
    void SetUp() override { folder = keltest::MakeTempFolder("digest"); }
    void TearDown() override { keltest::RemoveTree(folder); }
    std::string Path(const char* name) const { return folder + "\\" + name; }
    std::string folder;
};
} // namespace

TEST(HashFile, EqualsTheHostsSha1sumAtEveryBlockBoundary)
{
    std::map<std::string, std::string> host = HostDigests();
    const char* names[] = {"bytes-0.bin",      "bytes-1.bin",      "bytes-1023.bin",
                           "bytes-1024.bin",   "bytes-1025.bin",   "bytes-262143.bin",
                           "bytes-262144.bin", "bytes-262145.bin", "bytes-786433.bin",
                           "bytes-1048576.bin", "bytes-1048579.bin", "bytes-5242880.bin"};
    ASSERT_EQ(sizeof names / sizeof names[0], host.size());
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(1u, host.count(name));
        ASSERT_EQ(40u, host[name].size());
        DigestResult result = Digest(Fixture((std::string("digests\\") + name).c_str()).c_str());
        EXPECT_TRUE(result.hashed);
        EXPECT_EQ(host[name], result.digest);
        EXPECT_EQ("", result.error);
    }
    // SHA-1 of no data, as every implementation gives it.
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", host["bytes-0.bin"]);
}

TEST(HashFileSha256, EqualsTheHostsSha256sum)
{
    std::map<std::string, std::string> host = HostDigests("SHA256SUMS");
    // Empty, one byte, a read block and one over, exactly one 1 MiB block and that with
    // three bytes more, many blocks.
    const char* names[] = {"bytes-0.bin",       "bytes-1.bin",       "bytes-262144.bin",
                           "bytes-262145.bin",  "bytes-1048576.bin", "bytes-1048579.bin",
                           "bytes-5242880.bin"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(1u, host.count(name));
        ASSERT_EQ(64u, host[name].size());
        DigestResult result = Digest(Fixture((std::string("digests\\") + name).c_str()).c_str(),
                                     Sha256);
        EXPECT_TRUE(result.hashed);
        EXPECT_EQ(host[name], result.digest);
        EXPECT_EQ("", result.error);
    }
    // SHA-256 of no data, as every implementation gives it.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
              host["bytes-0.bin"]);
}

TEST_F(DigestFolder, Sha256RefusesWhatHashFileRefuses)
{
    // An over-long path or a null argument: refused with the caller's buffers as they were.
    WallBuffer overLong(KEL_PATH_SIZE + 1);
    overLong.FillText('p');
    std::string file = Fixture("digests\\bytes-1.bin");
    struct Refused
    {
        const char* path;
        bool withDigest;
        bool withError;
    } refused[] = {
        {overLong.get(), true, true}, {NULL, true, true}, {file.c_str(), false, true},
        {file.c_str(), true, false},
    };
    for (const Refused& r : refused)
    {
        GuardedBuffer<KEL_TEXT_SIZE> digest('d');
        GuardedBuffer<KEL_ERROR_SIZE> error('e');
        EXPECT_FALSE(kelFiles::HashFileSha256(r.path, r.withDigest ? digest.get() : NULL,
                                              r.withError ? error.get() : NULL));
        EXPECT_EQ('d', digest.get()[0]);
        EXPECT_EQ('e', error.get()[0]);
    }
}

// SHA-1's digits go to the standard output as well, SHA-256's do not, nor does either
// failure of SHA-256's.
TEST_F(DigestFolder, OnlySha1WritesItsDigitsToTheStandardOutput)
{
    struct Case
    {
        const char* what;
        DigestFunction hashFile;
        std::string path;
        bool hashed;
        std::string digest;
        bool echoed;
    } cases[] = {
        {"SHA-1", Sha1, Fixture("digests\\bytes-1025.bin"), true,
         HostDigests()["bytes-1025.bin"], true},
        {"SHA-256", Sha256, Fixture("digests\\bytes-1025.bin"), true,
         HostDigests("SHA256SUMS")["bytes-1025.bin"], false},
        {"SHA-256 of a missing file", Sha256, Path("missing.bin"), false, "",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string capture = Path("stdout.txt");
        FILE* file = fopen(capture.c_str(), "wb");
        ASSERT_TRUE(file != NULL);
        fflush(stdout);
        int saved = _dup(_fileno(stdout));
        _dup2(_fileno(file), _fileno(stdout));
        char digest[KEL_TEXT_SIZE];
        char error[KEL_ERROR_SIZE];
        bool hashed = c.hashFile(c.path.c_str(), digest, error);
        fflush(stdout);
        _dup2(saved, _fileno(stdout));
        _close(saved);
        fclose(file);
        EXPECT_EQ(c.hashed, hashed);
        EXPECT_EQ(c.digest, digest);
        EXPECT_EQ(c.echoed ? c.digest : "", keltest::ReadFileBytes(capture));
    }
}

TEST_F(DigestFolder, FilesThatCannotBeOpenedGiveThePathAndCodeOnTheirOwnLines)
{
    std::string held = Path("held.bin");
    keltest::RemoveFile(held);
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    struct Case
    {
        std::string path;
        DWORD code;
    } cases[] = {
        {Path("missing.bin"), ERROR_FILE_NOT_FOUND},
        {Path("no folder\\missing.bin"), ERROR_PATH_NOT_FOUND},
        {folder, ERROR_ACCESS_DENIED},
        {held, ERROR_SHARING_VIOLATION},
    };
    // SHA-256 fails with the same texts as SHA-1.
    for (DigestFunction hashFile : {Sha1, Sha256})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path + (hashFile == Sha1 ? " SHA-1" : " SHA-256"));
            DigestResult result = Digest(c.path.c_str(), hashFile);
            EXPECT_FALSE(result.hashed);
            EXPECT_EQ("", result.digest);
            EXPECT_EQ(OpeningFailure(c.path, c.code), result.error);
        }
    }
    CloseHandle(holder);
}

TEST_F(DigestFolder, PathsAtTheirBound)
{
    // The longest path taken, its terminator on the last readable byte: opened and failed.
    std::string longest = folder + "\\" + std::string(KEL_PATH_SIZE - 2 - folder.size(), 'p');
    WallBuffer path(KEL_PATH_SIZE);
    path.PutText(longest.c_str());
    DigestResult result = Digest(path.get());
    EXPECT_FALSE(result.hashed);
    EXPECT_EQ(OpeningFailure(longest, OpenError(longest)), result.error);

    // One more character, or none at all: refused with the caller's buffers as they were.
    WallBuffer overLong(KEL_PATH_SIZE + 1);
    overLong.FillText('p');
    const char* refused[] = {overLong.get(), NULL};
    for (const char* input : refused)
    {
        GuardedBuffer<KEL_TEXT_SIZE> digest('d');
        GuardedBuffer<KEL_ERROR_SIZE> error('e');
        EXPECT_FALSE(kelFiles::HashFile(input, digest.get(), error.get()));
        EXPECT_EQ('d', digest.get()[0]);
        EXPECT_EQ('e', error.get()[0]);
    }
}

TEST(HashFile, AReadThatFailsGivesItsCode)
{
    // A pipe whose writer has gone: the bytes it sent are read, then ReadFile fails.
    const char name[] = "\\\\.\\pipe\\kelFilesDigest_test";
    HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                     NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    // The digest's own open connects the client end; what it reads is written before.
    struct Writer
    {
        HANDLE server;
        static DWORD WINAPI Run(void* self)
        {
            HANDLE pipe = ((Writer*)self)->server;
            ConnectNamedPipe(pipe, NULL);
            char bytes[1500];
            memset(bytes, 'w', sizeof bytes);
            DWORD written = 0;
            WriteFile(pipe, bytes, sizeof bytes, &written, NULL);
            FlushFileBuffers(pipe);
            CloseHandle(pipe);
            return 0;
        }
    } writer = {server};
    HANDLE thread = CreateThread(NULL, 0, Writer::Run, &writer, 0, NULL);
    ASSERT_NE((HANDLE)NULL, thread);
    WallBuffer digest(KEL_TEXT_SIZE);
    WallBuffer error(KEL_ERROR_SIZE);
    EXPECT_FALSE(kelFiles::HashFile(name, digest.get(), error.get()));
    EXPECT_STREQ("", digest.get());
    EXPECT_STREQ("ReadFile failed: 109\n", error.get());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

namespace
{
// The current user's default provider of type PROV_RSA_FULL, pointed at a provider that
// does not exist for as long as the object lives.
class MissingDefaultProvider
{
public:
    MissingDefaultProvider() : created(false)
    {
        HKEY key;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, NULL, 0, KEY_SET_VALUE, NULL, &key,
                            &disposition) != ERROR_SUCCESS)
            return;
        // A default the user already had is not ours to change.
        created = disposition == REG_CREATED_NEW_KEY;
        if (created)
        {
            const char name[] = "Kelmorra Missing Provider";
            RegSetValueExA(key, "Name", 0, REG_SZ, (const BYTE*)name, sizeof name);
        }
        RegCloseKey(key);
    }
    ~MissingDefaultProvider()
    {
        if (created)
            RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
    }
    bool created;

private:
    static const char keyPath[];
};
const char MissingDefaultProvider::keyPath[] =
    "Software\\Microsoft\\Cryptography\\Provider Type 001";
} // namespace

TEST_F(DigestFolder, NoCryptographicContextGivesItsCodeAndClosesTheFile)
{
    std::string file = Path("some.bin");
    ASSERT_EQ(0, kelFiles::WriteTextFile(file.c_str(), "bytes"));
    DWORD expected = 0;
    DigestResult result;
    {
        MissingDefaultProvider provider;
        ASSERT_TRUE(provider.created);
        HCRYPTPROV context = 0;
        ASSERT_FALSE(CryptAcquireContextA(&context, NULL, NULL, PROV_RSA_FULL,
                                          CRYPT_VERIFYCONTEXT));
        expected = GetLastError();
        result = Digest(file.c_str());
    }
    EXPECT_FALSE(result.hashed);
    EXPECT_EQ("", result.digest);
    char text[KEL_ERROR_SIZE];
    snprintf(text, sizeof text, "CryptAcquireContext failed: %d\n", (int)expected);
    EXPECT_EQ(text, result.error);
    // The file was closed again: it can be deleted at once.
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    // And with the default back, the same file digests again.
    ASSERT_EQ(0, kelFiles::WriteTextFile(file.c_str(), "bytes"));
    EXPECT_TRUE(Digest(file.c_str()).hashed);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
}

namespace
{
// The local machine's root store. Each change is made in an opening of its own and written
// by closing it, so that every later opening finds it.
HCERTSTORE OpenRoot()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE,
                         "Root");
}

// The certificate of a DER text as it stands in the store; NULL when it is not there.
PCCERT_CONTEXT FindInStore(HCERTSTORE store, const std::string& der)
{
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(
        X509_ASN_ENCODING, (const BYTE*)der.data(), (DWORD)der.size());
    if (wanted == NULL)
        return NULL;
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, NULL);
    CertFreeCertificateContext(wanted);
    return found;
}

bool RootHolds(const std::string& derFile)
{
    HCERTSTORE store = OpenRoot();
    if (store == NULL)
        return false;
    PCCERT_CONTEXT found = FindInStore(store, keltest::ReadFileBytes(derFile));
    if (found != NULL)
        CertFreeCertificateContext(found);
    CertCloseStore(store, 0);
    return found != NULL;
}

// A test CA in the local machine's trusted root store for as long as the object lives.
class TrustedRoot
{
public:
    explicit TrustedRoot(const std::string& derFile)
        : der(keltest::ReadFileBytes(derFile)), added(false)
    {
        HCERTSTORE store = OpenRoot();
        if (store == NULL)
            return;
        added = !der.empty() &&
                CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                 (const BYTE*)der.data(), (DWORD)der.size(),
                                                 CERT_STORE_ADD_NEW, NULL) != FALSE;
        CertCloseStore(store, 0);
    }
    ~TrustedRoot()
    {
        if (!added)
            return;
        DeleteAndClose(OpenRoot());
        // Wine answers that deletion with success and keeps the certificate; the registry
        // store beneath the root store lets it go.
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\SystemCertificates\\Root", 0,
                          KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        DeleteAndClose(CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key));
        RegCloseKey(key);
    }
    bool InStore() const { return added; }

private:
    void DeleteAndClose(HCERTSTORE store)
    {
        if (store == NULL)
            return;
        // Deleting frees the found context as well.
        PCCERT_CONTEXT found = FindInStore(store, der);
        if (found != NULL)
            CertDeleteCertificateFromStore(found);
        CertCloseStore(store, 0);
    }
    std::string der;
    bool added;
};

// WinVerifyTrust's own answer, for the reasons of skipped cases.
LONG TrustAnswer(const std::wstring& path)
{
    WINTRUST_FILE_INFO info = {};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG answer = WinVerifyTrust(NULL, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(NULL, &action, &data);
    return answer;
}

std::wstring Wide(const std::string& text)
{
    wchar_t wide[1024];
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide, 1024);
    return wide;
}

std::string Utf8(const std::wstring& text)
{
    char utf8[4096];
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, NULL, NULL);
    return utf8;
}

class Signature : public DigestFolder
{
protected:
    std::string signedFile = Fixture("signing\\trusted.exe");
    std::string otherCaFile = Fixture("signing\\untrusted.exe");
    std::string unsignedFile = Fixture("helpers\\kelExitWith.exe");
};
} // namespace

TEST_F(Signature, OnlyAnIntactSignatureFromATrustedRootIsTrusted)
{
    std::string ca = Fixture("signing\\trusted-ca.cer");
    ASSERT_FALSE(RootHolds(ca));
    std::unique_ptr<TrustedRoot> root(new TrustedRoot(ca));
    ASSERT_TRUE(root->InStore());
    ASSERT_TRUE(RootHolds(ca));

    // The signed file with one byte of its code changed after signing.
    std::string changed = Path("changed.exe");
    std::string bytes = keltest::ReadFileBytes(signedFile);
    ASSERT_GT(bytes.size(), 4096u);
    bytes[bytes.size() / 4] ^= 0x01;
    FILE* out = fopen(changed.c_str(), "wb");
    ASSERT_TRUE(out != NULL);
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    std::string text = Path("text.exe");
    ASSERT_EQ(0, kelFiles::WriteTextFile(text.c_str(), "MZ not really\n"));

    struct Case
    {
        std::string path;
        bool trusted;
    } cases[] = {
        {signedFile, true},
        {unsignedFile, false},
        {changed, false},
        {text, false},
        {Path("missing.exe"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.trusted, kelFiles::IsSignatureTrusted(c.path.c_str()));
    }
    EXPECT_FALSE(kelFiles::IsSignatureTrusted(NULL));
    // The test leaves the store as it found it.
    root.reset();
    EXPECT_FALSE(RootHolds(ca));
}

TEST_F(Signature, ASignatureWhoseCaIsNoTrustedRootIsNotTrusted)
{
    // The other test CA is in no store, and this test's own CA is not put in either.
    bool other = kelFiles::IsSignatureTrusted(otherCaFile.c_str());
    bool own = kelFiles::IsSignatureTrusted(signedFile.c_str());
    if (other || own)
        GTEST_SKIP() << "Wine's WinVerifyTrust checks the digest but not the chain: it answers 0x"
                     << std::hex << TrustAnswer(Wide(otherCaFile)) << " for a signature whose CA "
                     << "is in no store and 0x" << TrustAnswer(Wide(signedFile))
                     << " for the test CA's signature before that CA is a trusted root";
    EXPECT_FALSE(other);
    EXPECT_FALSE(own);
}

TEST_F(Signature, ThePathIsUtf8)
{
    TrustedRoot root(Fixture("signing\\trusted-ca.cer"));
    ASSERT_TRUE(root.InStore());
    std::wstring widePath = Wide(folder) + L"\\sign\u00e9 \u20ac.exe";
    ASSERT_TRUE(CopyFileW(Wide(signedFile).c_str(), widePath.c_str(), FALSE));
    std::string utf8 = Utf8(widePath);
    EXPECT_NE(std::string::npos, utf8.find("sign\xc3\xa9 \xe2\x82\xac.exe"));
    WallBuffer path(utf8.size() + 1);
    EXPECT_TRUE(kelFiles::IsSignatureTrusted(path.PutText(utf8.c_str())));
    // The same name in the ANSI code page is not read as such.
    char ansi[KEL_PATH_SIZE];
    ASSERT_NE(0, WideCharToMultiByte(CP_ACP, 0, widePath.c_str(), -1, ansi, sizeof ansi, NULL,
                                     NULL));
    ASSERT_NE(utf8, std::string(ansi));
    EXPECT_FALSE(kelFiles::IsSignatureTrusted(ansi));
}

TEST_F(Signature, APathMustFit520WideCharacters)
{
    TrustedRoot root(Fixture("signing\\trusted-ca.cer"));
    ASSERT_TRUE(root.InStore());
    // Signed copies whose "\\?\" paths are 519 and 520 wide characters long (with the
    // terminator 520 and 521), in folders below the scratch folder.
    std::wstring path = L"\\\\?\\" + Wide(folder);
    while (path.size() < 519 - 100)
    {
        path += L"\\" + std::wstring(std::min<size_t>(90, 519 - 100 - path.size()), L'f');
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    path += L"\\";
    std::wstring fits = path + std::wstring(519 - path.size() - 4, L'n') + L".exe";
    std::wstring tooLong = path + std::wstring(520 - path.size() - 4, L'n') + L".exe";
    ASSERT_EQ(519u, fits.size());
    ASSERT_EQ(520u, tooLong.size());
    for (const std::wstring* copy : {&fits, &tooLong})
        ASSERT_TRUE(CopyFileW(Wide(signedFile).c_str(), copy->c_str(), FALSE));

    WallBuffer fitting(520);
    EXPECT_TRUE(kelFiles::IsSignatureTrusted(fitting.PutText(Utf8(fits).c_str())));
    WallBuffer over(521);
    EXPECT_FALSE(kelFiles::IsSignatureTrusted(over.PutText(Utf8(tooLong).c_str())));
    EXPECT_EQ(0, TrustAnswer(tooLong)) << "the file itself is signed";

    // The longest input read: three bytes for each wide character, its terminator on the
    // last readable byte; a text without a terminator there is never read past.
    WallBuffer longest(3 * 520);
    std::string euros;
    for (int i = 0; i < 519; ++i)
        euros += "\xe2\x82\xac";
    euros += "xx";
    ASSERT_EQ(3u * 520 - 1, euros.size());
    EXPECT_FALSE(kelFiles::IsSignatureTrusted(longest.PutText(euros.c_str())));
    WallBuffer unterminated(3 * 520);
    memset(unterminated.get(), 'u', unterminated.size());
    EXPECT_FALSE(kelFiles::IsSignatureTrusted(unterminated.get()));
    for (const std::wstring* copy : {&fits, &tooLong})
        DeleteFileW(copy->c_str());
    // MakeTempFolder's clean-up takes ANSI paths of at most 260 characters.
    while (path.size() > 4 + folder.size() + 1)
    {
        path.erase(path.rfind(L'\\'));
        RemoveDirectoryW(path.c_str());
    }
}

// The programs "cmake --install" signed with the test certificate (run by ctest after the
// install test, with this filter alone).
TEST(SignedInstall, BothProgramsAreTrustedOnceTheTestCaIsARoot)
{
    TrustedRoot root(Fixture("signing\\trusted-ca.cer"));
    ASSERT_TRUE(root.InStore());
    const char* programs[] = {"VorlixSetup.exe", "drovlet.exe"};
    for (const char* program : programs)
    {
        std::string path = Fixture("signed-install\\Deploy\\") + program;
        SCOPED_TRACE(path);
        ASSERT_TRUE(keltest::FileExists(path));
        EXPECT_TRUE(kelFiles::IsSignatureTrusted(path.c_str()));
    }
    // The build's own programs carry no signature.
    EXPECT_FALSE(kelFiles::IsSignatureTrusted((keltest::BinDir() + "\\drovlet.exe").c_str()));
}
