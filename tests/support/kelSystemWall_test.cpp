// The system operations that fill a caller's buffer, against a buffer that ends at a
// no-access page.
#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <string.h>

using keltest::TableRow;
using keltest::WallBuffer;

namespace
{
const TableRow systemRows[] = {
    {"GetModulePath into 260",
     [] {
         WallBuffer path(KEL_PATH_SIZE);
         char expected[MAX_PATH] = "";
         GetModuleFileNameA(NULL, expected, sizeof expected);
         EXPECT_TRUE(kelSystem::GetModulePath(path.get()));
         EXPECT_STREQ(expected, path.get());
     }},
};
} // namespace

TEST(kelSystemWall, OutputsKeepToTheirBuffers) { keltest::RunTable(systemRows); }
