// The installer's own operation on caller's buffers, against buffers that end at a
// no-access page.
#include "kelTest.h"

#include "InstallerRun.h"
#include "InstallerWindow.h"
#include "kelStrings.h"

#include <stdio.h>
#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;
using keltest::WallText;

namespace
{
// The rows call the installer's functions inside the test process, so a read or write past a
// buffer's end faults at that very access instead of going unnoticed.
const TableRow installerRows[] = {
    {"MakePathInFolder: a folder and a name that fill the 260 path exactly",
     [] {
         std::string folder = "C:\\" + std::string(200, 'f') + "\\";
         // The folder is 3 + 200 + 1 = 204 characters with its own trailing backslash, so a name
         // of 55 makes 259 and leaves the last of the 260 bytes for the terminator.
         WallText folderText(folder), name(std::string(KEL_PATH_SIZE - 1 - folder.size(), 'n'));
         WallBuffer path(KEL_PATH_SIZE);
         EXPECT_TRUE(MakePathInFolder(folderText.get(), name.get(), path.get()));
         EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(path.get()));
     }},
    {"MakePathInFolder: one character too many empties the path",
     [] {
         std::string folder = "C:\\" + std::string(200, 'f') + "\\";
         // A name of 56 makes 260 characters, which leaves no byte for the terminator.
         WallText folderText(folder), name(std::string(KEL_PATH_SIZE - folder.size(), 'n'));
         WallBuffer path(KEL_PATH_SIZE);
         EXPECT_FALSE(MakePathInFolder(folderText.get(), name.get(), path.get()));
         EXPECT_STREQ("", path.get());
         // All 260 bytes are 'f' with no terminator, so a search for the folder's end has to stop
         // at the buffer's size.
         WallBuffer longFolder(KEL_PATH_SIZE, 'f');
         EXPECT_FALSE(MakePathInFolder(longFolder.get(), "drovlet.exe", path.get()));
         EXPECT_STREQ("", path.get());
     }},
    {"ShowStatus: a status text of 4095 at the wall",
     [] {
         SetSilent(false);
         CreateInstallerWindow(GetModuleHandleA(NULL));
         WallBuffer text(KEL_TEXT_SIZE);
         // The same full-length text goes through both modes: first with the window created above,
         // then silently.
         ShowStatus(text.FillText('s'));
         SetSilent(true);
         ShowStatus(text.get());
         SetSilent(false);
     }},
    {"RunInstaller: a silent command line of 4095 at the wall",
     [] {
         // The run logs to the shared installer log; what it held before comes back.
         const char log[] = "C:\\ProgramData\\Kelmorra\\Logs\\VorlixInstaller.log";
         // Tells a missing log from an empty one, so that the end of the row puts back exactly
         // what was there.
         bool existed = keltest::FileExists(log);
         std::string before = keltest::ReadFileBytes(log);
         std::string start = "/ReallySilent";
         // The switch takes 13 characters and 4082 blanks fill the rest: the text reaches its full
         // length and still means a silent run.
         WallText commandLine(start + std::string(KEL_TEXT_SIZE - 1 - start.size(), ' '));
         // No package lies beside this program, so the run ends at the installation.
         EXPECT_EQ(1, RunInstaller(GetModuleHandleA(NULL), commandLine.get()));
         // Drops the earlier content, so that lines of an older run cannot satisfy the searches.
         // This relies on the run appending: substr throws if the file became shorter.
         std::string written = keltest::ReadFileBytes(log).substr(before.size());
         EXPECT_NE(std::string::npos, written.find("Silent Install"));
         EXPECT_NE(std::string::npos, written.find("Error: MSI Error: "));
         keltest::RemoveFile(log);
         if (existed)
         {
             FILE* file = fopen(log, "wb");
             if (file != NULL)
             {
                 fwrite(before.data(), 1, before.size(), file);
                 fclose(file);
             }
         }
         // Silent mode outlasts a single call, so it is switched off for whatever runs next in
         // this process.
         SetSilent(false);
     }},
};
} // namespace

TEST(installerWall, OwnOperationsKeepToTheirBuffers) { keltest::RunTable(installerRows); }
