/*
 * Checks the zero-based last page number on both sides of page boundaries and for lengths past 32
 * bits.
 */
#include "view/page_layout.h"

#include <gtest/gtest.h>

#include <utility>

namespace tavro::view {
namespace {

TEST(LastPage, IsTheLengthDividedBy192RoundedDown) {
  // At 192 the result is 1, a page beginning right at the data's end.
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 0},
      {1, 0},
      {191, 0},
      {192, 1},
      {193, 1},
      {384, 2},
      {6'291'455, 32'767},
      {6'291'456, 32'768},
      {(int64_t{1} << 40) + 5, 5'726'623'061},
      {int64_t{8} << 30, 44'739'242},
  };
  for (const auto& [length, last] : cases) {
    EXPECT_EQ(LastPage(length), last) << "length " << length;
  }
}

}  // namespace
}  // namespace tavro::view
