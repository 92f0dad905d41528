#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <iphlpapi.h>
#include <lm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::EnrollmentFile;
using keltest::EnvironmentChange;
using keltest::WallBuffer;

// Values below HKEY_LOCAL_MACHINE, changed for one test.
struct ValueChange : keltest::ValueChange
{
    // Fixes the root key and leaves the work to the base. In the tests below a NULL text stands
    // for a missing value, while "" is a value that exists but is empty.
    ValueChange(const char* key, const char* name, const char* text)
        : keltest::ValueChange(HKEY_LOCAL_MACHINE, key, name, text)
    {
    }
};

namespace
{
// The three keys are relative to HKEY_LOCAL_MACHINE: the ValueChange above supplies that root, so
// none may be written into them.
const char BIOS_KEY[] = "Hardware\\Description\\System\\BIOS";
const char VERSION_KEY[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char PGP_KEY[] = "Software\\Kelmorra\\PGP";

// Splits at line feeds and drops them. "a\n\nb" gives "a", "" and "b": an empty line counts. A
// closing line feed adds no extra line, since start then equals the size, and an empty text gives
// no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start)); // a last line without its line feed
    return lines;
}

// The format must hold exactly one %s and no other conversion, as value is the only argument
// passed. A result beyond 8191 characters is cut.
std::string Format(const char* format, const std::string& value)
{
    char line[8192];
    snprintf(line, sizeof line, format, value.c_str());
    return line;
}

// Reads a byte count that the host side puts in the environment, for example
// KELTEST_HOST_DISK_Z_TOTAL, and turns it into decimal megabytes: 499963174912 becomes 499963, the
// remainder dropped. An unset variable gives 0, which a comparison with a real drive then exposes.
unsigned long long HostMB(char letter, const char* figure)
{
    char name[64];
    snprintf(name, sizeof name, "KELTEST_HOST_DISK_%c_%s", letter, figure);
    const char* text = getenv(name);
    return text == NULL ? 0 : strtoull(text, NULL, 10) / 1000000;
}

bool TokenElevated()
{
    HANDLE token = NULL;
    // Zeroed first, so that a query that fails reads as not elevated.
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return elevation.TokenIsElevated != 0;
}

// Builds the SID of the built-in Administrators group, S-1-5-32-544, and asks whether the current
// token holds it. CheckTokenMembership counts only enabled groups, so an administrator running
// with a filtered token is reported as no member.
bool InAdministrators()
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    PSID admins = NULL;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                             0, 0, 0, 0, &admins);
    BOOL member = FALSE;
    CheckTokenMembership(NULL, admins, &member);
    // AllocateAndInitializeSid's memory must go back through FreeSid, after the membership check
    // has used it.
    FreeSid(admins);
    return member != FALSE;
}

std::string UserName()
{
    char name[256] = "";
    // Goes in as the buffer's size and comes back as the length used, terminator included, so it
    // has to be set before each call.
    DWORD size = sizeof name;
    GetUserNameA(name, &size);
    return name;
}

