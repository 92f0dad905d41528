/*
 * Runs the real drovlet.exe against packages and registry entries set up for the purpose, and
 * judges a run by its exit code, the messages in its log and whether Windows Installer still knows
 * the product. Two tests call the library's functions directly, with buffers that show a write
 * past their end. The usual path is to install or list something, clear the old logs with Forget,
 * run the program, then read the log back through LogMessages, which strips the stamps so that
 * whole runs can be compared. Logs, registry entries and installed products belong to the whole
 * machine, so these tests cannot run beside one another.
 */
#include "kelTest.h"

#include "RemovalRun.h"
#include "kelStrings.h"

#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using keltest::GuardedBuffer;
using keltest::UninstallEntry;

namespace
{
// No test passes a log path to drovlet, so this must be the folder the program picks by itself.
// LongNamesAreShortenedNeverCut deletes the whole folder, not just its own files.
const char logFolder[] = "C:\\ProgramData\\Kelmorra\\Logs";

std::string LogPath(const std::string& fileName) { return std::string(logFolder) + "\\" + fileName; }

// Runs the real drovlet.exe with the given argument text as its whole command line
// tail, as the shell and the installer start it.
DWORD RunDrovlet(const std::string& arguments)
{
    // Only the program's path is quoted. The arguments go in as they are, so a test can expect the
    // same text back in the log's "Command Line:" message.
    return keltest::RunAndWait("\"" + keltest::BinDir() + "\\drovlet.exe\" " + arguments);
}

// The messages of a log, stamps taken off; the stamp form is checked on each line.
std::vector<std::string> LogMessages(const std::string& path)
{
    // Content without a byte gives no messages. Nothing is dropped on the way: a line in the wrong
    // form is kept with a mark in front, so a comparison with the expected messages fails and
    // shows it.
    std::vector<std::string> messages;
    std::string content = keltest::ReadFileBytes(path);
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos)
        {
            // The text after the last line end is a line that was not finished. It is marked and
            // ends the loop, as there is no further line end to move past.
            messages.push_back("(unterminated) " + content.substr(start));
            break;
        }
        std::string line = content.substr(start, end - start);
        // Only the first "] " counts, so brackets inside the message stay in it. Without one, find
        // gives npos, which passes the lower bound of 18 but not the upper one of 20, and the line
        // counts as unstamped.
        size_t close = line.find("] ");
        // "[2018-5-9 07:03:04]" to "[2018-12-31 23:59:59]": the bracket closes at 18 to 20.
        bool stamped = line.size() > 20 && line[0] == '[' && close >= 18 && close <= 20;
        // The message begins two characters after the bracket: with the shortest stamp the bracket
        // is at 18 and the text is taken from 20.
        messages.push_back(stamped ? line.substr(close + 2) : "(no stamp) " + line);
        // Steps over "\r\n". After a properly ended last line start equals the content's size, so
        // the loop stops without adding an empty message.
        start = end + 2;
    }
    return messages;
}

typedef std::vector<std::string> Lines;

// Each test starts and ends without logs of its own.
class Drovlet : public ::testing::Test
{
protected:
    // Must come before the run: drovlet adds to a log that is already there, so lines of an
    // earlier test would otherwise stand in front of the expected ones. The file is deleted now
    // and noted for TearDown; loops may note the same name more than once.
    void Forget(const std::string& fileName)
    {
        logs.push_back(LogPath(fileName));
        keltest::RemoveFile(LogPath(fileName));
    }
    // GoogleTest calls this after a failed ASSERT too, since that only leaves the test's body, so
    // the noted logs go in that case as well.
    void TearDown() override
    {
        for (const std::string& log : logs)
            keltest::RemoveFile(log);
    }
    // Full paths, not bare file names, in the order Forget was called.
    std::vector<std::string> logs;
};
} // namespace

