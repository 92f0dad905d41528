// The real VorlixSetup.exe, run silently beside the real drovlet.exe.
#include "installerTest.h"

#include "kelModules.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <sddl.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;
using installertest::OlderVorlixCode;
using installertest::SetupFolder;
using installertest::ThisWindowsVorlixCode;
using installertest::ThisWindowsVorlixFile;

namespace
{
typedef std::vector<std::string> Lines;

// The folder object supplies the full command line, so switches holds only what follows the
// program's name. A failed start is recorded as a non-fatal failure and the wait still follows.
// Wait answers 0xFFFFFFFF for a program that has not ended, so a run that outlasts RUN_TIMEOUT_MS
// also fails the caller's exit code check.
DWORD RunSilently(const SetupFolder& folder, const char* switches)
{
    RunningProgram setup(folder.CommandLine(switches));
    EXPECT_TRUE(setup.Started());
    return setup.Wait(installertest::RUN_TIMEOUT_MS);
}

// One registry value as it must lie in the registry after a successful run. The data is a pointer
// with its own size because several rows hold zero bytes, where a length taken with strlen would
// stop too early.
struct PreferenceValue
{
    const char* key;
    const char* name;
    DWORD type;
    const char* bytes;
    // Counts what the registry stores, so a REG_SZ row includes its terminator: "E" has size 2,
    // the letter and one zero byte. Too large a size here would read past the end of the literal.
    DWORD size;
};

// Every value as the application expects it, terminators and byte order included.
const PreferenceValue preferences[] = {
    {"Software\\Vorlix\\Vorlix 6\\Acceler", "Erase", REG_SZ, "E", 2},
    {"Software\\Vorlix\\Vorlix 6\\Acceler", "Vorlix Secure Move", REG_SZ, "M", 2},
    {"Software\\Vorlix\\Vorlix 6\\Acceler", "Erase Unused Space", REG_SZ, "S", 2},
    {"Software\\Vorlix\\Vorlix 6\\Scheduler", "SchedulerStartup", REG_DWORD, "\0\0\0\0", 4},
    {"Software\\Vorlix\\Vorlix 6", "Library", REG_BINARY, "\x82\x82\xFF\x01\x00\x01\x00\x00", 8},
};

// Compares type, length and bytes of the table's values with what is stored under the current
// user. The ASSERT leaves only this function: after a missing value the remaining rows are not
// looked at, but the calling test goes on with its next line.
void ExpectPreferences()
{
    for (size_t i = 0; i < sizeof preferences / sizeof preferences[0]; ++i)
    {
        const PreferenceValue& want = preferences[i];
        SCOPED_TRACE(std::string(want.key) + " " + want.name);
        installertest::StoredValue got =
            installertest::ReadValue(HKEY_CURRENT_USER, want.key, want.name);
        ASSERT_TRUE(got.found);
        EXPECT_EQ(want.type, got.type);
        // The constructor with a length is needed to keep zero bytes. The Library row has a zero
        // as its fifth byte, so a plain C string would be cut to 4 of its 8 bytes, and
        // SchedulerStartup would compare as an empty string.
        EXPECT_EQ(std::string(want.bytes, want.size), got.bytes);
    }
}

// The lines that tests of a plain installation compare with the installer's log; tests that need
// more or fewer lines work on a copy. It is built during static initialisation, before main, so
// FreshLog must not lean on objects of another source file that are themselves initialised at run
// time.
const Lines freshInstallLog = installertest::FreshLog("Silent Install");

// GoogleTest makes a new fixture object for each test, so clean is constructed before the test's
// body and destroyed after the body's own folders, keys and packages are gone.
class SilentInstall : public ::testing::Test
{
protected:
    CleanComputer clean;
};

// How each form of the switches is read is in the table of hostile command lines.
TEST_F(SilentInstall, FreshInstallInstallsThisWindowsPackage)
{
    SetupFolder folder("silent");
    ASSERT_TRUE(folder.Ready());
    // Both packages lie beside the program; only this Windows' one may be taken.
    ASSERT_TRUE(folder.AddPackage(PKG_VORLIX_X86_FILE, "Vorlix (x86).msi"));
    ASSERT_TRUE(folder.AddPackage(PKG_VORLIX_X64_FILE, "Vorlix (x64).msi"));

    EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
    EXPECT_EQ(freshInstallLog, LogMessages(installertest::installerLog));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
    // Asks for the product code of the other architecture: on 64-bit Windows the x86 package must
    // not be installed, on 32-bit Windows the x64 one.
    EXPECT_FALSE(keltest::ProductInstalled(keltest::Is64BitWindows() ? PKG_VORLIX_X86_CODE
                                                                    : PKG_VORLIX_X64_CODE));
    ExpectPreferences();
    // Nothing to remove: the tool never ran.
    EXPECT_FALSE(keltest::FileExists(installertest::toolLog));
}

// A user who has the log open, sharing reading only, keeps every writer out of it: the
// run's lines go to a second file beside it, whose first line says why.
TEST_F(SilentInstall, AHeldLogGivesASecondFileThatSaysWhy)
{
    SetupFolder folder("heldlog");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
    // The results are not looked at because the folders may exist already. CreateDirectoryA makes
    // one level at a time, so the parent comes first, and the write below fails if the folder is
    // not there.
    CreateDirectoryA("C:\\ProgramData\\Kelmorra", NULL);
    CreateDirectoryA("C:\\ProgramData\\Kelmorra\\Logs", NULL);
    ASSERT_TRUE(keltest::WriteFileBytes(installertest::installerLog, "an earlier run\r\n"));
    // This handle shares reading only, so opening the file for writing fails with a sharing
    // violation for as long as it is open. It must therefore stay open until the run has ended.
    HANDLE reader = CreateFileA(installertest::installerLog, GENERIC_READ, FILE_SHARE_READ, NULL,
                                OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    DWORD exitCode = RunSilently(folder, "/Silent");
    CloseHandle(reader);
    EXPECT_EQ(0u, exitCode);
    Lines expected = {std::string("The log file ") + installertest::installerLog +
                      " is in use by another program; this run is logged in this file instead."};
    // The second file holds the explaining line and after it the complete log of a fresh install,
    // so a run that lost its first lines before it changed files would fail here.
    expected.insert(expected.end(), freshInstallLog.begin(), freshInstallLog.end());
    EXPECT_EQ(expected, LogMessages("C:\\ProgramData\\Kelmorra\\Logs\\VorlixInstaller.2.log"));
    EXPECT_EQ("an earlier run\r\n", keltest::ReadFileBytes(installertest::installerLog));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

// Plants three old values: a string longer than its replacement, a number that differs from the
// new one, and a value the preferences do not name. The first two must end exactly as the table
// says, the third must stay.
TEST_F(SilentInstall, OverwritesOldPreferencesAndKeepsOtherValues)
{
    SetupFolder folder("prefs");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
    keltest::TempKey acceler(HKEY_CURRENT_USER, "Software\\Vorlix\\Vorlix 6\\Acceler", 0);
    // 23 characters, where the new value is one letter and its terminator. ExpectPreferences
    // compares the stored length as well, so a write that left the tail of the old text behind
    // would be noticed.
    ASSERT_TRUE(acceler.SetString("Erase", "a much longer old value"));
    ASSERT_TRUE(acceler.SetString("Kept", "K"));
    // The expected SchedulerStartup is four zero bytes. Starting from 1 makes a skipped write
    // visible, which an old value of 0 would hide.
    DWORD one = 1;
    keltest::TempKey scheduler(HKEY_CURRENT_USER, "Software\\Vorlix\\Vorlix 6\\Scheduler", 0);
    ASSERT_TRUE(scheduler.SetBytes("SchedulerStartup", &one, sizeof one, REG_DWORD));

    EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
    ExpectPreferences();
    installertest::StoredValue kept =
        installertest::ReadValue(HKEY_CURRENT_USER, "Software\\Vorlix\\Vorlix 6\\Acceler", "Kept");
    EXPECT_TRUE(kept.found);
    EXPECT_EQ(std::string("K", 2), kept.bytes);
}

// Every key of both verb tables, Vorlext6's "\command" under the classes root, and
// keys that are not in the tables: verb 3 under both roots, Vorlext8 under the
// classes root.
class RecycleBinVerbs : public ::testing::Test
{
protected:
    // A planted key together with what the run should do to it. The test walks these records and
    // needs no second list of names.
    struct VerbKey
    {
        // Part of the expectation: Vorlext8 is in the table for the local machine root but not in
        // the one for the classes root, so the name alone does not decide whether a key goes.
        HKEY root;
        std::string path;
        bool removedOn32Bit;
    };

    // Plants 8 verbs under each root, and AddVerb records two keys for a verb, so keys ends with
    // 32 entries. 13 of the 16 verbs, or 26 keys, are marked as removed on 32-bit Windows. Parent
    // keys are made before the verbs because the destructor works backwards through owners.
    RecycleBinVerbs()
    {
        // This path lies directly under the classes root, while the machine path has a CLSID key
        // in between. HKEY_CLASSES_ROOT also shows SOFTWARE\Classes of the machine, and without
        // that difference both sets of verbs could land on the same keys.
        const std::string classes = "{645FF040-5081-101B-9F08-00AA002F954E}";
        const std::string machine =
            "SOFTWARE\\Classes\\CLSID\\{645FF040-5081-101B-9F08-00AA002F954E}";
        // The keys above the verbs are made (and later removed) only where missing.
        if (!installertest::KeyPresent(HKEY_CLASSES_ROOT, classes.c_str()))
            owners.push_back(new keltest::TempKey(HKEY_CLASSES_ROOT, classes.c_str(), 0));
        if (!installertest::KeyPresent(HKEY_LOCAL_MACHINE, (machine + "\\Shell").c_str()))
            owners.push_back(
                new keltest::TempKey(HKEY_LOCAL_MACHINE, (machine + "\\Shell").c_str(), 0));
        // The verbs expected to go from the classes root. Vorlext3 and Vorlext8 are added after
        // the loop with false, so that a removal by name pattern instead of by list would be
        // caught.
        const char* const classVerbs[] = {"Vorlext", "Vorlext2", "Vorlext4", "Vorlext5",
                                          "Vorlext6", "Vorlext7"};
        for (size_t i = 0; i < sizeof classVerbs / sizeof classVerbs[0]; ++i)
            AddVerb(HKEY_CLASSES_ROOT, classes + "\\Shell\\" + classVerbs[i], true);
        AddVerb(HKEY_CLASSES_ROOT, classes + "\\Shell\\Vorlext3", false);
        AddVerb(HKEY_CLASSES_ROOT, classes + "\\Shell\\Vorlext8", false);
        // Unlike the list for the classes root, this one holds Vorlext8; for the machine root just
        // Vorlext3 is left over.
        const char* const machineVerbs[] = {"Vorlext",  "Vorlext2", "Vorlext4", "Vorlext5",
                                            "Vorlext6", "Vorlext7", "Vorlext8"};
        for (size_t i = 0; i < sizeof machineVerbs / sizeof machineVerbs[0]; ++i)
            AddVerb(HKEY_LOCAL_MACHINE, machine + "\\Shell\\" + machineVerbs[i], true);
        AddVerb(HKEY_LOCAL_MACHINE, machine + "\\Shell\\Vorlext3", false);
    }

    // Deletes in the reverse order of creation, so a command key goes before its verb and the
    // verbs go before the keys above them. The index runs from size() down to 1 and is used as i -
    // 1, which keeps the unsigned counter from wrapping below zero and makes an empty list
    // harmless.
    ~RecycleBinVerbs()
    {
        for (size_t i = owners.size(); i > 0; --i)
            delete owners[i - 1];
    }

    // Makes the verb key and its command key as a shell extension entry would have them, and
    // records both with the same expectation, because removing a verb has to take its subkey
    // along. The verb must be created first: the reversed clean-up in the destructor depends on
    // that order.
    void AddVerb(HKEY root, const std::string& verb, bool removedOn32Bit)
    {
        keltest::TempKey* key = new keltest::TempKey(root, verb.c_str(), 0);
        owners.push_back(key);
        key->SetString("", "Shred with Vorlix");
        keltest::TempKey* command = new keltest::TempKey(root, (verb + "\\command").c_str(), 0);
        owners.push_back(command);
        command->SetString("", "\"C:\\Program Files\\Vorlix\\Vorlix.exe\" /recycle");
        keys.push_back(VerbKey{root, verb, removedOn32Bit});
        keys.push_back(VerbKey{root, verb + "\\command", removedOn32Bit});
    }

    CleanComputer clean;
    // Owning pointers, in order of creation; the destructor frees them. An entry is either a key
    // above the verbs or one made by AddVerb, and no entry may be deleted elsewhere.
    std::vector<keltest::TempKey*> owners;
    std::vector<VerbKey> keys;
};

TEST_F(RecycleBinVerbs, RemovedOnlyOn32BitWindowsAndOnlyTheListedOnes)
{
    // Checked before the run, because a key that was never created would later pass for one that
    // the installer removed.
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(installertest::KeyPresent(keys[i].root, keys[i].path.c_str())) << keys[i].path;
    SetupFolder folder("verbs");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
    // The log is compared with that of a plain fresh install on both kinds of Windows, so the
    // removal of verbs must not add a line of its own.
    EXPECT_EQ(freshInstallLog, LogMessages(installertest::installerLog));
    bool is64 = keltest::Is64BitWindows();
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE((keys[i].root == HKEY_CLASSES_ROOT ? "HKCR\\" : "HKLM\\") + keys[i].path);
        // On 64-bit Windows this is false for all 32 keys, so everything planted must still be
        // there. On 32-bit Windows it is true for the 26 keys from the tables, and the 6 keys of
        // the unlisted verbs must stay.
        bool removed = !is64 && keys[i].removedOn32Bit;
        EXPECT_EQ(!removed, installertest::KeyPresent(keys[i].root, keys[i].path.c_str()));
    }
}

// Verb keys as a program of the same account, running without elevation, can plant them
// in HKEY_CLASSES_ROOT: a chain of nested keys deeper than any recursion may go, and
// registry links to a key of the machine's that must stay.
class PlantedVerbs : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration, so classes must stay declared
    // before shell, which is built from it. The victim gets a Vorlext\command subkey so that a
    // deletion that followed a link would find something to delete. Its keys are opened in the
    // 64-bit view, since a 32-bit test would otherwise be redirected away from the place the links
    // point to.
    PlantedVerbs()
        : classes("{645FF040-5081-101B-9F08-00AA002F954E}"), shell(classes + "\\Shell"),
          victim(HKEY_LOCAL_MACHINE, "SOFTWARE\\KelVictim", KEY_WOW64_64KEY),
          victimVerb(HKEY_LOCAL_MACHINE, "SOFTWARE\\KelVictim\\Vorlext\\command",
                     KEY_WOW64_64KEY)
    {
        if (!installertest::KeyPresent(HKEY_CLASSES_ROOT, classes.c_str()))
            owner.reset(new keltest::TempKey(HKEY_CLASSES_ROOT, classes.c_str(), 0));
        victim.SetString("Kept", "yes");
    }
    // Links are removed first, as links, so the walk over the Shell key that follows does not meet
    // them. The members are destroyed after this body: owner removes the classes key if this
    // fixture made it, then the victim's keys go, and clean comes last of the keys and packages.
    ~PlantedVerbs()
    {
        for (const std::string& link : links)
            keltest::DeleteRegistryLink(HKEY_CLASSES_ROOT, link, 0);
        // The chain, if the installer left it, goes through the library's walk: the
        // harness's own cleanup recurses.
        kelReg::DeleteKeyTree(HKEY_CLASSES_ROOT, shell.c_str());
    }
    // Makes path, below the classes root, a link to the victim key. The path is recorded before
    // the attempt, so the destructor also handles a link whose creation failed halfway. The target
    // is written in the kernel's form, \Registry\Machine, because a registry link does not
    // understand names such as HKEY_LOCAL_MACHINE.
    bool Link(const std::string& path)
    {
        links.push_back(path);
        return keltest::CreateRegistryLink(HKEY_CLASSES_ROOT, path, 0,
                                           "\\Registry\\Machine\\Software\\KelVictim");
    }
    // Looks at both the deepest subkey and the value on the victim key itself. A deletion through
    // a link could take the subkeys and leave the key, or the other way round, and one check alone
    // would miss that.
    bool VictimIntact()
    {
        return installertest::KeyPresent(HKEY_LOCAL_MACHINE,
                                         "SOFTWARE\\KelVictim\\Vorlext\\command",
                                         KEY_WOW64_64KEY) &&
               installertest::ReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\KelVictim", "Kept",
                                        KEY_WOW64_64KEY)
                   .found;
    }
    CleanComputer clean;
    std::string classes;
    std::string shell;
    keltest::TempKey victim;
    keltest::TempKey victimVerb;
    // Stays null when the classes key existed before the test; then the key is somebody else's and
    // is left in place at the end.
    std::unique_ptr<keltest::TempKey> owner;
    std::vector<std::string> links;
};