// The fifteen lines in order, each judged against what the prefix itself reports.
TEST(kelSystemReport, FifteenLinesAgainstThePrefix)
{
    EnrollmentFile none(NULL);
    ValueChange untagged(PGP_KEY, "RestrictedData", NULL);
    SYSTEMTIME before;
    GetSystemTime(&before);
    GuardedBuffer<4096> report;
    kelSystem::GetSystemReport(report.get());
    EXPECT_TRUE(report.GuardIntact());
    std::string text = report.get();
    RecordProperty("report", text);
    EXPECT_EQ(std::string::npos, text.find('\r'));
    ASSERT_EQ('\n', text[text.size() - 1]);
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(15u, lines.size()) << text;

    int month, day, year, hour, minute, second, millisecond;
    char rest;
    ASSERT_EQ(7, sscanf(lines[0].c_str(), "System Info %d/%d/%d %d:%d:%d:%d%c", &month, &day,
                        &year, &hour, &minute, &second, &millisecond, &rest))
        << lines[0];
    EXPECT_EQ(before.wYear, year);
    EXPECT_EQ(before.wMonth, month);
    EXPECT_EQ(before.wDay, day);
    EXPECT_EQ(before.wHour, hour);
    EXPECT_LE(abs(minute * 60 + second - (before.wMinute * 60 + before.wSecond)), 2);

    char program[MAX_PATH];
    GetModuleFileNameA(NULL, program, sizeof program);
    EXPECT_EQ(Format("Program: %s", program), lines[1]);

    // The program's drive (here the build tree's, behind Z:), against the host's figures.
    std::string drive = std::string(program).substr(0, 3);
    unsigned long long total = 0, freeSpace = 0;
    ASSERT_EQ(1, sscanf(lines[2].c_str(), ("MB Total for drive " + drive + " = %llu").c_str(),
                        &total))
        << lines[2];
    EXPECT_EQ(HostMB(program[0], "TOTAL"), total);
    ASSERT_EQ(1, sscanf(lines[3].c_str(), ("MB Free for drive " + drive + " = %llu").c_str(),
                        &freeSpace))
        << lines[3];
    EXPECT_LT(llabs((long long)freeSpace - (long long)HostMB(program[0], "FREE")), 2000);

    std::string vendor = keltest::MachineText(BIOS_KEY, "BIOSVendor");
    std::string version = keltest::MachineText(BIOS_KEY, "BIOSVersion");
    EXPECT_EQ("BIOS: " + (version.empty() ? vendor : vendor + " " + version), lines[4]);
    EXPECT_EQ("User Profile Directory: " + keltest::EnvironmentText("USERPROFILE"), lines[5]);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_EQ(Format("Windows Directory: %s", windows), lines[6]);
    // Wine's registry says Windows 7 Service Pack 1, whatever Kernel32.dll's resource says.
    EXPECT_EQ("Windows Version: " + keltest::MachineText(VERSION_KEY, "ProductName") + " " +
                  keltest::MachineText(VERSION_KEY, "CSDVersion"),
              lines[7]);
    EXPECT_EQ(keltest::IsWindows64() ? "Windows is 64 bit." : "Windows is 32 bit.", lines[8]);
    EXPECT_EQ("Logged in User: " + UserName(), lines[9]);
    EXPECT_EQ(InAdministrators() ? "The user is an administrator."
                                 : "The user is not an administrator.",
              lines[10]);
    EXPECT_EQ(TokenElevated() ? "This program is running elevated."
                              : "This program is not running elevated.",
              lines[11]);
    LPWSTR joined = NULL;
    NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
    NetGetJoinInformation(NULL, &joined, &status);
    NetApiBufferFree(joined);
    EXPECT_EQ(status == NetSetupDomainName ? "This computer is a member of a domain."
                                           : "This computer is not a member of a domain.",
              lines[12]);
    EXPECT_EQ("enrollment.txt is missing.", lines[13]);
    EXPECT_EQ("This computer has not been KWDE Tagged..", lines[14]);
}

// The last two lines follow the enrollment file and the tag.
TEST(kelSystemReport, EnrollmentAndTagLines)
{
    // The three rows take the enrollment line through its three forms: no file, a file that grants
    // high risk access and one that does not. The tags alternate between accepted and refused
    // values.
    const struct
    {
        const char* enrollment;
        const char* tag;
        const char* enrollmentLine;
        const char* tagLine;
    } cases[] = {
        {NULL, "1", "enrollment.txt is missing.", "This computer has been KWDE Tagged."},
        {"KU High Risk=True\n", "no", "This computer has access to high risk data.",
         "This computer has not been KWDE Tagged.."},
        {"KU High Risk=False\n", "TRUE", "This computer does not have access to high risk data.",
         "This computer has been KWDE Tagged."},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(i);
        // Named objects, so that both last until the end of the pass. Unnamed temporaries would be
        // gone before the report is written.
        EnrollmentFile file(cases[i].enrollment);
        ValueChange tag(PGP_KEY, "RestrictedData", cases[i].tag);
        char report[4096];
        kelSystem::GetSystemReport(report);
        std::vector<std::string> lines = Lines(report);
        ASSERT_EQ(15u, lines.size());
        EXPECT_EQ(cases[i].enrollmentLine, lines[13]);
        EXPECT_EQ(cases[i].tagLine, lines[14]);
    }
}

