#include "kelTest.h"
TEST(kelSystemReport, Placeholder) {}
