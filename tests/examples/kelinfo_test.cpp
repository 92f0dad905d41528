// The example tool kelinfo, built on the installed library by the host (build-example), run
// in the prefix the way support staff run it; what it prints is judged against what the
// prefix itself holds: its registry, its Windows Installer and the host's digests.
#include "kelTest.h"

#include "kelFiles.h"
#include "kelSystem.h"

#include <msi.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

namespace
{
const char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char PGP_KEY[] = "Software\\Kelmorra\\PGP";
const char BIOS_KEY[] = "Hardware\\Description\\System\\BIOS";
const char VERSION_KEY[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string TestsFolder() { return keltest::BinDir() + "\\tests"; }

// KELTEST_KELINFO names the build: "kelinfo" (i686, the default) or "kelinfo64" (x86_64).
std::string KelinfoBuild()
{
    std::string build = keltest::EnvironmentText("KELTEST_KELINFO");
    return build.empty() ? "kelinfo" : build;
}

// A 64-bit kelinfo: its default registry view is the 64-bit one, and the only one it shows.
bool Kelinfo64() { return KelinfoBuild() == "kelinfo64"; }

std::string KelinfoPath() { return TestsFolder() + "\\package\\" + KelinfoBuild() + "\\kelinfo.exe"; }

struct KelinfoRun
{
    DWORD exitCode;
    std::string out; // line ends as "\n"
    std::string err;
    bool crlf; // whether both streams ended every line in "\r\n", as a Windows text stream does
    std::vector<std::string> lines; // of out
};

// The text with its "\r\n" made "\n"; crlf is cleared when a line ends otherwise.
std::string Lines(const std::string& text, bool* crlf)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            *crlf = false;
        lines += text[i];
    }
    return lines;
}

// kelinfo with each argument quoted, as a command prompt passes them: its standard output
// through a pipe, its standard error into a file, so that neither can stall the other.
KelinfoRun Kelinfo(const std::vector<std::string>& arguments)
{
    KelinfoRun run = {0xFFFFFFFF, "", "", true, {}};
    std::string commandLine = "\"" + KelinfoPath() + "\"";
    for (const std::string& argument : arguments)
        commandLine += " \"" + argument + "\"";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string errPath = std::string(temp) + "kelinfo-stderr.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE outRead, outWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
        return run;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE errFile = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process = {};
    bool started = errFile != INVALID_HANDLE_VALUE &&
                   CreateProcessA(NULL, &commandLine[0], NULL, NULL, TRUE, CREATE_NO_WINDOW,
                                  NULL, NULL, &startup, &process) != FALSE;
    // Only the child holds the pipe's writing end now, so the read ends when it does.
    CloseHandle(outWrite);
    if (errFile != INVALID_HANDLE_VALUE)
        CloseHandle(errFile);
    if (started)
    {
        char chunk[4096];
        DWORD got;
        while (ReadFile(outRead, chunk, sizeof chunk, &got, NULL) && got > 0)
            run.out.append(chunk, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        run.err = keltest::ReadFileBytes(errPath);
    }
    CloseHandle(outRead);
    keltest::RemoveFile(errPath);
    run.out = Lines(run.out, &run.crlf);
    run.err = Lines(run.err, &run.crlf);
    run.lines = keltest::SplitLines(run.out);
    return run;
}

// The first line that begins with prefix, or "".
std::string LineStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    return "";
}

ULONGLONG FileTimeOf(const SYSTEMTIME& time)
{
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return ((ULONGLONG)file.dwHighDateTime << 32) | file.dwLowDateTime;
}
} // namespace

