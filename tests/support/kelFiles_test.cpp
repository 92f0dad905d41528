#include "kelTest.h"

TEST(Placeholder, Runs) {}
