#include <gtest/gtest.h>
TEST(V4l2, Placeholder) {}