// The report kelinfo prints is the one the library gives this process, line for line, and
// it reads the prefix as it is at the time: the registry's BIOS, Windows version and
// encryption tag, the enrollment file, the program's own path and drive.
TEST(Kelinfo, PrintsTheReportOfThePrefix)
{
    struct Case
    {
        const char* tag;        // RestrictedData, or none
        const char* enrollment; // the enrollment file's text, or no file
        const char* enrollmentLine;
        const char* tagLine;
    } cases[] = {
        {NULL, NULL, "enrollment.txt is missing.", "This computer has not been KWDE Tagged.."},
        {"1", "KU High Risk=True\r\n", "This computer has access to high risk data.",
         "This computer has been KWDE Tagged."},
        {"yes", "KU Low Risk=True\r\n", "This computer does not have access to high risk data.",
         "This computer has not been KWDE Tagged.."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.enrollmentLine);
        // In both views: a 64-bit kelinfo reads the 64-bit one, this program the 32-bit one.
        keltest::ValueChange tag(HKEY_LOCAL_MACHINE, PGP_KEY, "RestrictedData", c.tag);
        keltest::ValueChange tag64(HKEY_LOCAL_MACHINE, PGP_KEY, "RestrictedData", c.tag,
                                   KEY_WOW64_64KEY);
        keltest::EnrollmentFile enrollment(c.enrollment);
        SYSTEMTIME before, after;
        GetSystemTime(&before);
        KelinfoRun run = Kelinfo({});
        GetSystemTime(&after);
        char own[KEL_TEXT_SIZE];
        kelSystem::GetSystemReport(own);
        std::vector<std::string> expected = keltest::SplitLines(own);

        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ("", run.err);
        EXPECT_TRUE(run.crlf);
        ASSERT_EQ(15u, run.lines.size()) << run.out;
        ASSERT_EQ(15u, expected.size()) << own;

        // Its time in UTC, taken while it ran (to the second: the milliseconds of the
        // two clocks need not agree).
        SYSTEMTIME reported = {};
        int month, day, year, hour, minute, second, millisecond;
        ASSERT_EQ(7, sscanf(run.lines[0].c_str(), "System Info %d/%d/%d %d:%d:%d:%d", &month,
                            &day, &year, &hour, &minute, &second, &millisecond))
            << run.lines[0];
        reported.wYear = (WORD)year;
        reported.wMonth = (WORD)month;
        reported.wDay = (WORD)day;
        reported.wHour = (WORD)hour;
        reported.wMinute = (WORD)minute;
        reported.wSecond = (WORD)second;
        before.wMilliseconds = 0;
        EXPECT_LE(FileTimeOf(before), FileTimeOf(reported)) << run.lines[0];
        EXPECT_GE(FileTimeOf(after), FileTimeOf(reported)) << run.lines[0];
        EXPECT_LT(millisecond, 1000);

        EXPECT_EQ("Program: " + KelinfoPath(), run.lines[1]);
        // Its drive is this program's drive; its size stands still, its free space not quite.
        std::string drive = KelinfoPath().substr(0, 3);
        unsigned long long total = 0, freeSpace = 0;
        kelSystem::GetDiskSpaceMB(drive.c_str(), &total, &freeSpace);
        EXPECT_EQ("MB Total for drive " + drive + " = " + std::to_string((int)total),
                  run.lines[2]);
        long long reportedFree = -1;
        ASSERT_EQ(1, sscanf(run.lines[3].c_str(), ("MB Free for drive " + drive + " = %lld").c_str(),
                            &reportedFree))
            << run.lines[3];
        EXPECT_LT(llabs(reportedFree - (long long)(int)freeSpace), 2000);

        for (size_t i = 4; i < expected.size(); ++i)
            EXPECT_EQ(expected[i], run.lines[i]);
        std::string vendor = keltest::MachineText(BIOS_KEY, "BIOSVendor");
        std::string version = keltest::MachineText(BIOS_KEY, "BIOSVersion");
        EXPECT_EQ("BIOS: " + (version.empty() ? vendor : vendor + " " + version), run.lines[4]);
        std::string product = keltest::MachineText(VERSION_KEY, "ProductName");
        // Windows 10 and later: the release from DisplayVersion, or ReleaseId before 20H2.
        bool windows10 = product.find("Windows 10") != std::string::npos;
        std::string release = keltest::MachineText(VERSION_KEY, windows10 ? "DisplayVersion"
                                                                          : "CSDVersion");
        if (windows10 && release.empty())
            release = keltest::MachineText(VERSION_KEY, "ReleaseId");
        EXPECT_EQ("Windows Version: " + product + " " + release, run.lines[7]);
        EXPECT_EQ(keltest::Is64BitWindows() ? "Windows is 64 bit." : "Windows is 32 bit.",
                  run.lines[8]);
        EXPECT_EQ(c.enrollmentLine, run.lines[13]);
        EXPECT_EQ(c.tagLine, run.lines[14]);
    }
}