TEST_F(PlantedVerbs, DeepAndLinkedVerbKeysNeverReachAnotherKeyOrEndTheRun)
{
    const bool is64 = keltest::Is64BitWindows();
    // A row uses either chainDepth or linkedKey, not both. The three links sit at different
    // heights, at the verb, at its command and at the Shell key above the verbs, because a walk
    // can step into a link at any of these levels.
    const struct
    {
        const char* label;
        int chainDepth;        // nested keys below Vorlext\command, 0 for none
        const char* linkedKey; // a key below the classes key made a link, or null
    } cases[] = {
        {"510 nested keys below a verb's command", 510, NULL},
        {"a verb that is a link", 0, "\\Shell\\Vorlext2"},
        {"a verb's command that is a link", 0, "\\Shell\\Vorlext4\\command"},
        {"the verbs' Shell key that is a link", 0, "\\Shell"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        CleanComputer::Clean();
        // On 64-bit Windows the previous case's verbs are still there, as the installer does not
        // touch them. Without this, the next case would run with two plantings at once.
        kelReg::DeleteKeyTree(HKEY_CLASSES_ROOT, shell.c_str());
        if (c.chainDepth > 0)
        {
            ASSERT_TRUE(keltest::CreateKeyChain(HKEY_CLASSES_ROOT, shell + "\\Vorlext\\command",
                                                c.chainDepth, 0));
        }
        if (c.linkedKey != NULL)
        {
            std::string link = classes + c.linkedKey;
            // A link can be created only below a key that exists. For \Shell\Vorlext4\command the
            // part up to the last backslash, ending in \Shell\Vorlext4, is made as an ordinary key
            // first. For \Shell the parent is the classes key, which the fixture has seen to.
            if (std::string(c.linkedKey) != "\\Shell")
            {
                ASSERT_TRUE(kelReg::CreateKey(HKEY_CLASSES_ROOT,
                                              link.substr(0, link.rfind('\\')).c_str()));
            }
            ASSERT_TRUE(Link(link));
            // Through the link Windows shows the victim's keys.
            ASSERT_TRUE(installertest::KeyPresent(HKEY_CLASSES_ROOT, (link + "\\Vorlext").c_str()) ||
                        installertest::KeyPresent(HKEY_CLASSES_ROOT, (link + "\\command").c_str()) ||
                        installertest::KeyPresent(HKEY_CLASSES_ROOT, link.c_str()));
        }
        SetupFolder folder("planted");
        ASSERT_TRUE(folder.Ready());
        ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

        // A crash reads as exit 0 through Wine's crash handler: the last line tells.
        EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
        EXPECT_EQ(freshInstallLog, LogMessages(installertest::installerLog));
        EXPECT_TRUE(VictimIntact());
        // On 32-bit Windows the planted verb is gone, a link as a link; on 64-bit Windows
        // the verbs are not touched.
        if (c.chainDepth > 0)
        {
            EXPECT_EQ(is64, installertest::KeyPresent(HKEY_CLASSES_ROOT,
                                                      (shell + "\\Vorlext").c_str()));
        }
        else if (std::string(c.linkedKey) != "\\Shell")
        {
            // Reached for the two links below Shell. The case in which Shell itself is the link
            // has no check of its own here and rests on the exit code, the log and VictimIntact.
            EXPECT_EQ(is64, installertest::KeyPresent(HKEY_CLASSES_ROOT,
                                                      (classes + c.linkedKey).c_str()));
        }
        keltest::DeleteRegistryLink(HKEY_CLASSES_ROOT, classes + "\\Shell", 0);
    }
}

class SilentFailure : public ::testing::Test
{
protected:
    CleanComputer clean;
};

// Covers packages that Windows Installer accepts but after which no Vorlix is listed. The
// installer has to judge its success by the list of installed programs and not by the package's
// result alone: the exit code is 1 although the product is installed.
TEST_F(SilentFailure, PackageThatRegistersNoVorlixEntryFails)
{
    struct Case
    {
        const char* name;
        const char* packageFile;
        const char* productCode;
    };
    const bool is64 = keltest::Is64BitWindows();
    const Case cases[] = {
        {"another product", PKG_OTHER_FILE, PKG_OTHER_CODE},
        {"Vorlix without an Uninstall entry",
         is64 ? PKG_VORLIX_NO_ENTRY_X64_FILE : PKG_VORLIX_NO_ENTRY_X86_FILE,
         is64 ? PKG_VORLIX_NO_ENTRY_X64_CODE : PKG_VORLIX_NO_ENTRY_X86_CODE},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // The fixture's own cleaning happens once per test, not once per case. Without this call
        // the second case would start with the first one's product and log.
        CleanComputer::Clean();
        SetupFolder folder("noentry");
        ASSERT_TRUE(folder.Ready());
        ASSERT_TRUE(folder.AddPackage(cases[i].packageFile, installertest::PackageNameHere()));

        EXPECT_EQ(1u, RunSilently(folder, "/Silent"));
        // Windows Installer took it, but nothing called Vorlix is listed afterwards.
        EXPECT_TRUE(keltest::ProductInstalled(cases[i].productCode));
        std::string package = folder.Path() + "\\" + installertest::PackageNameHere();
        Lines expected = {"------------------", "Starting Vorlix Installer", "Silent Install",
                          installertest::packageLine,
                          "The Vorlix installer (" + package + ") failed."};
        EXPECT_EQ(expected, LogMessages(installertest::installerLog));
        // The preferences are written after the installation has been found good, so a failed run
        // must leave no trace of them.
        EXPECT_FALSE(installertest::KeyPresent(HKEY_CURRENT_USER, "Software\\Vorlix\\Vorlix 6"));
    }
}

TEST_F(SilentFailure, RestartAnsweredBySilentInstallIsNotAskedFor)
{
    SetupFolder folder("silent3010");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(PKG_VORLIX_RESTART_FILE, installertest::PackageNameHere()));

    RunningProgram setup(folder.CommandLine("/Silent"));
    ASSERT_TRUE(setup.Started());
    // A silent run shows no window at all while it works.
    bool windowShown = false;
    // Looks through the top-level windows again and again until the program has ended. The flag
    // only ever goes from false to true, so a window seen in one round still counts after it has
    // been closed.
    while (!setup.Ended())
    {
        // EnumWindows takes a plain function pointer and one pointer-sized argument. A static
        // member of a local struct serves as the function, and the argument carries the address of
        // a pair: the process id to look for and the flag to set.
        struct Finder
        {
            static BOOL CALLBACK Visit(HWND window, LPARAM context)
            {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                // EnumWindows reports the windows of other programs too, hence the comparison of
                // process ids. Hidden windows are let pass, since a program may own some without
                // showing anything.
                if (owner == ((std::pair<DWORD, bool*>*)context)->first && IsWindowVisible(window))
                    *((std::pair<DWORD, bool*>*)context)->second = true;
                return TRUE;
            }
        };
        // A local object is enough because EnumWindows calls Visit before it returns, so the pair
        // outlives each use of its address.
        std::pair<DWORD, bool*> context(setup.Id(), &windowShown);
        EnumWindows(Finder::Visit, (LPARAM)&context);
        // Doubles as the pause between two rounds: it waits up to 20 ms and answers 0xFFFFFFFF
        // while the program still runs. Any other answer is the exit code, which the Wait below
        // asks for again.
        if (setup.Wait(20) != 0xFFFFFFFF)
            break;
    }
    EXPECT_EQ(0u, setup.Wait(installertest::RUN_TIMEOUT_MS));
    EXPECT_FALSE(windowShown);
    // Nobody is asked, so the log says that the restart is still to come.
    Lines expected = freshInstallLog;
    // Goes in before the last element, because "Done." stays the final line even when a restart is
    // pending.
    expected.insert(expected.end() - 1,
                    "Restart pending: the installation is complete after the next restart.");
    EXPECT_EQ(expected, LogMessages(installertest::installerLog));
    EXPECT_TRUE(keltest::ProductInstalled(PKG_VORLIX_RESTART_CODE));
    ExpectPreferences();
}

