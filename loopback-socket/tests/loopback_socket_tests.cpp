#include <gtest/gtest.h>
TEST(LoopbackSocket, Placeholder) {}
