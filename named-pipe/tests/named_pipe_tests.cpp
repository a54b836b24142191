#include <gtest/gtest.h>
TEST(NamedPipe, Placeholder) {}