namespace
{
// One product as kelinfo shows it, or as the registry and Windows Installer hold it.
struct Product
{
    std::string name;
    std::string view;
    std::string entry;
    bool installer;      // a Windows Installer product, with its product code
    std::string version; // Windows Installer's, for those
    bool operator==(const Product& other) const
    {
        return name == other.name && view == other.view && entry == other.entry &&
               installer == other.installer && version == other.version;
    }
};

std::ostream& operator<<(std::ostream& out, const Product& p)
{
    return out << "{" << p.name << " | " << p.view << " | " << p.entry << " | "
               << (p.installer ? "installer " + p.version : "no installer") << "}";
}

// The products section that follows the heading for text; count gets its closing figure.
std::vector<Product> ShownProducts(const KelinfoRun& run, const std::string& text, int* count)
{
    std::vector<Product> products;
    *count = -1;
    std::string heading = "Installed products whose display name contains \"" + text + "\":";
    size_t i = 0;
    while (i < run.lines.size() && run.lines[i] != heading)
        ++i;
    if (i == run.lines.size())
        return products;
    for (++i; i < run.lines.size(); ++i)
    {
        const std::string& line = run.lines[i];
        if (line.compare(0, 9, "Product: ") == 0)
        {
            Product p = {line.substr(9), "", "", false, ""};
            products.push_back(p);
        }
        else if (!products.empty() && line.compare(0, 17, "  Registry view: ") == 0)
            products.back().view = line.substr(17);
        else if (!products.empty() && line.compare(0, 16, "  Product code: ") == 0)
        {
            products.back().entry = line.substr(16);
            products.back().installer = true;
        }
        else if (!products.empty() && line.compare(0, 11, "  Version: ") == 0)
            products.back().version = line.substr(11);
        else if (!products.empty() && line.compare(0, 19, "  Uninstall entry: ") == 0)
        {
            const std::string marker = " (not a Windows Installer product)";
            std::string entry = line.substr(19);
            EXPECT_GT(entry.size(), marker.size()) << line;
            if (entry.size() > marker.size() &&
                entry.compare(entry.size() - marker.size(), marker.size(), marker) == 0)
                products.back().entry = entry.substr(0, entry.size() - marker.size());
        }
        else
        {
            if (line == "1 product found.")
                *count = 1;
            else if (sscanf(line.c_str(), "%d products found.", count) != 1 || *count == 1)
                ADD_FAILURE() << "not a product line: " << line;
            break;
        }
    }
    return products;
}

// Every Uninstall entry of one view whose display name contains text (letter case folded
// as Windows folds it; the empty text: every entry with a display name), in the registry's
// order, with what Windows Installer says of its name.
void AddRegistryProducts(const std::string& text, REGSAM view, const char* viewName,
                         std::vector<Product>* products)
{
    HKEY uninstall;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0,
                      KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view,
                      &uninstall) != ERROR_SUCCESS)
        return;
    char entry[256];
    for (DWORD index = 0;; ++index)
    {
        DWORD size = sizeof entry;
        LONG status = RegEnumKeyExA(uninstall, index, entry, &size, NULL, NULL, NULL, NULL);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            continue;
        char raw[4096] = "";
        DWORD rawSize = sizeof raw - 1;
        if (RegGetValueA(uninstall, entry, "DisplayName",
                         RRF_RT_ANY | RRF_NOEXPAND, NULL, raw, &rawSize) != ERROR_SUCCESS)
            continue;
        char name[4096] = "";
        DWORD expanded = ExpandEnvironmentStringsA(raw, name, sizeof name);
        if (expanded == 0 || expanded > sizeof name)
            snprintf(name, sizeof name, "%s", raw);
        if (!text.empty() &&
            keltest::UpperCase(name).find(keltest::UpperCase(text)) == std::string::npos)
            continue;
        Product p = {name, viewName, entry, keltest::ProductInstalled(entry), ""};
        if (p.installer)
        {
            char version[256] = "";
            DWORD versionSize = sizeof version;
            MsiGetProductInfoA(entry, INSTALLPROPERTY_VERSIONSTRING, version, &versionSize);
            p.version = version;
        }
        products->push_back(p);
    }
    RegCloseKey(uninstall);
}

std::vector<Product> RegistryProducts(const std::string& text)
{
    std::vector<Product> products;
    if (!Kelinfo64())
        AddRegistryProducts(text, 0, "32-bit", &products);
    if (keltest::Is64BitWindows())
        AddRegistryProducts(text, KEY_WOW64_64KEY, "64-bit", &products);
    return products;
}