// A BIOS text long enough to fill the report: it is cut at 4095 characters, at the wall
// as behind guard bytes, and the lines after it are lost.
TEST(kelSystemReport, CutAtTheBuffersEnd)
{
    // The BIOS line alone needs 6 + 4000 = 4006 characters, which leaves 89 of the 4095 for the
    // four lines before it. Those take more than that, so the cut falls among the V's.
    std::string vendor(4000, 'V');
    ValueChange vendorValue(BIOS_KEY, "BIOSVendor", vendor.c_str());
    ValueChange versionValue(BIOS_KEY, "BIOSVersion", NULL);
    GuardedBuffer<4096> guarded;
    kelSystem::GetSystemReport(guarded.get());
    EXPECT_TRUE(guarded.GuardIntact());
    std::string text = guarded.get();
    EXPECT_EQ(4095u, text.size());
    std::vector<std::string> lines = Lines(text);
    // Four whole lines and the cut one, which has lost its line feed and is picked up by the last
    // step of Lines.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(0u, lines[4].find("BIOS: VVVV"));
    WallBuffer walled(4096);
    kelSystem::GetSystemReport(walled.get());
    // The two reports are made at different moments and may differ from the time onwards, so only
    // their first three characters are compared.
    EXPECT_EQ(text.substr(0, 3), std::string(walled.get()).substr(0, 3));
    EXPECT_EQ(4095u, strlen(walled.get()));
}

TEST(kelSystemQueries, UtcTimeText)
{
    SYSTEMTIME before;
    GetSystemTime(&before);
    WallBuffer walled(4096);
    kelSystem::GetUtcTimeText(walled.get());
    GuardedBuffer<4096> guarded;
    kelSystem::GetUtcTimeText(guarded.get());
    EXPECT_TRUE(guarded.GuardIntact());
    int month, day, year, hour, minute, second, millisecond;
    ASSERT_EQ(7, sscanf(walled.get(), "%d/%d/%d %d:%d:%d:%d", &month, &day, &year, &hour,
                        &minute, &second, &millisecond));
    EXPECT_EQ(before.wYear, year);
    EXPECT_EQ(before.wMonth, month);
    EXPECT_EQ(before.wDay, day);
    EXPECT_LE(millisecond, 999);
    // No field is padded.
    char unpadded[64];
    // Rebuilds the text from the parsed numbers, which loses leading zeros and anything behind the
    // milliseconds. A padded "09:05" would come back as "9:5" and fail the comparison.
    snprintf(unpadded, sizeof unpadded, "%d/%d/%d %d:%d:%d:%d", month, day, year, hour, minute,
             second, millisecond);
    EXPECT_STREQ(unpadded, walled.get());
}

