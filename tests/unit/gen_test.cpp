#include "gen/array.h"
#include "gen/basic_string.h"

#include <gtest/gtest.h>

TEST(BasicString, CountIncludesTerminatingZero) {
  gen::basic_string<char> text("abc");
  EXPECT_EQ(text.count, 4u);
  EXPECT_EQ(text.capacity, 64u);
  EXPECT_STREQ(text.data, "abc");
}