bool Shows(const std::vector<Product>& products, const std::string& entry, const char* view)
{
    for (const Product& p : products)
        if (p.entry == entry && p.view == view)
            return true;
    return false;
}
} // namespace

// Test packages installed in the views their bitness gives them, and entries of other
// installers beside them: for each text, kelinfo shows exactly the entries of both views
// whose display names hold it, as the registry and Windows Installer hold them.
TEST(Kelinfo, ShowsTheMatchingProductsOfBothViews)
{
    bool wow64 = keltest::Is64BitWindows();
    // Vorlix in the 64-bit view where there is one; in the only view elsewhere.
    const char* vorlixFile = wow64 ? PKG_VORLIX_X64_FILE : PKG_VORLIX_X86_FILE;
    const char* vorlixCode = wow64 ? PKG_VORLIX_X64_CODE : PKG_VORLIX_X86_CODE;
    const char* vorlixView = wow64 ? "64-bit" : "32-bit";
    keltest::InstalledPackage notes(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, notes.result);
    keltest::InstalledPackage vorlix(vorlixFile, vorlixCode);
    ASSERT_EQ(0u, vorlix.result);
    keltest::UninstallEntry viewer("KelinfoNotesViewer", 0, "Quellbrook Notes Viewer",
                                   "C:\\Viewer\\uninstall.exe");
    ASSERT_TRUE(viewer.Created());
    keltest::UninstallEntry viewer64("KelinfoNotesViewer64", KEY_WOW64_64KEY,
                                     "Quellbrook Notes Viewer 64", "C:\\Viewer\\uninstall.exe");
    ASSERT_TRUE(viewer64.Created());

    struct Case
    {
        const char* text;
        std::vector<std::pair<std::string, const char*>> shown; // entry and view, at least
        int count; // -1: as many as the registry holds
    } cases[] = {
        {"notes",
         {{PKG_OTHER_CODE, "32-bit"}, {"KelinfoNotesViewer", "32-bit"},
          {"KelinfoNotesViewer64", wow64 ? "64-bit" : "32-bit"}},
         Kelinfo64() ? 1 : 3},
        {"VORLIX", {{vorlixCode, vorlixView}}, 1},
        {"quellbrook notes viewer 64", {{"KelinfoNotesViewer64", wow64 ? "64-bit" : "32-bit"}}, 1},
        {"", {{PKG_OTHER_CODE, "32-bit"}, {vorlixCode, vorlixView}}, -1},
        {"kelinfo-no-such-product", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        KelinfoRun run = Kelinfo({std::string("/products:") + c.text});
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ("", run.err);
        int count;
        std::vector<Product> shown = ShownProducts(run, c.text, &count);
        std::vector<Product> held = RegistryProducts(c.text);
        EXPECT_EQ(held, shown) << run.out;
        EXPECT_EQ((int)held.size(), count);
        if (c.count >= 0)
        {
            EXPECT_EQ(c.count, count) << run.out;
        }
        for (const auto& want : c.shown)
            EXPECT_TRUE(Shows(shown, want.first, want.second) ||
                        (Kelinfo64() && std::string(want.second) == "32-bit"))
                << want.first << " in the " << want.second << " view:\n" << run.out;
    }

    // The packages as Windows Installer products, with their versions, each in its own view.
    KelinfoRun run = Kelinfo({"/products:quellbrook", "/products:vorlix"});
    int count;
    std::vector<Product> quellbrook = ShownProducts(run, "quellbrook", &count);
    Product notesShown = {PKG_OTHER_NAME, "32-bit", PKG_OTHER_CODE, true, "2.4.1"};
    int notesFound = 0;
    for (const Product& p : quellbrook)
    {
        if (p.entry != PKG_OTHER_CODE)
            continue;
        ++notesFound;
        EXPECT_EQ(notesShown, p);
    }
    // The notes package is a 32-bit one: its entry is in the view a 64-bit kelinfo does not show.
    EXPECT_EQ(Kelinfo64() ? 0 : 1, notesFound) << run.out;
    Product vorlixShown = {"Vorlix", vorlixView, vorlixCode, true, "6.2.0"};
    std::vector<Product> vorlixList = ShownProducts(run, "vorlix", &count);
    ASSERT_EQ(1u, vorlixList.size()) << run.out;
    EXPECT_EQ(vorlixShown, vorlixList[0]);
}

namespace
{
// The host's "sha1sum" list of the digest files: name to digest.
std::map<std::string, std::string> HostDigests()
{
    std::map<std::string, std::string> digests;
    std::string list = keltest::ReadFileBytes(TestsFolder() + "\\digests\\SHA1SUMS");
    for (const std::string& line : keltest::SplitLines(list))
    {
        size_t gap = line.find("  ");
        if (gap != std::string::npos)
            digests[line.substr(gap + 2)] = line.substr(0, gap);
    }
    return digests;
}

// The library's own digest of a file, in this process.
std::string OwnDigest(const std::string& path)
{
    char digest[KEL_TEXT_SIZE];
    char errorText[KEL_ERROR_SIZE];
    return kelFiles::HashFile(path.c_str(), digest, errorText) ? digest : "";
}
} // namespace

// For each file its SHA-1 as the host's sha1sum gives it (or, for the programs, as the
// library gives it here) and the signature verdict the library gives here; a file that
// cannot be read has no digest and makes the exit code 1.
TEST(Kelinfo, ShowsTheDigestAndSignatureOfAFile)
{
    std::map<std::string, std::string> host = HostDigests();
    for (const char* name : {"bytes-0.bin", "bytes-1025.bin", "bytes-5242880.bin"})
        ASSERT_EQ(40u, host[name].size()) << name << " is not in the host's SHA1SUMS";
    std::string digests = TestsFolder() + "\\digests\\";
    std::string signedFile = TestsFolder() + "\\signing\\trusted.exe";
    std::string signedDigest = OwnDigest(signedFile);
    ASSERT_EQ(40u, signedDigest.size());
    bool signedTrusted = kelFiles::IsSignatureTrusted(signedFile.c_str());
    std::string folder = keltest::MakeTempFolder("kelinfo");

    // The signed program with one byte of its code changed.
    std::string changed = folder + "\\changed.exe";
    std::string bytes = keltest::ReadFileBytes(signedFile);
    ASSERT_GT(bytes.size(), 4096u);
    bytes[bytes.size() / 4] ^= 0x01;
    ASSERT_TRUE(keltest::WriteFileBytes(changed, bytes));
    // The signed program under a name outside ASCII, given in the ANSI code page.
    char umlaut[8] = "";
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, 0, L"\u00fc", -1, umlaut, sizeof umlaut, NULL, &lost);
    std::string foreign = folder + "\\Pr" + umlaut + "fung.exe";
    bool haveForeign = !lost && CopyFileA(signedFile.c_str(), foreign.c_str(), FALSE);
    // A copy of a digest file at the longest path kelinfo takes: 259 characters.
    std::string deep = folder + "\\" + std::string(200 - folder.size() - 1, 'd');
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL)) << deep;
    std::string longest = deep + "\\" + std::string(259 - deep.size() - 1 - 4, 'f') + ".bin";
    ASSERT_EQ(259u, longest.size());
    ASSERT_TRUE(CopyFileA((digests + "bytes-1025.bin").c_str(), longest.c_str(), FALSE));
    std::string missing = folder + "\\missing.bin";

    struct Case
    {
        std::string path;
        std::string digestLine;
        bool trusted;
        DWORD exitCode;
    } cases[] = {
        {digests + "bytes-0.bin", "  SHA-1: " + host["bytes-0.bin"], false, 0},
        {digests + "bytes-1025.bin", "  SHA-1: " + host["bytes-1025.bin"], false, 0},
        {digests + "bytes-5242880.bin", "  SHA-1: " + host["bytes-5242880.bin"], false, 0},
        {longest, "  SHA-1: " + host["bytes-1025.bin"], false, 0},
        {signedFile, "  SHA-1: " + signedDigest, signedTrusted, 0},
        {changed, "  SHA-1: " + OwnDigest(changed), false, 0},
        {missing, "  SHA-1: not computed (Error opening file " + missing + " Error: 2)", false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        KelinfoRun run = Kelinfo({"/file:" + c.path});
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ("", run.err);
        // The digits HashFile writes itself go through the same text stream.
        EXPECT_TRUE(run.crlf);
        ASSERT_EQ(19u, run.lines.size()) << run.out;
        // The report, a blank line, then the file's three lines.
        EXPECT_EQ("", run.lines[15]);
        EXPECT_EQ("File: " + c.path, run.lines[16]);
        EXPECT_EQ(c.digestLine, run.lines[17]);
        EXPECT_EQ(c.trusted ? "  Signature: trusted" : "  Signature: not trusted", run.lines[18]);
    }

    // The name reaches the UTF-8 signature check intact: the copy is as trusted as the
    // original.
    EXPECT_TRUE(haveForeign) << "no copy named with the u-umlaut of code page " << GetACP();
    KelinfoRun foreignRun = Kelinfo({"/file:" + foreign});
    keltest::RemoveTree(folder);
    EXPECT_EQ(0u, foreignRun.exitCode);
    EXPECT_EQ("  SHA-1: " + signedDigest, LineStarting(foreignRun.lines, "  SHA-1: "));
    if (!signedTrusted)
        GTEST_SKIP() << "the test CA is no trusted root here, so the signed program's copy "
                        "cannot show that its name reached the signature check intact";
    EXPECT_EQ("  Signature: trusted", LineStarting(foreignRun.lines, "  Signature: "));
}

