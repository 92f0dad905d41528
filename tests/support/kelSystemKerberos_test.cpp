#include "kelTest.h"