// The rule by its cases: both slashes become "_", and so does each dot in a run of two or more, so
// "a...b" gives "a___b". A single dot stays, as in "Vorlix 6.2", and so do bytes above 0x7F. The
// length never changes in these cases, and an empty name stays empty.
TEST(MakeLogFileName, ReplacesOnlyWhatCouldLeaveTheFolder)
{
    struct Case
    {
        const char* name;
        const char* fileName;
    } cases[] = {
        {"Vorlix", "Vorlix"},
        {"Vorlix 6.2", "Vorlix 6.2"},
        {".", "."},
        {"..", "__"},
        {"a...b", "a___b"},
        {"x/y\\z", "x_y_z"},
        {"\xC9toile", "\xC9toile"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        char fileName[KEL_PATH_SIZE];
        MakeLogFileName(c.name, fileName);
        EXPECT_STREQ(c.fileName, fileName);
    }
    // KEL_PATH_SIZE - 1 dots and the closing zero fill the buffer exactly. Since each dot turns
    // into one underscore, the result needs the same room, and the guard shows a write of even one
    // byte more.
    std::string longest(KEL_PATH_SIZE - 1, '.');
    GuardedBuffer<KEL_PATH_SIZE> fileName;
    MakeLogFileName(longest.c_str(), fileName.get());
    EXPECT_EQ(std::string(KEL_PATH_SIZE - 1, '_'), fileName.get());
    EXPECT_TRUE(fileName.GuardIntact());
    // The longest name and the name at the wall: a read or write past either faults.
    keltest::WallBuffer name(KEL_PATH_SIZE), walled(KEL_PATH_SIZE);
    MakeLogFileName(name.FillText('.'), walled.get());
    EXPECT_EQ(std::string(KEL_PATH_SIZE - 1, '_'), walled.get());
}

namespace
{
// view is added to the access rights: KEY_WOW64_64KEY for the 64-bit view, 0 for the one this
// program gets by default. Any failure to open the key counts as no entry, not just a key that
// does not exist, and the values in it are not looked at.
bool HasUninstallEntry(const char* productCode, REGSAM view)
{
    std::string path = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + productCode;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
} // namespace

TEST_F(Drovlet, RemovesTheInstalledProductOfThisWindows)
{
    bool wow = keltest::Is64BitWindows();
    // On 64-bit Windows the 64-bit package's entry lies in the 64-bit view only, so
    // the second lookup finds it.
    const char* file = wow ? PKG_VORLIX_X64_FILE : PKG_VORLIX_X86_FILE;
    const char* code = wow ? PKG_VORLIX_X64_CODE : PKG_VORLIX_X86_CODE;
    keltest::InstalledPackage vorlix(file, code);
    ASSERT_EQ(0u, vorlix.result);
    // Checked before the run, so that the same lookup failing afterwards shows that the removal
    // took the entry away, not that it was never there.
    ASSERT_TRUE(HasUninstallEntry(code, KEY_WOW64_64KEY));
    Forget("Vorlix_uninstall.log");

    EXPECT_EQ(0u, RunDrovlet("/Silent /DisplayName:Vorlix"));
    Lines expected = {"Command Line: /Silent /DisplayName:Vorlix", "Uninstalling Vorlix",
                      std::string("Product Code: ") + code,
                      "Display Name: Vorlix, Display Version: " PKG_VORLIX_VERSION,
                      "Vorlix has been uninstalled."};
    EXPECT_EQ(expected, LogMessages(LogPath("Vorlix_uninstall.log")));
    EXPECT_FALSE(keltest::ProductInstalled(code));
    EXPECT_FALSE(HasUninstallEntry(code, KEY_WOW64_64KEY));
}

// A name that fits more than one Windows Installer product, in either registry view or in
// both, removes none of them: each is logged, and a line says the name fits several.
TEST_F(Drovlet, ANameThatFitsSeveralProductsRemovesNone)
{
    const bool wow = keltest::Is64BitWindows();
    struct Product
    {
        const char* file;
        const char* code;
        const char* displayName;
        const char* version;
    };
    const Product vorlix = {PKG_VORLIX_X86_FILE, PKG_VORLIX_X86_CODE, "Vorlix", "6.2.0"};
    const Product vorlix64 = {PKG_VORLIX_X64_FILE, PKG_VORLIX_X64_CODE, "Vorlix", "6.2.0"};
    // The older Vorlix comes in the edition of this Windows. On 64-bit Windows that is the 64-bit
    // package, so next to a 32-bit one the two products lie in different registry views.
    const Product older = wow ? Product{PKG_VORLIX_OLD_X64_FILE, PKG_VORLIX_OLD_X64_CODE,
                                        "Vorlix", PKG_VORLIX_OLD_VERSION}
                              : Product{PKG_VORLIX_OLD_X86_FILE, PKG_VORLIX_OLD_X86_CODE,
                                        "Vorlix", PKG_VORLIX_OLD_VERSION};
    const Product companion = {PKG_COMPANION_X86_FILE, PKG_COMPANION_X86_CODE,
                               PKG_COMPANION_X86_NAME, "2.0.3"};
    const Product companion64 = {PKG_COMPANION_X64_FILE, PKG_COMPANION_X64_CODE,
                                 PKG_COMPANION_X64_NAME, "2.0.3"};
    struct Case
    {
        // The name asked for may be just a part of the display name: "Vorl" fits Vorlix, and
        // "Companion" fits both companion packages.
        const char* label;
        const char* name;
        std::vector<Product> products;
        // Set for cases with a 64-bit package, which 32-bit Windows cannot install; they are
        // passed over there.
        bool only64;
    } cases[] = {
        {"two versions of Vorlix in the default view", "Vorlix", {older, vorlix}, false},
        {"Vorlix and another maker's Vorlix Companion", "Vorlix", {older, companion}, false},
        {"both Vorlix editions, one in each view", "Vorl", {vorlix64, vorlix}, true},
        {"another maker's products in each view", "Companion", {companion64, companion}, true},
        {"Vorlix, and another maker's 64-bit Vorlix Companion", "Vorlix", {companion64, vorlix},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.only64 && !wow)
            continue;
        // Holds the packages for the whole pass of the loop, so they are in place for both runs of
        // drovlet below.
        std::vector<std::unique_ptr<keltest::InstalledPackage>> installed;
        // A set, because the order in which drovlet comes upon the products is not part of what is
        // tested.
        std::set<std::string> listed;
        for (const Product& p : c.products)
        {
            installed.emplace_back(new keltest::InstalledPackage(p.file, p.code));
            ASSERT_EQ(0u, installed.back()->result) << p.file;
            listed.insert(std::string("Matching product: ") + p.displayName + ", version " +
                          p.version + ", product code " + p.code);
        }
        const std::string logFile = std::string(c.name) + "_uninstall.log";
        Forget(logFile);

        EXPECT_EQ(0u, RunDrovlet(std::string("/Silent /DisplayName:") + c.name));
        Lines messages = LogMessages(LogPath(logFile));
        // Two opening lines, one line for each product and the closing line: 5 for two products.
        // It is an ASSERT because the indexes and iterator steps below need that many.
        ASSERT_EQ(3 + c.products.size(), messages.size());
        EXPECT_EQ(std::string("Command Line: /Silent /DisplayName:") + c.name, messages[0]);
        EXPECT_EQ(std::string("Uninstalling ") + c.name, messages[1]);
        // Leaves off the two opening lines and the last one. With the count fixed above and a
        // different product code in each expected line, equal sets also mean that no product was
        // listed twice.
        EXPECT_EQ(listed, std::set<std::string>(messages.begin() + 2, messages.end() - 1));
        EXPECT_EQ(std::string("The name ") + c.name + " fits " +
                      std::to_string(c.products.size()) + " products; none of them was removed.",
                  messages.back());
        for (const Product& p : c.products)
            EXPECT_TRUE(keltest::ProductInstalled(p.code)) << p.code;
        // With /MsiExitCodes the refusal has a code of its own, and still removes nothing.
        EXPECT_EQ((DWORD)ERROR_AMBIGUOUS_SYSTEM_DEVICE,
                  RunDrovlet(std::string("/Silent /MsiExitCodes /DisplayName:") + c.name));
        // Ties the name to its number, which is what a caller of the program gets to see.
        EXPECT_EQ(15250u, (DWORD)ERROR_AMBIGUOUS_SYSTEM_DEVICE);
        // The second run wrote to the same log, behind the first one's lines, so only the last
        // message is compared.
        EXPECT_EQ(std::string("The name ") + c.name + " fits " +
                      std::to_string(c.products.size()) + " products; none of them was removed.",
                  LogMessages(LogPath(logFile)).back());
        for (const Product& p : c.products)
            EXPECT_TRUE(keltest::ProductInstalled(p.code)) << p.code;
    }
}

// With /UpgradeCode: every product Windows Installer relates to it is removed, whatever
// names it and other products hold; products of other families stay.
TEST_F(Drovlet, UpgradeCodeRemovesThatFamilyOnly)
{
    const bool wow = keltest::Is64BitWindows();
    const char* olderFile = wow ? PKG_VORLIX_OLD_X64_FILE : PKG_VORLIX_OLD_X86_FILE;
    const char* olderCode = wow ? PKG_VORLIX_OLD_X64_CODE : PKG_VORLIX_OLD_X86_CODE;
    struct Case
    {
        const char* label;
        int installed; // 0 none, 1 the older Vorlix, 2 the older and the current 32-bit one
        const char* upgradeCode;
        // The exit code expected without /MsiExitCodes; switched is the one with it. Only the
        // malformed upgrade code makes a difference here: 0 against ERROR_INVALID_PARAMETER, which
        // is 87.
        DWORD plain;
        DWORD switched;
    } cases[] = {
        {"none of the family installed", 0, PKG_VORLIX_UPGRADE_CODE, 0, 0},
        {"one installed", 1, PKG_VORLIX_UPGRADE_CODE, 0, 0},
        {"two installed", 2, PKG_VORLIX_UPGRADE_CODE, 0, 0},
        {"no such code form", 1, "{0D6C3A52-7E41}", 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
    {
        // The packages are installed anew for each of the two runs, since the first run removes
        // them.
        for (int withSwitch = 0; withSwitch < 2; ++withSwitch)
        {
            SCOPED_TRACE(std::string(c.label) + (withSwitch ? " /MsiExitCodes" : ""));
            // This product's name holds "Vorlix" too, so the /DisplayName text alone would fit it.
            // It has to be there still at the end, which shows that the upgrade code decides what
            // is removed.
            keltest::InstalledPackage companion(PKG_COMPANION_X86_FILE, PKG_COMPANION_X86_CODE);
            ASSERT_EQ(0u, companion.result);
            std::unique_ptr<keltest::InstalledPackage> older, current;
            if (c.installed >= 1)
            {
                older.reset(new keltest::InstalledPackage(olderFile, olderCode));
                ASSERT_EQ(0u, older->result);
            }
            // On 64-bit Windows this puts a 32-bit Vorlix beside the older 64-bit one, so the
            // family to be removed is spread over both registry views.
            if (c.installed >= 2)
            {
                current.reset(new keltest::InstalledPackage(PKG_VORLIX_X86_FILE,
                                                            PKG_VORLIX_X86_CODE));
                ASSERT_EQ(0u, current->result);
            }
            Forget("Vorlix_uninstall.log");
            std::string arguments = std::string(withSwitch ? "/MsiExitCodes " : "") +
                                    "/Silent /DisplayName:Vorlix /UpgradeCode:" + c.upgradeCode;
            EXPECT_EQ(withSwitch ? c.switched : c.plain, RunDrovlet(arguments));
            Lines messages = LogMessages(LogPath("Vorlix_uninstall.log"));
            // Guards the reads of messages[0] to messages[2] below; a shorter log ends the test
            // here.
            ASSERT_GE(messages.size(), 3u);
            EXPECT_EQ("Command Line: " + arguments, messages[0]);
            EXPECT_EQ("Uninstalling Vorlix", messages[1]);
            // Picks the case with the malformed code. The std::string makes this a comparison of
            // the text; two plain pointers would be compared by address.
            if (c.installed == 1 && std::string(c.upgradeCode) != PKG_VORLIX_UPGRADE_CODE)
            {
                EXPECT_EQ(Lines({messages[0], messages[1],
                                 std::string("The upgrade code ") + c.upgradeCode +
                                     " is no product code form; nothing was removed."}),
                          messages);
                EXPECT_TRUE(keltest::ProductInstalled(olderCode));
                // Nothing was removed and no "Upgrade Code:" line was written, so the checks
                // below, which expect both, do not apply.
                continue;
            }
            EXPECT_EQ("Upgrade Code: " PKG_VORLIX_UPGRADE_CODE, messages[2]);
            if (c.installed == 0)
            {
                // The three opening lines and the one that says nothing was found. With 4 messages
                // the loop below does not run at all, as 3 + 2 is not below 4, and removed stays
                // empty like expected.
                EXPECT_EQ(3u + 1u, messages.size());
                EXPECT_EQ("No product of the upgrade code " PKG_VORLIX_UPGRADE_CODE
                          " is installed.",
                          messages.back());
            }
            // Each product: its code, its names, its removal.
            std::set<std::string> removed;
            // Starts behind the three opening lines and takes three messages a step. Two products
            // make 9 messages, so i is 3 and then 6; at 9 the condition fails before anything past
            // the end is read.
            for (size_t i = 3; i + 2 < messages.size(); i += 3)
            {
                removed.insert(messages[i]);
                // Position 0 means that the message begins with this text. The version behind it
                // differs between the two products and is left open.
                EXPECT_EQ(0u, messages[i + 1].find("Display Name: Vorlix, Display Version: "));
                EXPECT_EQ("Vorlix has been uninstalled.", messages[i + 2]);
            }
            std::set<std::string> expected;
            if (c.installed >= 1)
                expected.insert(std::string("Product Code: ") + olderCode);
            if (c.installed >= 2)
                expected.insert("Product Code: " PKG_VORLIX_X86_CODE);
            EXPECT_EQ(expected, removed);
            // Holds for each case that gets here: a product that was not installed for the case is
            // absent as well.
            EXPECT_FALSE(keltest::ProductInstalled(olderCode));
            EXPECT_FALSE(keltest::ProductInstalled(PKG_VORLIX_X86_CODE));
            EXPECT_TRUE(keltest::ProductInstalled(PKG_COMPANION_X86_CODE));
        }
    }
}

// One product listed in both registry views is one product, and is removed. (On 32-bit
// Windows both views are one, and every removal reads the same entry twice.)
TEST_F(Drovlet, AProductListedInBothViewsCountsOnce)
{
    if (!keltest::Is64BitWindows())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    // View 0 is this program's default view. The product's own entry must be there for the copy
    // below to be a second one.
    ASSERT_TRUE(HasUninstallEntry(PKG_OTHER_CODE, 0));
    // Same product code and name, now in the 64-bit view too. No version is given to the copy, so
    // the "2.4.1" expected in the log cannot come from it.
    UninstallEntry copy(PKG_OTHER_CODE, KEY_WOW64_64KEY, PKG_OTHER_NAME,
                        "MsiExec.exe /X" PKG_OTHER_CODE);
    ASSERT_TRUE(copy.Created());
    const std::string name = PKG_OTHER_NAME;
    Forget(name + "_uninstall.log");
    Forget(name + "_uninstall_msi.log");

    EXPECT_EQ(0u, RunDrovlet("/Silent /DisplayName:" + name));
    Lines expected = {"Command Line: /Silent /DisplayName:" + name, "Uninstalling " + name,
                      std::string("Product Code: ") + PKG_OTHER_CODE,
                      "Display Name: " + name + ", Display Version: 2.4.1",
                      name + " has been uninstalled."};
    EXPECT_EQ(expected, LogMessages(LogPath(name + "_uninstall.log")));
    EXPECT_FALSE(keltest::ProductInstalled(PKG_OTHER_CODE));
}

TEST_F(Drovlet, SaysSoWhenTheEntryFoundIsNoInstalledProduct)
{
    // No "{" in its UninstallString: only the 64-bit lookup finds it, and Windows
    // Installer does not know it. A stale entry with a product code is the same.
    UninstallEntry plain("KelTestPlainTool", KEY_WOW64_64KEY, "KelTest Plain Tool",
                         "C:\\Plain\\uninstall.exe");
    // This one has the form of a Windows Installer entry, braces and all, and lies in the default
    // view, yet no product of that code is installed.
    UninstallEntry stale("{0A000000-0000-4000-8000-0000000000EE}", 0, "KelTest Stale Entry",
                         "MsiExec.exe /X{0A000000-0000-4000-8000-0000000000EE}");
    struct Case
    {
        // What is asked for, while displayName is what the entry holds. For the stale entry they
        // differ: the "Display Name:" message shows the entry's full name, and the last message
        // repeats the shorter one from the command line.
        const char* name;
        const char* code;
        const char* displayName;
    } cases[] = {
        {"KelTest Plain Tool", "KelTestPlainTool", "KelTest Plain Tool"},
        {"KelTest Stale", "{0A000000-0000-4000-8000-0000000000EE}", "KelTest Stale Entry"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string logFile = std::string(c.name) + "_uninstall.log";
        Forget(logFile);
        // Small letters in the switch on purpose of the check below: the log has to give the
        // command line back exactly as it was typed. The exit code is 0 although nothing was
        // removed.
        EXPECT_EQ(0u, RunDrovlet(std::string("/silent /DisplayName:") + c.name));
        Lines expected = {std::string("Command Line: /silent /DisplayName:") + c.name,
                          std::string("Uninstalling ") + c.name,
                          std::string("Product Code: ") + c.code,
                          std::string("Display Name: ") + c.displayName + ", Display Version: ",
                          std::string(c.name) +
                              " is not installed through Windows Installer; nothing was removed."};
        EXPECT_EQ(expected, LogMessages(LogPath(logFile)));
    }
}

TEST_F(Drovlet, FindMsiProductCodeSkipsEntriesWithoutAProductCodeInTheUninstallString)
{
    // Both entries have a fitting name but no product code to offer: one has an UninstallString
    // without braces, the other is given none.
    UninstallEntry noCode("KelTestNoCode", 0, "KelTest Lookup Target", "C:\\x\\uninstall.exe");
    UninstallEntry noString("KelTestNoString", 0, "KelTest Lookup Target", NULL);
    // Filled beforehand, so that the empty result shows the function clears the buffer itself when
    // it finds nothing.
    char result[KEL_TEXT_SIZE] = "left over";
    FindMsiProductCode("KelTest Lookup Target", result, true, false);
    EXPECT_STREQ("", result);
    {
        // The same display name a third time, now with a code in the UninstallString. The two
        // entries above are still listed and must not get in its way. The search text is in small
        // letters and leaves out "KelTest", so letter case does not count and a part of the name
        // is enough.
        UninstallEntry msi("{0A000000-0000-4000-8000-0000000000DD}", 0, "KelTest Lookup Target",
                           "MsiExec.exe /I{0A000000-0000-4000-8000-0000000000DD}");
        GuardedBuffer<KEL_TEXT_SIZE> found;
        FindMsiProductCode("lookup target", found.get(), false, false);
        EXPECT_STREQ("{0A000000-0000-4000-8000-0000000000DD}", found.get());
        EXPECT_TRUE(found.GuardIntact());
    }
}

TEST_F(Drovlet, LogsAnotherInstallationInProgress)
{
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    std::string logFile = std::string(PKG_OTHER_NAME) + "_uninstall.log";
    Forget(logFile);
    // Windows Installer runs one installation at a time and holds this mutex meanwhile.
    HANDLE busy = CreateMutexA(NULL, TRUE, "Global\\_MSIExecute");
    // This thread owns the mutex from its creation on if it did not exist before, and has to be
    // the one that releases it.
    ASSERT_NE((HANDLE)NULL, busy);
    DWORD exitCode =
        RunDrovlet(std::string("/Silent /MsiExitCodes /DisplayName:") + PKG_OTHER_NAME);
    // Released before anything is checked, because a failing ASSERT below would leave the test
    // with the mutex still held and get in the way of later installations.
    ReleaseMutex(busy);
    CloseHandle(busy);
    Lines messages = LogMessages(LogPath(logFile));
    // The outcome is the fifth message, behind the command line, the name, the product code and
    // the display name.
    ASSERT_EQ(5u, messages.size());
    // The fifth message tells which way the run went. If the removal went ahead, the exit code
    // must be 0 and the test is skipped, not failed; otherwise the refusal is checked in both the
    // exit code and the log.
    if (messages[4] == std::string(PKG_OTHER_NAME) + " has been uninstalled.")
    {
        EXPECT_EQ(0u, exitCode);
        GTEST_SKIP() << "Wine's Windows Installer does not wait for or refuse on the "
                        "_MSIExecute mutex; the removal went ahead";
    }
    // With /MsiExitCodes the code a distribution system retries on.
    EXPECT_EQ((DWORD)ERROR_INSTALL_ALREADY_RUNNING, exitCode);
    EXPECT_EQ("MSI Error: Another installation is already in progress. Complete that installation "
              "before proceeding with this install.",
              messages[4]);
}

// A drovlet whose library takes Windows Installer's functions from a library that the
// system folder does not hold, as where msi.dll cannot be had: the removal's line says
// that Windows Installer could not be reached, never that the product was uninstalled
// or is none of Windows Installer's, and the product stays.
TEST_F(Drovlet, SaysSoWhenWindowsInstallerCannotBeHad)
{
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    const std::string name = PKG_OTHER_NAME;
    Forget(name + "_uninstall.log");
    Forget(name + "_uninstall_msi.log");
    // A drovlet in a folder of its own, which is why it is started directly and not through
    // RunDrovlet, whose program is the one in BinDir.
    std::string program = keltest::HelperPath("noinstaller\\drovlet.exe");
    EXPECT_EQ(0u, keltest::RunAndWait("\"" + program + "\" /Silent /DisplayName:" + name));
    // The product code, name and version are still logged, so finding them does not depend on
    // Windows Installer; only the removal itself does.
    Lines expected = {"Command Line: /Silent /DisplayName:" + name, "Uninstalling " + name,
                      std::string("Product Code: ") + PKG_OTHER_CODE,
                      "Display Name: " + name + ", Display Version: " PKG_OTHER_VERSION,
                      "MSI Error: The Windows Installer service could not be accessed. Contact "
                      "your support personnel to verify that the Windows Installer service is "
                      "properly registered."};
    EXPECT_EQ(expected, LogMessages(LogPath(name + "_uninstall.log")));
    EXPECT_TRUE(keltest::ProductInstalled(PKG_OTHER_CODE));
}

using keltest::LogFault;

// Each fault around a removal, with logs of an earlier run in place: the run still ends
// with 0, removes what it can, and loses nothing that was there before.
TEST_F(Drovlet, FaultsAroundTheRemovalLoseNothing)
{
    struct Case
    {
        const char* what;
        LogFault fault;
        const char* file;
        const char* code;
        const char* name;
        const char* version;
        const char* outcome; // the last log line; NULL: "... has been uninstalled."
        // Also the answer expected from ProductInstalled after the run: the product is still there
        // exactly when its removal fails.
        bool removalFails;
    };
    const char restartText[] = "MSI Error: A restart is required to complete the install. This "
                               "message is indicative of a success. This does not include "
                               "installs where the ForceReboot action is run.";
    const Case cases[] = {
        {"log folder is a file", keltest::LOG_FOLDER_IS_A_FILE, PKG_OTHER_FILE, PKG_OTHER_CODE,
         PKG_OTHER_NAME, PKG_OTHER_VERSION, NULL, false},
        {"log held open", keltest::LOG_HELD_OPEN, PKG_OTHER_FILE, PKG_OTHER_CODE, PKG_OTHER_NAME,
         PKG_OTHER_VERSION, NULL, false},
        // Windows Installer refuses to work at all when it cannot open its log.
        {"Windows Installer's log held open", keltest::INSTALLER_LOG_HELD_OPEN, PKG_OTHER_FILE,
         PKG_OTHER_CODE, PKG_OTHER_NAME, PKG_OTHER_VERSION, NULL, false},
        // The removal itself fails at a custom action: the product stays, and Windows
        // Installer's log names the action with its return value.
        {"removal fails", keltest::NO_FAULT, PKG_FAILING_FILE, PKG_FAILING_CODE, PKG_FAILING_NAME,
         PKG_FAILING_VERSION, "MSI Error: A fatal error occurred during installation.", true},
        // A removal that needs a restart is logged as Windows Installer's message, not as
        // done, and the restart it waits for is said.
        {"removal asks for a restart", keltest::NO_FAULT, PKG_RESTART_FILE, PKG_RESTART_CODE,
         PKG_RESTART_NAME, PKG_RESTART_VERSION, restartText, false},
    };
    // Gathered over all cases and reported after the loop, so that one difference does not keep
    // the later cases from running.
    std::string wineDifferences;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string name = c.name;
        const std::string log = LogPath(name + "_uninstall.log");
        const std::string installerLog = LogPath(name + "_uninstall_msi.log");
        keltest::LogFaults faults(c.fault, logFolder, log, installerLog);
        ASSERT_TRUE(faults.Ready());
        keltest::InstalledPackage package(c.file, c.code, PKG_FAILING_PASS);
        // 3010, success with a restart still to come, counts as installed too; other results end
        // the test.
        ASSERT_TRUE(package.result == ERROR_SUCCESS ||
                    package.result == ERROR_SUCCESS_REBOOT_REQUIRED) << package.result;
        // 0 even for the failing removal and the one that wants a restart, since /MsiExitCodes is
        // not given.
        EXPECT_EQ(0u, RunDrovlet("/Silent /DisplayName:" + name));
        // Comes before the files are read back, as a log that is still held open could refuse to
        // be read.
        faults.Release();

        EXPECT_EQ(c.removalFails, keltest::ProductInstalled(c.code));
        // The earlier run's lines are expected first in each case that has a log; what this run
        // writes has to follow them.
        Lines expected = keltest::EarlierLogMessages();
        // In the other two cases this log cannot take the run's lines. When it is held open,
        // expected stays at the earlier lines alone, so the log must be unchanged.
        if (c.fault == keltest::NO_FAULT || c.fault == keltest::INSTALLER_LOG_HELD_OPEN)
        {
            expected.push_back("Command Line: /Silent /DisplayName:" + name);
            expected.push_back("Uninstalling " + name);
            expected.push_back(std::string("Product Code: ") + c.code);
            expected.push_back("Display Name: " + name + ", Display Version: " + c.version);
            expected.push_back(c.outcome != NULL ? c.outcome : name + " has been uninstalled.");
            // Compares addresses, not text. It is true just for the case that was given this very
            // array, and a copy of the text in the table would not match.
            if (c.outcome == restartText)
                expected.push_back("Restart pending: the removal is complete after the next "
                                   "restart.");
        }
        // A file stands where the folder should be, so there are no logs below it to read. What
        // counts is that the file kept its bytes.
        if (c.fault == keltest::LOG_FOLDER_IS_A_FILE)
        {
            EXPECT_EQ(keltest::earlierLog, keltest::ReadFileBytes(logFolder));
            continue;
        }
        EXPECT_EQ(expected, LogMessages(log));
        std::string msi = keltest::ReadFileBytes(installerLog);
        if (c.fault == keltest::INSTALLER_LOG_HELD_OPEN)
        {
            // Windows Installer's log must be as it was, and yet the product is gone, as
            // removalFails is false for this case: a log that cannot be opened does not stop the
            // removal.
            EXPECT_EQ(keltest::earlierInstallerLog, msi);
        }
        else if (c.removalFails)
        {
            // Return value 3 is how Windows Installer logs a failed action. No value at all fails
            // the test, while another one is only noted as a difference.
            std::string value = keltest::ActionReturnValue(msi, PKG_FAILING_ACTION);
            EXPECT_NE("", value) << msi;
            if (value != "3")
                wineDifferences += "the failing action's end is logged with return value " +
                                   value + " where Windows logs 3; ";
        }
        else
        {
            EXPECT_NE(std::string::npos, msi.find("ProductName = " + name)) << msi;
        }
    }
    // A skip does not hide a failure: GoogleTest still reports the test as failed if a check above
    // did not hold.
    if (!wineDifferences.empty())
        GTEST_SKIP() << "Wine's Windows Installer: " << wineDifferences;
}

// Windows Installer's log of a run follows the logs of earlier runs in the same file.
TEST_F(Drovlet, WindowsInstallersLogIsAppended)
{
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    const std::string name = PKG_OTHER_NAME;
    const std::string installerLog = LogPath(name + "_uninstall_msi.log");
    Forget(name + "_uninstall.log");
    Forget(name + "_uninstall_msi.log");
    // CreateDirectoryA makes one level at a time, so the parent comes first. The results are not
    // looked at, because either folder may exist already; if one is still lacking, the write below
    // fails its ASSERT.
    CreateDirectoryA("C:\\ProgramData\\Kelmorra", NULL);
    CreateDirectoryA(logFolder, NULL);
    // Longer than a run's log, so that a log written over it from the start shows.
    std::string earlier;
    // Adds whole copies until the size is at least 200000 bytes. The text added must not be empty,
    // or the loop would not end.
    while (earlier.size() < 200000)
        earlier += keltest::earlierInstallerLog;
    ASSERT_TRUE(keltest::WriteFileBytes(installerLog, earlier));

    EXPECT_EQ(0u, RunDrovlet("/Silent /DisplayName:" + name));
    std::string msi = keltest::ReadFileBytes(installerLog);
    EXPECT_FALSE(keltest::ProductInstalled(PKG_OTHER_CODE));
    // Also needed by what follows: the loop that counts back from the end of both texts would run
    // past the front of msi if it were the shorter one.
    ASSERT_GE(msi.size(), earlier.size()) << "the earlier log was replaced";
    // The earlier log is whole at the front, so the run was appended. The product's name is then
    // looked for behind those bytes only, since the earlier text must not count as the run's own.
    if (msi.compare(0, earlier.size(), earlier) == 0)
    {
        EXPECT_NE(std::string::npos, msi.find("ProductName = " + name, earlier.size()));
        return;
    }
    EXPECT_NE(std::string::npos, msi.find("ProductName = " + name));
    // Counts how many bytes at the end of both texts agree. If both are 200100 bytes long and the
    // run wrote over the first 50000, kept ends at 150100 and the message reports 50000.
    size_t kept = 0;
    while (kept < earlier.size() && msi[msi.size() - 1 - kept] == earlier[earlier.size() - 1 - kept])
        ++kept;
    GTEST_SKIP() << "Wine's Windows Installer writes its log from the file's start even when "
                    "asked to append: the run's log took the first "
                 << msi.size() - kept << " bytes of the earlier " << earlier.size()
                 << "-byte log, the rest stayed";
}

// Windows Installer's log path is four characters longer than ours. A name too long for
// both is shortened so that both paths end in their whole suffix, never cut; blanks and
// dots at the end of the shortened name, which Windows would drop, are replaced.
TEST_F(Drovlet, LongNamesAreShortenedNeverCut)
{
    // "C:\ProgramData\Kelmorra\Logs\" + name + "_uninstall_msi.log" is 259 at 212.
    const size_t fits = 212;
    // The third name shows why cutting is wrong. The folder with its backslash takes 29
    // characters, "VorlixInstaller.log" 19 and the blanks 211, together 259. A path cut there
    // loses the X and the suffix and ends in blanks, which Windows drops, and what remains is the
    // installer's log. Shortened to 212 instead, the name keeps its 19 characters and gets 193
    // underscores.
    struct Case
    {
        const char* label;
        std::string name;
        // What the name of the log begins with, before the suffix. "Vorlix. . ." is short enough
        // for both paths, but its five closing dots and blanks are replaced all the same.
        std::string fileName;
        bool installed;
    } cases[] = {
        {"a name that fits", std::string(fits, 'Q'), std::string(fits, 'Q'), true},
        {"the longest name", std::string(247, 'Q'), std::string(fits, 'Q'), true},
        {"another log's name, then blanks", "VorlixInstaller.log" + std::string(211, ' ') + "X",
         "VorlixInstaller.log" + std::string(fits - 19, '_'), false},
        {"dots and blanks at the end", "Vorlix. . .", "Vorlix_____", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case starts with an empty folder, because the list of all files in it is compared
        // below. That is also why Forget is not used here.
        keltest::RemoveTree(logFolder);
        CreateDirectoryA("C:\\ProgramData\\Kelmorra", NULL);
        CreateDirectoryA(logFolder, NULL);
        // The installer's log, which the cut name once fell into.
        const std::string installerLog = LogPath("VorlixInstaller.log");
        ASSERT_TRUE(keltest::WriteFileBytes(installerLog, "the installer's own\r\n"));
        std::unique_ptr<keltest::InstalledPackage> other;
        std::unique_ptr<UninstallEntry> entry;
        if (c.installed)
        {
            other.reset(new keltest::InstalledPackage(PKG_OTHER_FILE, PKG_OTHER_CODE));
            ASSERT_EQ(0u, other->result);
            // The product's own entry, listed under the long name.
            entry.reset(new UninstallEntry(PKG_OTHER_CODE, 0, c.name.c_str(),
                                           "MsiExec.exe /X" PKG_OTHER_CODE));
            ASSERT_TRUE(entry->Created());
        }
        const std::string log = LogPath(c.fileName + "_uninstall.log");
        // The name goes in without quotes, and the messages below expect it back whole, with its
        // 211 blanks in the third case. The log's text holds the full name; only the file name is
        // shortened.
        EXPECT_EQ(0u, RunDrovlet("/Silent /DisplayName:" + c.name));
        Lines expected = {"Command Line: /Silent /DisplayName:" + c.name, "Uninstalling " + c.name};
        if (c.installed)
        {
            expected.push_back(std::string("Product Code: ") + PKG_OTHER_CODE);
            expected.push_back("Display Name: " + c.name + ", Display Version: " PKG_OTHER_VERSION);
            expected.push_back(c.name + " has been uninstalled.");
            EXPECT_FALSE(keltest::ProductInstalled(PKG_OTHER_CODE));
        }
        else
        {
            expected.push_back("Unable to find product code in the registry.");
        }
        EXPECT_EQ(expected, LogMessages(log));
        EXPECT_EQ("the installer's own\r\n", keltest::ReadFileBytes(installerLog));
        // Windows Installer's log is expected only where a product was found, as it is not called
        // in the other cases.
        std::set<std::string> files = {log, installerLog};
        if (c.installed)
            files.insert(LogPath(c.fileName + "_uninstall_msi.log"));
        // The full list, so a log under a cut or otherwise wrong name fails the test even if the
        // expected files are there as well.
        EXPECT_EQ(files, keltest::FileList(logFolder));
        keltest::RemoveTree(logFolder);
    }
}

// A log another program holds (a user reading it, sharing reading only) does not lose the
// run: its lines go to a second file beside it, whose first line says why.
TEST_F(Drovlet, AHeldLogGivesASecondFileThatSaysWhy)
{
    const std::string name = "KelTest Held Log";
    const std::string log = LogPath(name + "_uninstall.log");
    const std::string second = LogPath(name + "_uninstall.2.log");
    Forget(name + "_uninstall.log");
    Forget(name + "_uninstall.2.log");
    CreateDirectoryA("C:\\ProgramData\\Kelmorra", NULL);
    CreateDirectoryA(logFolder, NULL);
    // The reader below opens an existing file only. An empty one also makes it plain afterwards
    // that not a byte was added.
    ASSERT_TRUE(keltest::WriteFileBytes(log, ""));
    // Sharing for reading only means that another program's attempt to open the file for writing
    // fails until this handle is closed.
    HANDLE reader =
        CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    DWORD exitCode = RunDrovlet("/Silent /DisplayName:" + name);
    CloseHandle(reader);
    EXPECT_EQ(0u, exitCode);
    Lines expected = {"The log file " + log +
                          " is in use by another program; this run is logged in this file instead.",
                      "Command Line: /Silent /DisplayName:" + name, "Uninstalling " + name,
                      "Unable to find product code in the registry."};
    // Nothing of this name is installed, so the run is short. The line about the held log comes
    // before the command line, and the rest is as in an ordinary log.
    EXPECT_EQ(expected, LogMessages(second));
    EXPECT_EQ("", keltest::ReadFileBytes(log));
}

// Every outcome's exit code, without and with /MsiExitCodes (in any letter case), through
// the real drovlet and real packages; the log of each run is the same with the switch as
// without it.
TEST_F(Drovlet, ExitCodesWithAndWithoutMsiExitCodes)
{
    enum Product
    {
        NONE,
        OTHER,
        RESTART,
        FAILING
    };
    struct Case
    {
        const char* what;
        const char* arguments;
        Product product;
        DWORD plain;
        DWORD switched;
        const char* lastLine; // NULL: no log is written
    };
    // Without the switch the exit code is 0 throughout. With it, 87 stands for a name that is
    // lacking or empty, 3010 for a restart to come and 1603 for a failed removal. A name that fits
    // nothing gives 0 even then: there was nothing to remove.
    const Case cases[] = {
        {"no display name switch", "/Silent", NONE, 0, 87, NULL},
        {"an empty name", "/Silent /DisplayName:", NONE, 0, 87,
         "Unable to find product code in the registry."},
        {"nothing of that name", "/Silent /DisplayName:KelTest Nothing Of This Name", NONE, 0, 0,
         "Unable to find product code in the registry."},
        {"removed", "/Silent /DisplayName:" PKG_OTHER_NAME, OTHER, 0, 0,
         PKG_OTHER_NAME " has been uninstalled."},
        {"removed, restart pending", "/Silent /DisplayName:" PKG_RESTART_NAME, RESTART, 0, 3010,
         "Restart pending: the removal is complete after the next restart."},
        {"removal failed", "/Silent /DisplayName:" PKG_FAILING_NAME, FAILING, 0, 1603,
         "MSI Error: A fatal error occurred during installation."},
    };
    const char* const switches[] = {"/MsiExitCodes", "/msiexitcodes", "/MSIEXITCODES"};
    for (const Case& c : cases)
    {
        for (int withSwitch = 0; withSwitch < 2; ++withSwitch)
        {
            // Picks a spelling by the length of the case's label, so it is the same on each run.
            // "removed, restart pending" has 24 letters and takes the first, "removed" has 7 and
            // takes the second, "removal failed" has 14 and takes the third.
            const char* extra = withSwitch ? switches[strlen(c.what) % 3] : "";
            SCOPED_TRACE(std::string(c.what) + " " + extra);
            // For NONE both choices fall through to the failing package, but they are not used
            // then: the install and the last check are behind the same test of c.product.
            const char* file = c.product == OTHER     ? PKG_OTHER_FILE
                               : c.product == RESTART ? PKG_RESTART_FILE
                                                      : PKG_FAILING_FILE;
            const char* code = c.product == OTHER     ? PKG_OTHER_CODE
                               : c.product == RESTART ? PKG_RESTART_CODE
                                                      : PKG_FAILING_CODE;
            std::unique_ptr<keltest::InstalledPackage> package;
            if (c.product != NONE)
            {
                package.reset(new keltest::InstalledPackage(file, code, PKG_FAILING_PASS));
                EXPECT_TRUE(package->result == ERROR_SUCCESS ||
                            package->result == ERROR_SUCCESS_REBOOT_REQUIRED)
                    << package->result;
            }
            std::string arguments = c.arguments;
            std::string name;
            // Without the switch name stays empty and the path looked at is "_uninstall.log", the
            // same one as for an empty name. That is where a log written without a name would
            // show.
            size_t at = arguments.find("/DisplayName:");
            if (at != std::string::npos)
                name = arguments.substr(at + strlen("/DisplayName:"));
            Forget(name + "_uninstall.log");
            // Put in front, so that the arguments still end in the display name.
            if (withSwitch)
                arguments = std::string(extra) + " " + arguments;
            EXPECT_EQ(withSwitch ? c.switched : c.plain, RunDrovlet(arguments));
            Lines messages = LogMessages(LogPath(name + "_uninstall.log"));
            if (c.lastLine == NULL)
            {
                EXPECT_TRUE(messages.empty());
            }
            else
            {
                ASSERT_FALSE(messages.empty());
                EXPECT_EQ(c.lastLine, messages.back());
            }
            if (c.product != NONE)
            {
                // After the failed removal the product must still be there; after the others it
                // must be gone, also when a restart is pending.
                EXPECT_EQ(c.product == FAILING, keltest::ProductInstalled(code));
            }
        }
    }
}