// The folder path with its backslash is exactly 244 characters long: the program's
// own path is 259 characters, drovlet's fits, the package's would need 260.
TEST_F(SilentFailure, FolderTooDeepForThePackagePathIsRefused)
{
    SetupFolder base("deep");
    ASSERT_TRUE(base.Ready());
    std::string deep = base.Path();
    // Adds folders of at most 60 letters until the path has 243 characters, without its closing
    // backslash. From a base of 100 characters the lengths are 161, 222 and 243: two steps of a
    // backslash and 60 letters, then one of a backslash and the 20 letters for which room is left.
    while (deep.size() + 1 < 244)
    {
        size_t part = 244 - 1 - deep.size() - 1; // room left for "\" + name
        deep += "\\" + std::string(part > 60 ? 60 : part, 'd');
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL)) << deep;
    }
    ASSERT_EQ(243u, deep.size());
    std::string setupPath = deep + "\\VorlixSetup.exe";
    // 243 characters, a backslash and the 15 of VorlixSetup.exe make 259, the longest path that
    // fits MAX_PATH with its terminator. The package's name has 16 characters, one more, and that
    // single character is what the test turns on.
    ASSERT_EQ(259u, setupPath.size());
    ASSERT_TRUE(CopyFileA(base.Setup().c_str(), setupPath.c_str(), FALSE));
    // No package can lie there under its name: an ANSI path holds at most 259 characters.

    RunningProgram setup("\"" + setupPath + "\" /Silent");
    ASSERT_TRUE(setup.Started()) << GetLastError();
    EXPECT_EQ(1u, setup.Wait(installertest::RUN_TIMEOUT_MS));
    Lines log = LogMessages(installertest::installerLog);
    Lines expected = {"------------------", "Starting Vorlix Installer", "Silent Install",
                      std::string("Error: The path of \"") + installertest::PackageNameHere() +
                          "\" in the folder " + deep + "\\ is longer than 259 characters."};
    EXPECT_EQ(expected, log);
    EXPECT_FALSE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

