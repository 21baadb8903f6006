/*
 * Checks that a Pattern, built from the set of bytes allowed at each place, knows when it is one
 * fixed byte string and matches data place by place.
 */
#include "search/pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::search {
namespace {

ByteSet Of(std::initializer_list<uint8_t> bytes) {
  ByteSet set;
  for (uint8_t b : bytes) {
    set.set(b);
  }
  return set;
}

TEST(Pattern, IsLiteralOnlyWhenEveryPlaceAllowsOneByte) {
  const Pattern literal = Pattern::OfPlaces({Of({'A'}), Of({'B'}), Of({'C'})});
  EXPECT_TRUE(literal.is_literal());
  EXPECT_EQ(std::vector<uint8_t>(literal.literal().begin(), literal.literal().end()),
            (std::vector<uint8_t>{'A', 'B', 'C'}));
  const Pattern sets = Pattern::OfPlaces({Of({'A'}), Of({'B', 'b'}), Of({'C'})});
  EXPECT_FALSE(sets.is_literal());
  EXPECT_TRUE(sets.literal().empty());
  // An empty set allows nothing, so it must not pass for a single byte.
  EXPECT_FALSE(Pattern::OfPlaces({Of({'A'}), ByteSet()}).is_literal()) << "a place with no byte";
}

TEST(Pattern, MatchesWhereEveryPlaceAllowsItsByte) {
  const Pattern sets = Pattern::OfPlaces({Of({'A'}), Of({'B', 'b'}), Of({'C'})});
  const uint8_t data[] = {'A', 'b', 'C', 'A', 'x', 'C'};
  EXPECT_TRUE(sets.MatchesAt(data));
  // Three bytes are left from here, just the pattern's length, and 'x' fails the middle place.
  EXPECT_FALSE(sets.MatchesAt(data + 3));
}

}  // namespace
}  // namespace tavro::search
