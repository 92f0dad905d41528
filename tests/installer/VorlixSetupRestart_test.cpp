// Yes to the restart question restarts the computer. Run only in prefixes of its own:
// the restart ends the session of every program in the prefix.
#include "dialogTest.h"

using installertest::CleanComputer;
using installertest::LogMessages;
using installertest::RunningProgram;
using installertest::SetupFolder;

namespace
{
const char sessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// A file rename that Windows carries out only when it restarts.
class PendingRename
{
public:
    PendingRename() : folder(keltest::MakeTempFolder("rename"))
    {
        source = folder + "\\before restart.txt";
        target = folder + "\\after restart.txt";
        FILE* file = fopen(source.c_str(), "w");
        if (file != NULL)
        {
            fputs("moved by the restart\n", file);
            fclose(file);
        }
        scheduled = MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    }
    ~PendingRename() { keltest::RemoveTree(folder); }
    bool Scheduled() const { return scheduled; }
    bool Listed() const
    {
        installertest::StoredValue pending = installertest::ReadValue(
            HKEY_LOCAL_MACHINE, sessionManager, "PendingFileRenameOperations");
        return pending.found && pending.bytes.find("before restart.txt") != std::string::npos;
    }
    bool CarriedOut() const { return keltest::FileExists(target) && !keltest::FileExists(source); }

private:
    std::string folder, source, target;
    bool scheduled;
};

// Yes to the restart question restarts the computer; the exit code is 0, or 1641 ("the
// installer started the restart") with /MsiExitCodes.
TEST(InstallerRestart, YesToTheRestartRestartsTheComputer)
{
    struct Case
    {
        const char* switches;
        DWORD exitCode;
    } cases[] = {{"", 0}, {"/MsiExitCodes", ERROR_SUCCESS_REBOOT_INITIATED}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.switches);
        CleanComputer clean;
        PendingRename rename;
        ASSERT_TRUE(rename.Scheduled());
        ASSERT_TRUE(rename.Listed());
        ASSERT_FALSE(rename.CarriedOut());
        SetupFolder folder("restart");
        ASSERT_TRUE(folder.Ready());
        ASSERT_TRUE(folder.AddPackage(PKG_VORLIX_RESTART_FILE, installertest::PackageNameHere()));

        RunningProgram setup(folder.CommandLine(c.switches));
        ASSERT_TRUE(setup.Started());
        dialogtest::Run run =
            dialogtest::Drive(setup, {IDYES, IDYES},
                              std::string(keltest::Is64BitWindows() ? "win64" : "win32") +
                                  "-restart" + (c.switches[0] != '\0' ? "-codes" : ""));
        ASSERT_EQ(2u, run.boxes.size());
        EXPECT_EQ("Restart?", run.boxes[1].title);
        // The restart runs beside the installer, which goes on to its end.
        EXPECT_EQ(c.exitCode, run.exitCode);
        DWORD start = GetTickCount();
        while (!rename.CarriedOut() && GetTickCount() - start < 60000)
            Sleep(50);
        EXPECT_TRUE(rename.CarriedOut());
        EXPECT_FALSE(rename.Listed());
        // The restart was started: no line says that it is still to come.
        std::vector<std::string> log = LogMessages(installertest::installerLog);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ("Updating Vorlix Settings.", log[log.size() - 2]);
        EXPECT_EQ("Done.", log.back());
        EXPECT_TRUE(keltest::ProductInstalled(PKG_VORLIX_RESTART_CODE));
    }
}
} // namespace