const char logFolder[] = "C:\\ProgramData\\Kelmorra\\Logs";
using keltest::LogFault;

// Each fault around an installation, with logs of an earlier run in place and another
// product installed: the specified outcome, and nothing that was there before is lost.
TEST_F(SilentFailure, FaultsAroundTheInstallationLoseNothing)
{
    struct Case
    {
        const char* what;
        LogFault fault;
        const char* package; // copied under this Windows' package name; NULL: none
        // Serves two purposes: ERROR_SUCCESS marks a case that must install, and for the others it
        // is the code to which the answer of the Windows Installer at hand is compared.
        UINT windowsAnswer;  // Windows Installer's answer on Windows to the installation
    };
    const char* const vorlix = ThisWindowsVorlixFile();
    const Case cases[] = {
        {"no fault", keltest::NO_FAULT, vorlix, ERROR_SUCCESS},
        {"log folder is a file", keltest::LOG_FOLDER_IS_A_FILE, vorlix, ERROR_SUCCESS},
        {"log held open", keltest::LOG_HELD_OPEN, vorlix, ERROR_SUCCESS},
        // Windows Installer refuses to work at all when it cannot open its log.
        {"Windows Installer's log held open", keltest::INSTALLER_LOG_HELD_OPEN, vorlix,
         ERROR_SUCCESS},
        {"no package beside the program", keltest::NO_FAULT, NULL, ERROR_INSTALL_PACKAGE_OPEN_FAILED},
        {"a text file under the package's name", keltest::NO_FAULT, PKG_NOT_A_PACKAGE_FILE,
         ERROR_INSTALL_PACKAGE_INVALID},
        {"installation fails at a custom action", keltest::NO_FAULT, PKG_FAILING_FILE,
         ERROR_INSTALL_FAILURE},
    };
    // Installed once, outside the loop, so that it lives through all cases; each round checks that
    // it is still there. For the same reason the loop removes just this Windows' Vorlix between
    // cases.
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    // Collects where the Windows Installer at hand answers differently from the one on Windows,
    // without failing the test. Being a set, it keeps a difference that shows up in several cases
    // only once.
    std::set<std::string> wineDifferences;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // What the case before installed goes; the other product stays.
        if (keltest::ProductInstalled(ThisWindowsVorlixCode()))
            keltest::RemovePackage(ThisWindowsVorlixCode());
        // The result is ignored because the key is missing before the first case and after each
        // case that did not install.
        RegDeleteTreeA(HKEY_CURRENT_USER, installertest::preferencesKey);
        keltest::LogFaults faults(c.fault, logFolder, installertest::installerLog,
                                  installertest::installerMsiLog);
        ASSERT_TRUE(faults.Ready());
        SetupFolder folder("fault");
        ASSERT_TRUE(folder.Ready());
        if (c.package != NULL)
        {
            ASSERT_TRUE(folder.AddPackage(c.package, installertest::PackageNameHere()));
        }
        const bool installs = c.windowsAnswer == ERROR_SUCCESS;
        EXPECT_EQ(installs ? 0u : 1u, RunSilently(folder, "/Silent"));
        // Ends any hold on the logs as soon as the run is over, so that the checks below can read
        // them.
        faults.Release();
        // For a failure, the same request from here tells what this Windows Installer
        // answers: Wine answers 2 for a missing package, a code the message table lacks.
        std::string errorLine;
        if (!installs)
        {
            // Repeats the failed installation from the test itself. It comes before the checks on
            // installed products, so those checks cover this second attempt as well as the
            // installer's own.
            UINT answer = keltest::InstallPackage(folder.Path() + "\\" + installertest::PackageNameHere());
            errorLine = "Error: " + keltest::MsiFailureText(answer);
            if (answer != c.windowsAnswer)
                wineDifferences.insert(std::string(c.what) + ": it answers " + std::to_string(answer) +
                                       " where Windows answers " + std::to_string(c.windowsAnswer));
        }

        EXPECT_EQ(installs, keltest::ProductInstalled(ThisWindowsVorlixCode()));
        EXPECT_FALSE(keltest::ProductInstalled(PKG_FAILING_CODE));
        EXPECT_TRUE(keltest::ProductInstalled(PKG_OTHER_CODE));
        if (installs)
            ExpectPreferences();
        else
            EXPECT_FALSE(installertest::KeyPresent(HKEY_CURRENT_USER, "Software\\Vorlix\\Vorlix 6"));
        // Here the name of the log folder belongs to a file. It must keep its bytes, and as there
        // can be no logs below it, the rest of the comparison is left out.
        if (c.fault == keltest::LOG_FOLDER_IS_A_FILE)
        {
            EXPECT_EQ(keltest::earlierLog, keltest::ReadFileBytes(logFolder));
            continue;
        }
        // The expected log starts with the messages of the earlier run, because a new run appends.
        // With the log held open it must end there too, since the run could not write to this
        // file.
        Lines expected = keltest::EarlierLogMessages();
        if (c.fault != keltest::LOG_HELD_OPEN)
        {
            // The position of the package line matters: it is the fourth line of the failure log,
            // index 3, and is the one erased below when the case has no package.
            Lines run = installs ? freshInstallLog
                                 : Lines{"------------------", "Starting Vorlix Installer",
                                         "Silent Install", installertest::packageLine,
                                         errorLine};
            // Without a package there is nothing to hold or name.
            if (c.package == NULL)
                run.erase(run.begin() + 3);
            expected.insert(expected.end(), run.begin(), run.end());
        }
        EXPECT_EQ(expected, LogMessages(installertest::installerLog));
        std::string msi = keltest::ReadFileBytes(installertest::installerMsiLog);
        if (c.fault == keltest::INSTALLER_LOG_HELD_OPEN)
        {
            EXPECT_EQ(keltest::earlierInstallerLog, msi);
        }
        else if (c.windowsAnswer == ERROR_INSTALL_FAILURE)
        {
            // A Windows Installer log notes for each action the value it ended with, and 3 stands
            // for a failure. An empty string means that the action's end was not found in the log,
            // which is a failure of the test and not a difference to be noted.
            std::string value = keltest::ActionReturnValue(msi, PKG_FAILING_ACTION);
            EXPECT_NE("", value) << msi;
            if (value != "3")
                wineDifferences.insert("the failing action's end is logged with return value " +
                                       value + " where Windows logs 3");
        }
        else if (installs)
        {
            EXPECT_NE(std::string::npos, msi.find("ProductName = Vorlix")) << msi;
            // An appended log still begins with the earlier run's text, so the comparison covers
            // exactly the length of that text.
            if (msi.compare(0, strlen(keltest::earlierInstallerLog), keltest::earlierInstallerLog) != 0)
                wineDifferences.insert("its log is written from the file's start, over an "
                                       "earlier run's log, even when asked to append");
        }
    }
    // Comes after the loop so that all cases have been checked by then. GoogleTest counts a test
    // with a failed check as failed even when it is skipped afterwards, so this does not hide an
    // error.
    if (!wineDifferences.empty())
    {
        std::string said;
        for (const std::string& difference : wineDifferences)
            said += difference + "; ";
        GTEST_SKIP() << "Wine's Windows Installer: " << said;
    }
}