// The command line: switches in any letter case and in any order, each answered in the
// order given; anything not understood (a path or text longer than the library takes among
// it) is refused with the usage on the standard error, before anything is looked at.
TEST(Kelinfo, TakesItsCommandLineAsDocumented)
{
    std::string digests = TestsFolder() + "\\digests\\";
    std::string file = digests + "bytes-1.bin";
    std::string tooLong = "C:\\" + std::string(253, 'p') + ".bin"; // 260 characters
    ASSERT_EQ(260u, tooLong.size());
    // "/products:" and a text make one argument, which the library's switch test reads
    // only when it holds fewer than 4096 characters.
    std::string longestText(4095 - 10, 'q');
    std::string tooLongText(4096 - 10, 'q');

    struct Case
    {
        std::vector<std::string> arguments;
        DWORD exitCode;
        std::vector<std::string> headings; // the lines that begin each section, in order
        const char* error;                  // what the standard error begins with, or ""
    } cases[] = {
        {{}, 0, {"System Info "}, ""},
        {{"/PRODUCTS:kelinfo-none", "/File:" + file, "/products:kelinfo-other"},
         0,
         {"System Info ", "Installed products whose display name contains \"kelinfo-none\":",
          "File: " + file, "Installed products whose display name contains \"kelinfo-other\":"},
         ""},
        {{"/products:" + longestText}, 0, {"System Info ", "Installed products whose"}, ""},
        {{"/?"}, 0, {"Usage: kelinfo "}, ""},
        {{"/file:" + file, "/bogus"}, 2, {}, "kelinfo: not understood: /bogus\nUsage: kelinfo "},
        {{"/file:" + tooLong}, 2, {}, "kelinfo: the path holds more than 259 characters.\n"},
        {{"/products:" + tooLongText}, 2, {}, "kelinfo: not understood: /products:qqq"},
        {{"file:" + file}, 2, {}, "kelinfo: not understood: file:"},
    };
    for (const Case& c : cases)
    {
        std::string trace;
        for (const std::string& argument : c.arguments)
            trace += argument.substr(0, 40) + " ";
        SCOPED_TRACE(trace);
        KelinfoRun run = Kelinfo(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
        EXPECT_TRUE(run.crlf);
        EXPECT_EQ(0u, run.err.compare(0, strlen(c.error), c.error)) << run.err;
        if (c.error[0] != '\0')
        {
            EXPECT_NE(std::string::npos, run.err.find("Usage: kelinfo ")) << run.err;
        }
        // Each section's heading in order, each after the one before.
        size_t at = 0;
        for (const std::string& heading : c.headings)
        {
            size_t found = run.out.find(heading, at);
            EXPECT_NE(std::string::npos, found) << heading << " after " << at << ":\n" << run.out;
            at = found == std::string::npos ? at : found + heading.size();
        }
        if (c.headings.empty())
        {
            EXPECT_EQ("", run.out);
        }
        else if (c.headings[0] != "System Info ")
        {
            EXPECT_EQ(std::string::npos, run.out.find("System Info")) << run.out;
        }
    }
}