TEST(kelSystemQueries, BiosText)
{
    // Wine leaves both values empty; they are set here as a computer's firmware gives them.
    const struct
    {
        // The rows settle where the blank goes: it is written whenever there is a version, even
        // with no vendor (" 2.14.0"), and left out when the version is missing or empty.
        const char* vendor;
        const char* version;
        const char* text;
    } cases[] = {
        {"Kelmorra BIOS", "2.14.0", "Kelmorra BIOS 2.14.0"},
        {"Kelmorra BIOS", NULL, "Kelmorra BIOS"},
        {"Kelmorra BIOS", "", "Kelmorra BIOS"},
        {NULL, "2.14.0", " 2.14.0"},
        {NULL, NULL, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].text);
        ValueChange vendor(BIOS_KEY, "BIOSVendor", cases[i].vendor);
        ValueChange version(BIOS_KEY, "BIOSVersion", cases[i].version);
        GuardedBuffer<4096> text;
        kelSystem::GetBiosText(text.get());
        EXPECT_STREQ(cases[i].text, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    // Both values of the longest length: the join is cut at 4095 characters.
    std::string longest(4095, 'B');
    // Uncut, the join would be 4095 + 1 + 4095 = 8191 characters. The vendor fills all 4095 that
    // fit, so neither the blank nor the version appears in the expected text.
    ValueChange vendor(BIOS_KEY, "BIOSVendor", longest.c_str());
    ValueChange version(BIOS_KEY, "BIOSVersion", longest.c_str());
    GuardedBuffer<4096> guarded;
    kelSystem::GetBiosText(guarded.get());
    EXPECT_EQ(longest, std::string(guarded.get()));
    EXPECT_TRUE(guarded.GuardIntact());
    WallBuffer walled(4096);
    kelSystem::GetBiosText(walled.get());
    EXPECT_EQ(longest, std::string(walled.get()));
}

TEST(kelSystemQueries, UserProfileFolder)
{
    GuardedBuffer<260> folder;
    EXPECT_TRUE(kelSystem::GetUserProfileFolder(folder.get()));
    EXPECT_EQ(keltest::EnvironmentText("USERPROFILE"), std::string(folder.get()));
    EXPECT_TRUE(folder.GuardIntact());
    {
        // 259 characters fill the folder to the wall.
        std::string longest = "C:\\" + std::string(256, 'p');
        // "C:\" and 256 letters make 259 characters, and the terminator takes the last of the 260
        // bytes. One more letter would not fit.
        EnvironmentChange profile("USERPROFILE", longest.c_str());
        WallBuffer walled(260);
        EXPECT_TRUE(kelSystem::GetUserProfileFolder(walled.get()));
        EXPECT_EQ(longest, std::string(walled.get()));
    }
    const char* failing[] = {NULL, ""};
    for (size_t i = 0; i < 2; ++i)
    {
        // Unset (or empty): false with the empty text, not the variable's name.
        EnvironmentChange profile("USERPROFILE", failing[i]);
        GuardedBuffer<260> empty;
        EXPECT_FALSE(kelSystem::GetUserProfileFolder(empty.get()));
        EXPECT_STREQ("", empty.get());
        EXPECT_TRUE(empty.GuardIntact());
    }
    {
        // Too long to expand: false, not the unexpanded name.
        std::string tooLong = "C:\\" + std::string(300, 'p');
        // 303 characters cannot fit in 260 bytes. The function has to report this and leave an
        // empty text, not a cut path that would name some other folder.
        EnvironmentChange profile("USERPROFILE", tooLong.c_str());
        GuardedBuffer<260> empty;
        EXPECT_FALSE(kelSystem::GetUserProfileFolder(empty.get()));
        EXPECT_STREQ("", empty.get());
        EXPECT_TRUE(empty.GuardIntact());
    }
}

TEST(kelSystemQueries, WindowsAndSystemFolders)
{
    char windows[MAX_PATH];
    char system[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    GetSystemDirectoryA(system, sizeof system);
    GuardedBuffer<260> guardedWindows;
    GuardedBuffer<260> guardedSystem;
    EXPECT_TRUE(kelSystem::GetWindowsFolder(guardedWindows.get()));
    EXPECT_TRUE(kelSystem::GetSystemFolder(guardedSystem.get()));
    EXPECT_STREQ(windows, guardedWindows.get());
    EXPECT_STREQ(system, guardedSystem.get());
    EXPECT_TRUE(guardedWindows.GuardIntact());
    EXPECT_TRUE(guardedSystem.GuardIntact());
    WallBuffer walledWindows(260);
    WallBuffer walledSystem(260);
    EXPECT_TRUE(kelSystem::GetWindowsFolder(walledWindows.get()));
    EXPECT_TRUE(kelSystem::GetSystemFolder(walledSystem.get()));
    EXPECT_STREQ(windows, walledWindows.get());
    EXPECT_STREQ(system, walledSystem.get());
}

TEST(kelSystemQueries, WindowsVersionText)
{
    // The prefix's own: the 32-bit prefix runs as Windows 7 (product name and service
    // pack), the 64-bit one as Windows 10 (product name and DisplayVersion, or ReleaseId).
    GuardedBuffer<4096> reported;
    kelSystem::GetWindowsVersionText(reported.get());
    std::string product = keltest::MachineText(VERSION_KEY, "ProductName");
    std::string release = keltest::MachineText(VERSION_KEY, "DisplayVersion");
    if (release.empty())
        release = keltest::MachineText(VERSION_KEY, "ReleaseId");
    bool windows10 = product.find("Windows 10") != std::string::npos;
    EXPECT_EQ(product + " " +
                  (windows10 ? release : keltest::MachineText(VERSION_KEY, "CSDVersion")),
              std::string(reported.get()));
    RecordProperty("windows_version", reported.get());
    EXPECT_TRUE(reported.GuardIntact());

    // The values these systems hold; NULL is a value the system lacks.
    const struct
    {
        const char* product;
        const char* build;
        const char* release;
        const char* displayVersion;
        const char* servicePack;
        const char* text;
    } cases[] = {
        {"Windows 10 Enterprise", "17134", "1803", NULL, "Service Pack 9",
         "Windows 10 Enterprise 1803"},
        {"Windows 10 Pro", "19045", "2009", "22H2", NULL, "Windows 10 Pro 22H2"},
        {"Windows 10 Pro", "22631", "2009", "23H2", NULL, "Windows 11 Pro 23H2"},
        {"Windows 10 Enterprise", "26100", "2009", "24H2", NULL, "Windows 11 Enterprise 24H2"},
        {"Windows 10 Pro", "22000", "2009", "21H2", NULL, "Windows 11 Pro 21H2"},
        {"Windows 10 Pro", "21999", "2009", NULL, NULL, "Windows 10 Pro 2009"},
        {"Windows 10 Pro", "22000", "2009", "", NULL, "Windows 11 Pro 2009"},
        {"Windows 10 Pro", NULL, NULL, "22H2", NULL, "Windows 10 Pro 22H2"},
        {"Windows Server 2022 Datacenter", "20348", "2009", "21H2", NULL,
         "Windows Server 2022 Datacenter "},
        {"Windows Server 2025 Datacenter", "26100", "2009", "24H2", NULL,
         "Windows Server 2025 Datacenter "},
        {"Windows 7 Professional", "7601", "1803", "22H2", "Service Pack 1",
         "Windows 7 Professional Service Pack 1"},
        {"Windows 7 Professional", NULL, NULL, NULL, NULL, "Windows 7 Professional "},
        {"windows 10 pro", "22631", NULL, NULL, "Service Pack 1", "Windows 11 pro "},
        {"windows 10 pro", NULL, NULL, NULL, "Service Pack 1", "windows 10 pro "},
        {NULL, "22631", NULL, "23H2", "Service Pack 1", " Service Pack 1"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].text);
        ValueChange productValue(VERSION_KEY, "ProductName", cases[i].product);
        ValueChange build(VERSION_KEY, "CurrentBuildNumber", cases[i].build);
        ValueChange releaseValue(VERSION_KEY, "ReleaseId", cases[i].release);
        ValueChange displayVersion(VERSION_KEY, "DisplayVersion", cases[i].displayVersion);
        ValueChange servicePack(VERSION_KEY, "CSDVersion", cases[i].servicePack);
        GuardedBuffer<4096> text;
        kelSystem::GetWindowsVersionText(text.get());
        EXPECT_STREQ(cases[i].text, text.get());
        EXPECT_TRUE(text.GuardIntact());
    }
    std::string longest(4095, 'W');
    ValueChange productValue(VERSION_KEY, "ProductName", longest.c_str());
    WallBuffer walled(4096);
    kelSystem::GetWindowsVersionText(walled.get());
    EXPECT_EQ(longest, std::string(walled.get()));
    // Windows 11's name and the release together at the end of the buffer.
    std::string longest11 = "Windows 10" + std::string(4080, 'w');
    ValueChange product11(VERSION_KEY, "ProductName", longest11.c_str());
    ValueChange build11(VERSION_KEY, "CurrentBuildNumber", "22631");
    ValueChange release11(VERSION_KEY, "DisplayVersion", "23H2");
    WallBuffer walled11(4096);
    kelSystem::GetWindowsVersionText(walled11.get());
    EXPECT_EQ("Windows 11" + std::string(4080, 'w') + " 23H2", std::string(walled11.get()));
}

TEST(kelSystemQueries, UserAndDomain)
{
    GuardedBuffer<255> user;
    EXPECT_TRUE(kelSystem::GetLoggedOnUser(user.get()));
    EXPECT_EQ(UserName(), std::string(user.get()));
    EXPECT_TRUE(user.GuardIntact());
    WallBuffer walledUser(255);
    EXPECT_TRUE(kelSystem::GetLoggedOnUser(walledUser.get()));
    EXPECT_EQ(UserName(), std::string(walledUser.get()));

    // A local account's domain is the computer's name.
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computer;
    GetComputerNameA(computer, &size);
    GuardedBuffer<255> account;
    GuardedBuffer<255> domain;
    // Both outputs come from one call, so each has its own guard, and an overrun of either is seen
    // separately.
    EXPECT_TRUE(kelSystem::GetUserAndDomain(account.get(), domain.get()));
    EXPECT_EQ(UserName(), std::string(account.get()));
    EXPECT_STREQ(computer, domain.get());
    EXPECT_TRUE(account.GuardIntact());
    EXPECT_TRUE(domain.GuardIntact());
    WallBuffer walledAccount(255);
    WallBuffer walledDomain(255);
    EXPECT_TRUE(kelSystem::GetUserAndDomain(walledAccount.get(), walledDomain.get()));
    EXPECT_STREQ(computer, walledDomain.get());
    RecordProperty("domain", domain.get());
}

TEST(kelSystemQueries, DomainAndWorkgroup)
{
    LPWSTR name = NULL;
    NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
    ASSERT_EQ((DWORD)NERR_Success, NetGetJoinInformation(NULL, &name, &status));
    char expected[255] = "";
    // A length of -1 converts the terminator as well. The conversion must come before
    // NetApiBufferFree, which ends the life of name.
    WideCharToMultiByte(CP_ACP, 0, name, -1, expected, sizeof expected, NULL, NULL);
    NetApiBufferFree(name);
    RecordProperty("join_name", expected);
    RecordProperty("join_status", (int)status);
    // A prefix is in a workgroup: no domain name, the workgroup's name.
    ASSERT_EQ(NetSetupWorkgroupName, status);
    EXPECT_FALSE(kelSystem::IsDomainMember());
    GuardedBuffer<255> domain;
    // On the same machine GetDomainName leaves an empty text while GetJoinName gives the
    // workgroup's name: only the first depends on membership of a domain.
    kelSystem::GetDomainName(domain.get());
    EXPECT_STREQ("", domain.get());
    EXPECT_TRUE(domain.GuardIntact());
    WallBuffer walledDomain(255);
    kelSystem::GetDomainName(walledDomain.get());
    EXPECT_STREQ("", walledDomain.get());
    GuardedBuffer<255> join;
    kelSystem::GetJoinName(join.get());
    EXPECT_STREQ(expected, join.get());
    // Without this check, two empty texts would pass the comparison above and prove nothing.
    EXPECT_NE('\0', join.get()[0]);
    EXPECT_TRUE(join.GuardIntact());
    WallBuffer walled(255);
    kelSystem::GetJoinName(walled.get());
    EXPECT_STREQ(expected, walled.get());
}

// Linked adapter records, arranged as GetAdaptersInfo lays them out.
struct Adapters
{
    std::vector<IP_ADAPTER_INFO> records;
    // Appends a zeroed record whose six address bytes differ between records only in the last, so
    // the address chosen shows which record won. addressLength is stored as given and may disagree
    // with the six bytes copied.
    void Add(UINT type, const char* description, UINT addressLength, BYTE last)
    {
        IP_ADAPTER_INFO record;
        memset(&record, 0, sizeof record);
        record.Type = type;
        snprintf(record.Description, sizeof record.Description, "%s", description);
        record.AddressLength = addressLength;
        const BYTE address[] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, last};
        memcpy(record.Address, address, sizeof address);
        records.push_back(record);
    }
    // Links are set here and not in Add, because a growing vector moves its records and would
    // leave earlier pointers dangling. Call it after the last Add. Calling it again sets the same
    // links, and the last record keeps the NULL it was zeroed with.
    IP_ADAPTER_INFO* List()
    {
        for (size_t i = 0; i + 1 < records.size(); ++i)
            records[i].Next = &records[i + 1];
        return records.empty() ? NULL : &records[0];
    }
};