// A key that refuses to be written: the run is not stopped, and the values that were
// there stay as they were.
TEST_F(SilentFailure, PreferenceKeyThatCannotBeWrittenIsPassedOver)
{
    SetupFolder folder("denied");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
    // Every key that the preferences go to, with an old value, writable by nobody.
    const char* const keys[] = {"Software\\Vorlix\\Vorlix 6", "Software\\Vorlix\\Vorlix 6\\Acceler",
                                "Software\\Vorlix\\Vorlix 6\\Scheduler"};
    PSECURITY_DESCRIPTOR denied = NULL;
    // The list denies setting values to everyone and then allows everything else. The denying
    // entry stands first because entries are evaluated in order. Reading and deleting stay
    // allowed, so the checks below can look at the values and the keys can be removed afterwards.
    // The P keeps entries inherited from the parent key out of it.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(D;OICI;0x6;;;WD)(A;OICI;KA;;;WD)", SDDL_REVISION_1, &denied, NULL));
    for (const char* path : keys)
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS,
                                                 NULL, &key, NULL));
        // The size of 5 counts the terminator of "kept"; the comparison after the run expects the
        // same five bytes.
        RegSetValueExA(key, "Old", 0, REG_SZ, (const BYTE*)"kept", 5);
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, denied));
        RegCloseKey(key);
    }
    LocalFree(denied);
    HKEY probe;
    // Tries out whether the denial really takes effect for this account. If the key can be opened
    // for setting values all the same, the installer could write to it too, and the test would
    // have nothing to show.
    LONG refused = RegOpenKeyExA(HKEY_CURRENT_USER, keys[1], 0, KEY_SET_VALUE, &probe);
    if (refused == ERROR_SUCCESS)
    {
        RegCloseKey(probe);
        GTEST_SKIP() << "this Windows lets a key whose access list denies setting values be "
                        "opened to set them";
    }
    ASSERT_EQ(ERROR_ACCESS_DENIED, refused);

    EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
    // The log is the same as after a run whose preferences were written, so a refused key neither
    // changes the exit code nor adds a line.
    EXPECT_EQ(freshInstallLog, LogMessages(installertest::installerLog));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
    for (const char* path : keys)
    {
        SCOPED_TRACE(path);
        installertest::StoredValue old = installertest::ReadValue(HKEY_CURRENT_USER, path, "Old");
        EXPECT_TRUE(old.found);
        EXPECT_EQ(std::string("kept", 5), old.bytes);
    }
    for (const PreferenceValue& value : preferences)
        EXPECT_FALSE(installertest::ReadValue(HKEY_CURRENT_USER, value.key, value.name).found)
            << value.key << " " << value.name;
}
class SilentUpdate : public ::testing::Test
{
protected:
    CleanComputer clean;
};

TEST_F(SilentUpdate, OlderVorlixIsRemovedByDrovletBeforeTheNewOneIsInstalled)
{
    const char* oldCode = OlderVorlixCode();
    // The older product is installed by the test and checked before the run; otherwise its absence
    // afterwards would prove nothing about the removal.
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    ASSERT_TRUE(keltest::ProductInstalled(oldCode));
    SetupFolder folder("update");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
    Lines expected = installertest::UpdateLog(folder.Tool(), "Silent Install");
    EXPECT_EQ(expected, LogMessages(installertest::installerLog));
    // drovlet was started with the installer's arguments and removed the old product.
    Lines removal = installertest::RemovalLog(oldCode, PKG_VORLIX_OLD_VERSION);
    EXPECT_EQ(removal, LogMessages(installertest::toolLog));
    EXPECT_FALSE(keltest::ProductInstalled(oldCode));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
    ExpectPreferences();
}

