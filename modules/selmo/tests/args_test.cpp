#include <gtest/gtest.h>

#include "cli/args.hpp"

TEST(Positionals, Placeholder) { EXPECT_EQ(positionals({"a"}).size(), 1u); }