TEST(kelSystemMacAddress, ChoiceOverArrangedRecords)
{
    const UINT ethernet = MIB_IF_TYPE_ETHERNET;
    const struct
    {
        const char* name;
        const char* expected;
        // Lambdas convert to a plain function pointer only if they capture nothing, which is why
        // the Ethernet type is handed in as an argument.
        void (*arrange)(Adapters&, UINT);
    } cases[] = {
        {"none", "", [](Adapters&, UINT) {}},
        {"only a virtual adapter", "",
         [](Adapters& a, UINT e) { a.Add(e, "Hyper-V Virtual Ethernet Adapter", 6, 1); }},
        {"virtual, then physical", "00-1A-2B-C3-D4-0E",
         [](Adapters& a, UINT e) {
             a.Add(e, "Hyper-V Virtual Ethernet Adapter", 6, 1);
             a.Add(e, "Intel(R) Ethernet Connection I219-LM", 6, 0x0e);
         }},
        {"loopback, VPN, wireless, long address, then physical", "00-1A-2B-C3-D4-FF",
         [](Adapters& a, UINT e) {
             // Each of the five records before the physical one must be refused for its own
             // reason: the word loopback, " VPN " and Virtual, " vpn " in small letters, a type
             // other than Ethernet, and an address of 8 bytes instead of 6.
             a.Add(e, "Software Loopback Interface 1", 6, 1);
             a.Add(e, "Cisco AnyConnect VPN Virtual Miniport", 6, 2);
             a.Add(e, "Fortinet SSL vpn Adapter", 6, 3);
             a.Add(71, "Intel(R) Wireless-AC 9560", 6, 4);
             a.Add(e, "FireWire Ethernet", 8, 5);
             a.Add(e, "Realtek PCIe GbE Family Controller", 6, 0xff);
         }},
        {"letter case of the words ignored", "",
         [](Adapters& a, UINT e) {
             a.Add(e, "VMware VIRTUAL Ethernet", 6, 1);
             a.Add(e, "my loopback", 6, 2);
         }},
        // " VPN " needs its blanks: a name that merely contains the letters is physical.
        {"VPN without blanks", "00-1A-2B-C3-D4-07",
         [](Adapters& a, UINT e) { a.Add(e, "VPNet Ethernet", 6, 7); }},
        {"the first physical of two", "00-1A-2B-C3-D4-08",
         [](Adapters& a, UINT e) {
             // Both qualify, so the result depends on list order alone: the search must stop at
             // the first match.
             a.Add(e, "Ethernet A", 6, 8);
             a.Add(e, "Ethernet B", 6, 9);
         }},
        // More records than a fixed buffer of 16 holds.
        {"twenty adapters, the last physical", "00-1A-2B-C3-D4-14",
         [](Adapters& a, UINT e) {
             for (int i = 1; i < 20; ++i)
                 a.Add(e, "Hyper-V Virtual Switch", 6, (BYTE)i);
             // The last byte is 20 in decimal, printed in hexadecimal as 14. The nineteen virtual
             // adapters before it must all be walked past.
             a.Add(e, "Broadcom NetXtreme", 6, 20);
         }},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        Adapters adapters;
        adapters.records.reserve(32);
        cases[i].arrange(adapters, ethernet);
        GuardedBuffer<255> address;
        kelSystem::ChooseMacAddress(adapters.List(), address.get());
        EXPECT_STREQ(cases[i].expected, address.get());
        EXPECT_TRUE(address.GuardIntact());
        WallBuffer walled(255);
        kelSystem::ChooseMacAddress(adapters.List(), walled.get());
        EXPECT_STREQ(cases[i].expected, walled.get());
    }
}