// Entries whose names hold "Vorlix" but that are of no family of Vorlix's: a left-over
// entry, and another maker's "Vorlix Companion for Mail" in each registry view. None is
// the older Vorlix: nothing is removed, drovlet does not run, and the run installs Vorlix.
TEST_F(SilentUpdate, ProductsThatOnlyShareTheNameAreNotRemoved)
{
    const bool is64 = keltest::Is64BitWindows();
    keltest::UninstallEntry entry("KelmorraVorlixLeftover", 0, "Vorlix 5 (leftover)", NULL);
    ASSERT_TRUE(entry.Created());
    keltest::InstalledPackage companion(PKG_COMPANION_X86_FILE, PKG_COMPANION_X86_CODE);
    ASSERT_EQ(0u, companion.result);
    // Filled only on 64-bit Windows, yet it has to live until the end of the test so that the
    // checks after the run still find the package; a local object inside the if block would be
    // gone by then.
    std::unique_ptr<keltest::InstalledPackage> companion64;
    if (is64)
    {
        companion64.reset(
            new keltest::InstalledPackage(PKG_COMPANION_X64_FILE, PKG_COMPANION_X64_CODE));
        ASSERT_EQ(0u, companion64->result);
    }
    SetupFolder folder("leftover");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    EXPECT_EQ(0u, RunSilently(folder, "/ReallySilent"));
    // This run uses /ReallySilent and is held to the same log as /Silent, including its "Silent
    // Install" line.
    EXPECT_EQ(freshInstallLog, LogMessages(installertest::installerLog));
    EXPECT_FALSE(keltest::FileExists(installertest::toolLog)) << "drovlet ran";
    EXPECT_TRUE(keltest::ProductInstalled(PKG_COMPANION_X86_CODE));
    if (is64)
    {
        EXPECT_TRUE(keltest::ProductInstalled(PKG_COMPANION_X64_CODE));
    }
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

// Vorlix 6.1 beside another maker's "Vorlix Companion for Mail": the update removes 6.1
// only, by Vorlix's UpgradeCode, and keeps the Companion.
TEST_F(SilentUpdate, OnlyTheOlderVorlixIsRemoved)
{
    const char* oldCode = OlderVorlixCode();
    keltest::InstalledPackage companion(PKG_COMPANION_X86_FILE, PKG_COMPANION_X86_CODE);
    ASSERT_EQ(0u, companion.result);
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    SetupFolder folder("onlyolder");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
    EXPECT_EQ(installertest::UpdateLog(folder.Tool(), "Silent Install"),
              LogMessages(installertest::installerLog));
    EXPECT_EQ(installertest::RemovalLog(oldCode, PKG_VORLIX_OLD_VERSION),
              LogMessages(installertest::toolLog));
    EXPECT_FALSE(keltest::ProductInstalled(oldCode));
    EXPECT_TRUE(keltest::ProductInstalled(PKG_COMPANION_X86_CODE));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

// Only the drovlet.exe built with this VorlixSetup is started, signed or not: another
// program under its name, or drovlet.exe of another build, stops the run before anything
// is removed or installed; one held open for writing by another program as well.
TEST_F(SilentUpdate, OnlyTheKitsOwnDrovletIsStarted)
{
    // The signed copy of drovlet is looked for below the folder of the test program, so that
    // folder is worked out from the program's own path by cutting at the last backslash.
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string tests = self;
    tests = tests.substr(0, tests.rfind('\\'));
    enum Tool
    {
        SIGNED,
        STAND_IN,
        OTHER_BUILD,
        HELD_FOR_WRITING
    };
    struct Case
    {
        const char* what;
        Tool tool;
        // The two expected exit codes of a case: plain for /Silent alone, switched with
        // /MsiExitCodes added. The inner loop runs each case once for each, starting from a
        // freshly installed older Vorlix.
        DWORD plain;
        DWORD switched;
    } cases[] = {
        {"the kit's drovlet.exe, Authenticode-signed", SIGNED, 0, 0},
        {"a stand-in program under drovlet's name", STAND_IN, 1, 577 /* ERROR_INVALID_IMAGE_HASH */},
        {"drovlet.exe of another build", OTHER_BUILD, 1, 577 /* ERROR_INVALID_IMAGE_HASH */},
        // The check before removal cannot read it either and stops the run first; the hold
        // itself is for a writer that comes after that check.
        {"drovlet.exe held open for writing", HELD_FOR_WRITING, 1, ERROR_BAD_EXE_FORMAT},
    };
    const char* oldCode = OlderVorlixCode();
    for (const Case& c : cases)
    {
        for (int withSwitch = 0; withSwitch < 2; ++withSwitch)
        {
            SCOPED_TRACE(std::string(c.what) + (withSwitch ? " /MsiExitCodes" : ""));
            CleanComputer::Clean();
            ASSERT_EQ(0u, installertest::InstallOlderVorlix());
            SetupFolder folder("kittool");
            ASSERT_TRUE(folder.Ready());
            ASSERT_TRUE(
                folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
            // An empty source means that the drovlet.exe SetupFolder put there stays. The held
            // case needs the genuine program, so that nothing but the open handle can be the
            // reason for its refusal.
            const std::string source =
                c.tool == SIGNED     ? tests + "\\signing\\drovlet-signed.exe"
                : c.tool == STAND_IN ? keltest::HelperPath("kelExitWith.exe")
                : c.tool == OTHER_BUILD ? keltest::HelperPath("oldsearch\\drovlet.exe")
                                        : std::string();
            if (!source.empty())
            {
                ASSERT_TRUE(CopyFileA(source.c_str(), folder.Tool().c_str(), FALSE)) << source;
            }
            HANDLE writer = INVALID_HANDLE_VALUE;
            if (c.tool == HELD_FOR_WRITING)
            {
                // The handle shares reading and writing, so it does not lock others out by itself.
                // What matters is its write access: while it is open, nobody can open the file
                // without agreeing to share writing, and a hold meant to keep writers out cannot
                // be had.
                writer = CreateFileA(folder.Tool().c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                                     NULL);
                ASSERT_NE(INVALID_HANDLE_VALUE, writer);
            }
            RunningProgram setup(folder.CommandLine(withSwitch ? "/Silent /MsiExitCodes"
                                                               : "/Silent"));
            ASSERT_TRUE(setup.Started());
            DWORD exitCode = setup.Wait(installertest::RUN_TIMEOUT_MS);
            if (writer != INVALID_HANDLE_VALUE)
                CloseHandle(writer);
            EXPECT_EQ(withSwitch ? c.switched : c.plain, exitCode);
            Lines log = LogMessages(installertest::installerLog);
            if (c.tool == SIGNED)
            {
                EXPECT_EQ(installertest::UpdateLog(folder.Tool(), "Silent Install"), log);
                EXPECT_FALSE(keltest::ProductInstalled(oldCode));
                EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
                continue;
            }
            std::string line =
                c.tool == HELD_FOR_WRITING
                    ? "Error: \"drovlet.exe\" in the folder " + folder.Path() +
                          "\\ is not a program Windows can start; nothing was removed."
                    : "Error: \"drovlet.exe\" in the folder " + folder.Path() +
                          "\\ is not the drovlet.exe built with this installer; nothing was "
                          "removed.";
            // The last line, whatever the exit code reads: a crash would leave none.
            if (c.tool == HELD_FOR_WRITING)
            {
                // The number of lines tells at which point the run stopped. The held program is
                // refused before the package line is logged, leaving 4 lines; a readable but wrong
                // program is refused after it, leaving 5. Asserting the size first also keeps the
                // indexing within bounds.
                ASSERT_EQ(4u, log.size());
                EXPECT_EQ(line, log[3]);
            }
            else
            {
                ASSERT_EQ(5u, log.size());
                EXPECT_EQ(installertest::packageLine, log[3]);
                EXPECT_EQ(line, log[4]);
            }
            EXPECT_TRUE(keltest::ProductInstalled(oldCode));
            EXPECT_FALSE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
            EXPECT_FALSE(keltest::FileExists(installertest::toolLog)) << "a drovlet ran";
        }
    }
}

// The package is held from its check until Windows Installer has taken it: while drovlet
// removes the older Vorlix, nobody can change, replace or delete it, and the digest logged
// is that of the package installed.
TEST_F(SilentUpdate, ThePackageCannotBeChangedAfterItsCheck)
{
    const char* oldCode = OlderVorlixCode();
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    SetupFolder folder("heldpackage");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
    const std::string package = folder.Path() + "\\" + installertest::PackageNameHere();
    // A sound package of another product. Were it copied over the checked one, it could really be
    // installed, and the last check of this test looks for exactly that.
    const std::string other = keltest::PackagePath(PKG_COMPANION_X86_FILE);

    RunningProgram setup(folder.CommandLine("/Silent"));
    ASSERT_TRUE(setup.Started());
    // While drovlet runs (its log is begun but not ended) the installer has checked the
    // package and holds it: every attempt to change it must fail. (After the installation
    // the package may change again, so the attempts stop where drovlet's log ends.)
    int attempts = 0, changed = 0;
    DWORD start = GetTickCount();
    const std::string removed = "Vorlix has been uninstalled.";
    // The unsigned difference stays right when the tick count wraps round to zero, so the loop
    // keeps its limit in that case too.
    while (GetTickCount() - start < installertest::RUN_TIMEOUT_MS)
    {
        if (setup.Ended())
            break;
        std::string toolLog = keltest::ReadFileBytes(installertest::toolLog);
        if (toolLog.find(removed) != std::string::npos)
            break;
        // No text yet means that drovlet has not started logging, and the package may not have
        // been checked at this moment. An attempt now could succeed for good reason, so it waits a
        // little and looks again.
        if (toolLog.empty())
        {
            Sleep(2);
            continue;
        }
        ++attempts;
        // Shares everything, so a refusal cannot come from this call's own demands; it must come
        // from a handle that somebody else has open. The copy and the rename that follow try the
        // two other ways to put different bytes under the package's name.
        HANDLE writer = CreateFileA(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ |
                                    FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                    0, NULL);
        if (writer != INVALID_HANDLE_VALUE)
        {
            ++changed;
            CloseHandle(writer);
        }
        if (CopyFileA(other.c_str(), package.c_str(), FALSE))
            ++changed;
        if (MoveFileExA(package.c_str(), (package + ".moved").c_str(), 0))
            ++changed;
        Sleep(1);
    }
    EXPECT_EQ(0u, setup.Wait(installertest::RUN_TIMEOUT_MS));
    EXPECT_GT(attempts, 0) << "the run ended before drovlet logged";
    EXPECT_EQ(0, changed);
    EXPECT_EQ(installertest::UpdateLog(folder.Tool(), "Silent Install"),
              LogMessages(installertest::installerLog));
    EXPECT_FALSE(keltest::ProductInstalled(oldCode));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
    EXPECT_FALSE(keltest::ProductInstalled(PKG_COMPANION_X86_CODE));
}

// Each check before the older Vorlix is removed, failing: nothing is removed or installed,
// drovlet never runs, one line says what is wrong and where, and the exit code is 1, or
// with /MsiExitCodes the Windows error code of that check.
TEST_F(SilentUpdate, NothingIsRemovedWhenTheNewVersionCannotBeInstalled)
{
    // One thing that is wrong per case. The set-up below branches on it, and so do the choice of
    // the file named in the error and the wording of the line.
    enum Fault
    {
        NO_PACKAGE,
        TEXT_AS_PACKAGE,
        TRUNCATED_PACKAGE,
        NO_TOOL,
        TEXT_AS_TOOL,
        TOOL_IS_A_FOLDER,
        DEEP_FOLDER
    };
    struct Case
    {
        const char* what;
        Fault fault;
        DWORD switched; // the exit code with /MsiExitCodes
    };
    const Case cases[] = {
        {"the package is missing", NO_PACKAGE, ERROR_INSTALL_PACKAGE_OPEN_FAILED},
        {"a text file under the package's name", TEXT_AS_PACKAGE, ERROR_INSTALL_PACKAGE_INVALID},
        {"a truncated copy of the package", TRUNCATED_PACKAGE, ERROR_INSTALL_PACKAGE_INVALID},
        {"drovlet.exe is missing", NO_TOOL, ERROR_FILE_NOT_FOUND},
        {"a text file under drovlet's name", TEXT_AS_TOOL, ERROR_BAD_EXE_FORMAT},
        {"a folder under drovlet's name", TOOL_IS_A_FOLDER, ERROR_FILE_NOT_FOUND},
        {"the package's path is too long", DEEP_FOLDER, ERROR_FILENAME_EXCED_RANGE},
    };
    const char* package = installertest::PackageNameHere();
    for (const Case& c : cases)
    {
        for (int withSwitch = 0; withSwitch < 2; ++withSwitch)
        {
            SCOPED_TRACE(std::string(c.what) + (withSwitch ? " /MsiExitCodes" : ""));
            CleanComputer::Clean();
            ASSERT_EQ(0u, installertest::InstallOlderVorlix());
            SetupFolder base("checks");
            ASSERT_TRUE(base.Ready());
            std::string folder = base.Path();
            if (c.fault == DEEP_FOLDER)
            {
                // 243 characters and a backslash: VorlixSetup.exe fits 259, the package not.
                while (folder.size() < 243)
                {
                    folder += "\\" + std::string(std::min<size_t>(60, 243 - folder.size() - 1), 'd');
                    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
                }
                // The deep folder lies below base and starts empty, so the program and the tool
                // are copied into it. With both in place, the length of the package's path is the
                // only thing wrong.
                ASSERT_TRUE(CopyFileA(base.Setup().c_str(), (folder + "\\VorlixSetup.exe").c_str(),
                                      FALSE));
                ASSERT_TRUE(CopyFileA(base.Tool().c_str(), (folder + "\\drovlet.exe").c_str(),
                                      FALSE));
            }
            else if (c.fault == TEXT_AS_PACKAGE)
            {
                ASSERT_TRUE(base.AddPackage(PKG_NOT_A_PACKAGE_FILE, package));
            }
            else if (c.fault == TRUNCATED_PACKAGE)
            {
                std::string bytes =
                    keltest::ReadFileBytes(keltest::PackagePath(ThisWindowsVorlixFile()));
                // Makes sure that the half that is written still has 2048 bytes or more. An .msi
                // file is a compound file with a header of 512 bytes, so the truncated copy begins
                // like a genuine package and a look at its first bytes would not be enough to
                // refuse it.
                ASSERT_GT(bytes.size(), 4096u);
                ASSERT_TRUE(keltest::WriteFileBytes(folder + "\\" + package,
                                                    bytes.substr(0, bytes.size() / 2)));
            }
            else if (c.fault != NO_PACKAGE)
            {
                // The three faults of the tool come here and get a good package, so that the
                // refusal can be due to drovlet.exe alone.
                ASSERT_TRUE(base.AddPackage(ThisWindowsVorlixFile(), package));
            }
            if (c.fault == NO_TOOL || c.fault == TOOL_IS_A_FOLDER)
            {
                // Also needed for the folder case: a folder cannot be created while a file has its
                // name.
                ASSERT_TRUE(DeleteFileA(base.Tool().c_str()));
            }
            if (c.fault == TOOL_IS_A_FOLDER)
            {
                ASSERT_TRUE(CreateDirectoryA(base.Tool().c_str(), NULL));
            }
            if (c.fault == TEXT_AS_TOOL)
            {
                ASSERT_TRUE(keltest::WriteFileBytes(base.Tool(), "not a program\r\n"));
            }

            // The faults of the tool are reported under drovlet.exe, the others, the deep folder
            // among them, under the package's name.
            const char* file = c.fault == NO_TOOL || c.fault == TEXT_AS_TOOL ||
                                       c.fault == TOOL_IS_A_FOLDER
                                   ? "drovlet.exe"
                                   : package;
            std::string where = "\"" + std::string(file) + "\" ";
            // One of four wordings: too long, missing, not a program, not a package. A folder in
            // place of drovlet.exe counts as missing, which agrees with its ERROR_FILE_NOT_FOUND
            // in the table.
            std::string line =
                c.fault == DEEP_FOLDER
                    ? "Error: The path of " + where + "in the folder " + folder +
                          "\\ is longer than 259 characters."
                : c.fault == NO_PACKAGE || c.fault == NO_TOOL || c.fault == TOOL_IS_A_FOLDER
                    ? "Error: " + where + "is missing from the folder " + folder +
                          "\\; nothing was removed."
                : c.fault == TEXT_AS_TOOL
                    ? "Error: " + where + "in the folder " + folder +
                          "\\ is not a program Windows can start; nothing was removed."
                    : "Error: " + where + "in the folder " + folder +
                          "\\ is not a Windows Installer package; nothing was removed.";
            RunningProgram setup("\"" + folder + "\\VorlixSetup.exe\" /Silent" +
                                 (withSwitch ? " /MsiExitCodes" : ""));
            ASSERT_TRUE(setup.Started());
            EXPECT_EQ(withSwitch ? c.switched : 1u, setup.Wait(installertest::RUN_TIMEOUT_MS));
            // The error follows directly on the three opening lines. There is no package line in
            // between, so these checks fail before the installer gets as far as logging it.
            Lines expected = {"------------------", "Starting Vorlix Installer", "Silent Install",
                              line};
            EXPECT_EQ(expected, LogMessages(installertest::installerLog));
            EXPECT_TRUE(keltest::ProductInstalled(OlderVorlixCode()));
            EXPECT_FALSE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
            EXPECT_FALSE(keltest::FileExists(installertest::toolLog)) << "drovlet ran";
        }
    }
}

// Each exit code of a silent run, without and with /MsiExitCodes (in any letter case),
// through real packages: the log is the same either way, the code tells what happened.
TEST_F(SilentUpdate, ExitCodesWithAndWithoutMsiExitCodes)
{
    enum Start
    {
        FRESH,
        OLDER
    };
    struct Case
    {
        const char* what;
        Start start;
        const char* packageFile; // NULL: no package in the folder
        DWORD plain;
        DWORD switched; // 0xFFFF: Windows Installer's own answer to this package
        // The last but one and the last line expected in the log. NULL in second place means that
        // the line depends on the folder's path or on Windows Installer's answer and is put
        // together in the loop.
        const char* lastLines[2];
    };
    // A marker for the table and not an exit code to be compared: the row that uses it has no
    // package, and for such a row the loop replaces it with the real answer.
    const DWORD ANSWER = 0xFFFF;
    // "this" and "noentry" are not file names. They stand for packages that differ between 32-bit
    // and 64-bit Windows and are looked up inside the loop; the other texts in that column are
    // used as they are.
    const Case cases[] = {
        {"installed", FRESH, "this", 0, 0, {"Updating Vorlix Settings.", "Done."}},
        {"updated", OLDER, "this", 0, 0, {"Updating Vorlix Settings.", "Done."}},
        {"installed, restart pending", FRESH, PKG_VORLIX_RESTART_FILE, 0, 3010,
         {"Restart pending: the installation is complete after the next restart.", "Done."}},
        {"refused by its launch condition", FRESH, PKG_BLOCKED_FILE, 1, 1603,
         {installertest::packageLine,
          "Error: MSI Error: A fatal error occurred during installation."}},
        {"installed but not listed", FRESH, "noentry", 1, 1603, {installertest::packageLine, NULL}},
        {"no package at all", FRESH, NULL, 1, ANSWER, {"Silent Install", NULL}},
    };
    const char* const switches[] = {"/MsiExitCodes", "/msiexitcodes", "/MSIEXITCODES"};
    // Counts runs with the switch across all cases. Taken modulo 3, it gives the six cases the
    // spellings 0, 1, 2, 0, 1, 2, so each spelling is used twice without multiplying the number of
    // runs.
    int variant = 0;
    for (const Case& c : cases)
    {
        for (int withSwitch = 0; withSwitch < 2; ++withSwitch)
        {
            std::string commandLine = "/Silent";
            if (withSwitch)
                commandLine += std::string(" ") + switches[variant++ % 3];
            SCOPED_TRACE(std::string(c.what) + " " + commandLine);
            CleanComputer::Clean();
            if (c.start == OLDER)
            {
                ASSERT_EQ(0u, installertest::InstallOlderVorlix());
            }
            SetupFolder folder("codes");
            ASSERT_TRUE(folder.Ready());
            const char* file = c.packageFile == NULL                      ? NULL
                               : strcmp(c.packageFile, "this") == 0       ? ThisWindowsVorlixFile()
                               : strcmp(c.packageFile, "noentry") == 0
                                   ? (keltest::Is64BitWindows() ? PKG_VORLIX_NO_ENTRY_X64_FILE
                                                                : PKG_VORLIX_NO_ENTRY_X86_FILE)
                                   : c.packageFile;
            if (file != NULL)
            {
                ASSERT_TRUE(folder.AddPackage(file, installertest::PackageNameHere()));
            }
            std::string packagePath = folder.Path() + "\\" + installertest::PackageNameHere();
            std::string last = c.lastLines[1] != NULL ? c.lastLines[1] : "";
            DWORD switched = c.switched;
            if (file == NULL)
            {
                // Windows answers 1619 here, Wine 2: a code its message table lacks, which
                // the line gives by its number.
                switched = keltest::InstallPackage(packagePath);
                last = "Error: " + keltest::MsiFailureText(switched);
            }
            else if (c.lastLines[1] == NULL)
            {
                last = "The Vorlix installer (" + packagePath + ") failed.";
            }

            EXPECT_EQ(withSwitch ? switched : c.plain, RunSilently(folder, commandLine.c_str()));
            Lines log = LogMessages(installertest::installerLog);
            // Keeps size() - 2 from wrapping round when the log is empty or has a single line.
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(c.lastLines[0], log[log.size() - 2]);
            EXPECT_EQ(last, log.back());
        }
    }
}

// Two silent runs started together, as a job retried while the first still runs: the
// second waits for the first, then does its own work; each run's lines stay together.
TEST_F(SilentUpdate, TwoRunsStartedTogetherRunOneAfterTheOther)
{
    ASSERT_EQ(0u, installertest::InstallOlderVorlix());
    SetupFolder folder("together");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    // Both are started before either is waited for, so they overlap. The second carries
    // /MsiExitCodes, under which giving up because of the first would show as a code other than 0.
    RunningProgram first(folder.CommandLine("/Silent"));
    RunningProgram second(folder.CommandLine("/Silent /MsiExitCodes"));
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(0u, first.Wait(installertest::RUN_TIMEOUT_MS));
    EXPECT_EQ(0u, second.Wait(installertest::RUN_TIMEOUT_MS));
    // Whichever came first removed 6.1; the other found the new Vorlix and updated it.
    Lines run = installertest::UpdateLog(folder.Tool(), "Silent Install");
    Lines both = run;
    // Two complete update logs, one after the other. The comparison is by order, so lines of the
    // two runs mixed together would fail it, as would a second run that found nothing to update.
    both.insert(both.end(), run.begin(), run.end());
    EXPECT_EQ(both, LogMessages(installertest::installerLog));
    Lines removals = LogMessages(installertest::toolLog);
    for (const std::string& line : removals)
        EXPECT_EQ(std::string::npos, line.find("MSI Error")) << line;
    EXPECT_FALSE(keltest::ProductInstalled(OlderVorlixCode()));
    EXPECT_TRUE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
}

// Another run, or another product's installation in Windows Installer, that holds on
// longer than the bounded wait: the run gives up before it touches anything, says why,
// and ends with 1, or 1618 with /MsiExitCodes, which distribution systems retry.
TEST_F(SilentUpdate, AnotherInstallationThatGoesOnIsWaitedForThenGivenUp)
{
    struct Case
    {
        const char* what;
        const char* mutex;
        const char* switches;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"another VorlixSetup", "Global\\KelmorraVorlixSetup", "/Silent", 1},
        {"another VorlixSetup", "Global\\KelmorraVorlixSetup", "/Silent /MsiExitCodes",
         ERROR_INSTALL_ALREADY_RUNNING},
        {"Windows Installer busy", "Global\\_MSIExecute", "/ReallySilent /msiexitcodes",
         ERROR_INSTALL_ALREADY_RUNNING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + " " + c.switches);
        CleanComputer::Clean();
        ASSERT_EQ(0u, installertest::InstallOlderVorlix());
        SetupFolder folder("busy");
        ASSERT_TRUE(folder.Ready());
        ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));
        // TRUE makes this thread the owner from the start, so a wait on the mutex in another
        // process does not succeed until it is released. Only the owning thread may release it,
        // which is why this happens here in the test's body.
        HANDLE held = CreateMutexA(NULL, TRUE, c.mutex);
        ASSERT_NE((HANDLE)NULL, held);
        DWORD start = GetTickCount();
        DWORD exitCode = RunSilently(folder, c.switches);
        DWORD waited = GetTickCount() - start;
        ReleaseMutex(held);
        CloseHandle(held);
        EXPECT_EQ(c.exitCode, exitCode);
        // The exit code and the log would be the same for a run that gave up at once; the time
        // that passed is the only sign that it waited.
        EXPECT_GE(waited, 29000u) << "it did not wait";
        Lines expected = {"------------------", "Starting Vorlix Installer", "Silent Install",
                          "Another installation is in progress; nothing was removed or "
                          "installed."};
        EXPECT_EQ(expected, LogMessages(installertest::installerLog));
        EXPECT_TRUE(keltest::ProductInstalled(OlderVorlixCode()));
        EXPECT_FALSE(keltest::ProductInstalled(ThisWindowsVorlixCode()));
        EXPECT_FALSE(keltest::FileExists(installertest::toolLog)) << "drovlet ran";
    }
}

