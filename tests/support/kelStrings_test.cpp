#include "kelTest.h"

#include "kelStrings.h"

TEST(FindNoCase, FindsWithoutRegardToCase)
{
    EXPECT_EQ(1, kelStrings::FindNoCase("/Silent /DisplayName:Vorlix", "/silent"));
}