// A record whose description fills its field without a terminator, the record's end
// at the wall: the description is read only within the record.
TEST(kelSystemMacAddress, DescriptionWithoutTerminator)
{
    WallBuffer memory(sizeof(IP_ADAPTER_INFO));
    // Built by hand because Adapters::Add writes descriptions with snprintf, which always
    // terminates them.
    IP_ADAPTER_INFO* record = (IP_ADAPTER_INFO*)memory.get();
    memset(record, 0, sizeof *record);
    record->Type = MIB_IF_TYPE_ETHERNET;
    // The letters contain none of the refused words, so the record counts as physical and its
    // address is expected.
    memset(record->Description, 'E', sizeof record->Description);
    record->AddressLength = 6;
    const BYTE address[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    memcpy(record->Address, address, sizeof address);
    // Everything behind the description is non-zero as well, up to the wall.
    memset(&record->Index, 0x41, sizeof record->Index);
    char chosen[255];
    kelSystem::ChooseMacAddress(record, chosen);
    EXPECT_STREQ("DE-AD-BE-EF-00-01", chosen);
}

// The prefix's real list (Wine lists the host's interfaces).
TEST(kelSystemMacAddress, ThePrefixAdapterList)
{
    ULONG size = 0;
    // The first call passes no buffer and only learns the size needed. It stays 0 if there are no
    // adapters, and the extra byte in the vector keeps &bytes[0] valid then.
    GetAdaptersInfo(NULL, &size);
    std::vector<char> bytes(size + 1);
    IP_ADAPTER_INFO* list = (IP_ADAPTER_INFO*)&bytes[0];
    std::string adapters;
    std::string expected;
    if (size > 0 && GetAdaptersInfo(list, &size) == ERROR_SUCCESS)
    {
        for (IP_ADAPTER_INFO* a = list; a != NULL; a = a->Next)
        {
            char line[512];
            snprintf(line, sizeof line, "%s type %u length %u; ", a->Description, a->Type,
                     a->AddressLength);
            adapters += line;
            std::string description = a->Description;
            // Upper case makes the word search below blind to letter case. The cast matters
            // because toupper is undefined for the negative values a plain char can hold.
            for (size_t i = 0; i < description.size(); ++i)
                description[i] = (char)toupper((unsigned char)description[i]);
            // Repeats the rules of the arranged cases independently of kelSystem. The empty() test
            // keeps the first match, and with no match expected stays empty, which is then what
            // GetMacAddress must give.
            if (expected.empty() && a->Type == MIB_IF_TYPE_ETHERNET && a->AddressLength == 6 &&
                description.find("VIRTUAL") == std::string::npos &&
                description.find("LOOPBACK") == std::string::npos &&
                description.find(" VPN ") == std::string::npos)
            {
                snprintf(line, sizeof line, "%02X-%02X-%02X-%02X-%02X-%02X", a->Address[0],
                         a->Address[1], a->Address[2], a->Address[3], a->Address[4],
                         a->Address[5]);
                expected = line;
            }
        }
    }
    RecordProperty("adapters", adapters);
    GuardedBuffer<255> address;
    kelSystem::GetMacAddress(address.get());
    EXPECT_EQ(expected, std::string(address.get())) << adapters;
    EXPECT_TRUE(address.GuardIntact());
    WallBuffer walled(255);
    kelSystem::GetMacAddress(walled.get());
    EXPECT_EQ(expected, std::string(walled.get()));
}

TEST(kelSystemEnrollment, StatusOverFileContents)
{
    // 4100 blanks push the entry past the part of the file that is read, so a file that does grant
    // access still counts as 0.
    std::string late = std::string(4100, ' ') + "KU High Risk=True\n";
    const struct
    {
        const char* text;
        // 2 means no enrollment file, 1 that an entry is true, and 0 a file without such an entry,
        // even an empty one. Names and values match in any letter case, and the entry need not be
        // on the first line.
        int status;
    } cases[] = {
        {NULL, 2},
        {"KU High Risk=True\n", 1},
        {"ku restricted=true\n", 1},
        {"Name=PC1\nKU Prohibited=TRUE\n", 1},
        {"KU High Risk=False\nKU Restricted=False\n", 0},
        {"Name=PC1\n", 0},
        {"", 0},
        {late.c_str(), 0}, // beyond the first 4095 characters
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(i);
        EnrollmentFile file(cases[i].text);
        EXPECT_EQ(cases[i].status, kelSystem::GetEnrollmentStatus());
    }
}

// Without a usable ProgramData there is no enrollment file, even where the bare path
// "\Kelmorra\enrollment.txt" would find one on the current drive.
TEST(kelSystemEnrollment, ProgramDataUnsetOrTooLong)
{
    CreateDirectoryA("C:\\Kelmorra", NULL);
    FILE* file = fopen("C:\\Kelmorra\\enrollment.txt", "wb");
    ASSERT_TRUE(file != NULL);
    fputs("KU High Risk=True\n", file);
    fclose(file);
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    // From the root of C:, the bare path leads to the file just written, whose status would be 1.
    // Getting 2 below proves that the path was not tried.
    SetCurrentDirectoryA("C:\\");
    std::string tooLong = "C:\\" + std::string(300, 'd');
    const char* values[] = {NULL, "", tooLong.c_str()};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EnvironmentChange programData("ProgramData", values[i]);
        EXPECT_EQ(2, kelSystem::GetEnrollmentStatus());
    }
    // The order matters: the old current directory comes back first, and the file goes before its
    // folder, since RemoveDirectory removes only an empty one.
    SetCurrentDirectoryA(folder);
    DeleteFileA("C:\\Kelmorra\\enrollment.txt");
    RemoveDirectoryA("C:\\Kelmorra");
}

TEST(kelSystemKwdeTag, OverValues)
{
    // Only "1" and "true" in any letter case count, and the whole value must match: "11" and "true
    // " begin with an accepted text and are still refused.
    const struct
    {
        const char* value;
        bool tagged;
    } cases[] = {
        {"1", true},   {"true", true},   {"TRUE", true}, {"True", true}, {"yes", false},
        {"0", false},  {"", false},      {"true ", false}, {"11", false}, {NULL, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].value == NULL ? "(missing)" : cases[i].value);
        ValueChange tag(PGP_KEY, "RestrictedData", cases[i].value);
        EXPECT_EQ(cases[i].tagged, kelSystem::IsKwdeTagged());
    }
}
} // namespace
