// The installer's own operation on caller's buffers, against buffers that end at a
// no-access page.
#include "kelTest.h"

#include "InstallerRun.h"
#include "kelStrings.h"

#include <string.h>

#include <string>

using keltest::TableRow;
using keltest::WallBuffer;
using keltest::WallText;

namespace
{
const TableRow installerRows[] = {
    {"MakePathInFolder: a folder and a name that fill the 260 path exactly",
     [] {
         std::string folder = "C:\\" + std::string(200, 'f') + "\\";
         WallText folderText(folder), name(std::string(KEL_PATH_SIZE - 1 - folder.size(), 'n'));
         WallBuffer path(KEL_PATH_SIZE);
         EXPECT_TRUE(MakePathInFolder(folderText.get(), name.get(), path.get()));
         EXPECT_EQ(KEL_PATH_SIZE - 1, (int)strlen(path.get()));
     }},
    {"MakePathInFolder: one character too many empties the path",
     [] {
         std::string folder = "C:\\" + std::string(200, 'f') + "\\";
         WallText folderText(folder), name(std::string(KEL_PATH_SIZE - folder.size(), 'n'));
         WallBuffer path(KEL_PATH_SIZE);
         EXPECT_FALSE(MakePathInFolder(folderText.get(), name.get(), path.get()));
         EXPECT_STREQ("", path.get());
         WallBuffer longFolder(KEL_PATH_SIZE, 'f');
         EXPECT_FALSE(MakePathInFolder(longFolder.get(), "drovlet.exe", path.get()));
         EXPECT_STREQ("", path.get());
     }},
};
} // namespace

TEST(installerWall, OwnOperationsKeepToTheirBuffers) { keltest::RunTable(installerRows); }