// Hard links left at the four logs' names, each to a file outside the log folder, before
// an install, an update and a removal: every outside file keeps its bytes, the work is
// done, and each log a run writes is a file of its own holding that run's lines.
class LinkedLogs : public ::testing::Test
{
protected:
    CleanComputer clean;
};

TEST_F(LinkedLogs, NoRunWritesThroughAHardLinkAtALogsName)
{
    const char* const logs[] = {installertest::installerLog, installertest::installerMsiLog,
                                installertest::toolLog, installertest::toolMsiLog};
    // Hard links work only within one volume, so this folder has to lie on the same volume as the
    // log folder on C:.
    const std::string outsideFolder = keltest::MakeTempFolder("outside");
    std::vector<std::string> outside, outsideBytes;
    for (const char* log : logs)
    {
        // strrchr keeps the backslash, so the log's own file name is appended to the folder with
        // its separator. The text stored for each file names its log, so contents that got swapped
        // would be noticed too.
        outside.push_back(outsideFolder + strrchr(log, '\\'));
        outsideBytes.push_back(std::string("Another program's file, not ") + log + ".\r\n");
    }
    CreateDirectoryA("C:\\ProgramData\\Kelmorra", NULL);
    CreateDirectoryA(logFolder, NULL);
    SetupFolder folder("linked");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(ThisWindowsVorlixFile(), installertest::PackageNameHere()));

    // The order matters because the runs build on each other: the update replaces the product of
    // the first run with the older one before it starts, and the removal takes away what the
    // update installed.
    enum Work { INSTALL, UPDATE, REMOVAL };
    struct Run
    {
        const char* what;
        Work work;
    };
    const Run runs[] = {{"install", INSTALL}, {"update", UPDATE}, {"removal", REMOVAL}};
    for (const Run& run : runs)
    {
        SCOPED_TRACE(run.what);
        if (run.work == UPDATE)
        {
            keltest::RemovePackage(ThisWindowsVorlixCode());
            ASSERT_EQ(0u, installertest::InstallOlderVorlix());
        }
        // Done anew for each run, since the previous one has put files of its own at some of these
        // names. The name must be free before CreateHardLinkA can use it; the result of the
        // deletion is ignored because in the first round there may be nothing to delete.
        for (size_t i = 0; i < outside.size(); ++i)
        {
            ASSERT_TRUE(keltest::WriteFileBytes(outside[i], outsideBytes[i]));
            DeleteFileA(logs[i]);
            ASSERT_TRUE(CreateHardLinkA(logs[i], outside[i].c_str(), NULL)) << logs[i];
        }

        if (run.work == REMOVAL)
        {
            RunningProgram tool("\"" + folder.Tool() + "\" /Silent /DisplayName:Vorlix");
            EXPECT_TRUE(tool.Started());
            EXPECT_EQ(0u, tool.Wait(installertest::RUN_TIMEOUT_MS));
        }
        else
        {
            EXPECT_EQ(0u, RunSilently(folder, "/Silent"));
        }

        for (size_t i = 0; i < outside.size(); ++i)
            EXPECT_EQ(outsideBytes[i], keltest::ReadFileBytes(outside[i])) << logs[i];
        EXPECT_EQ(run.work != REMOVAL, keltest::ProductInstalled(ThisWindowsVorlixCode()));
        EXPECT_FALSE(keltest::ProductInstalled(OlderVorlixCode()));
        // The logs that this kind of run must have written. The rest are left out of the checks
        // below: an installation does not start drovlet, so its two names still belong to the
        // outside files and would show two links.
        std::vector<const char*> written;
        if (run.work != REMOVAL)
        {
            written = {installertest::installerLog, installertest::installerMsiLog};
            EXPECT_EQ(run.work == INSTALL ? freshInstallLog
                                          : installertest::UpdateLog(folder.Tool(), "Silent Install"),
                      LogMessages(installertest::installerLog));
        }
        if (run.work != INSTALL)
        {
            written.push_back(installertest::toolLog);
            written.push_back(installertest::toolMsiLog);
            Lines removal =
                run.work == UPDATE
                    ? installertest::RemovalLog(OlderVorlixCode(), PKG_VORLIX_OLD_VERSION)
                    : Lines{"Command Line: /Silent /DisplayName:Vorlix", "Uninstalling Vorlix",
                            std::string("Product Code: ") + ThisWindowsVorlixCode(),
                            "Display Name: Vorlix, Display Version: " PKG_VORLIX_VERSION,
                            "Vorlix has been uninstalled."};
            EXPECT_EQ(removal, LogMessages(installertest::toolLog));
        }
        for (const char* log : written)
        {
            SCOPED_TRACE(log);
            // A name still tied to its outside file would count 2. One link means that the run put
            // a separate file there instead of writing into the one it found.
            EXPECT_EQ(1u, keltest::LinkCount(log));
            // The names with _msi.log belong to the logs that Windows Installer writes. Their text
            // cannot be compared line by line, so it is enough that they mention the product; the
            // other two were compared in full above.
            if (strstr(log, "_msi.log") != NULL)
            {
                std::string msi = keltest::ReadFileBytes(log);
                EXPECT_NE(std::string::npos, msi.find("ProductName = Vorlix")) << msi;
            }
        }
    }
    keltest::RemoveTree(outsideFolder);
}
} // namespace
