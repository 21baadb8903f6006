/*
 * Checks how two bytes' texts join into one string, and what a byte without text shows.
 */
#include "view/pair_text.h"

#include <gtest/gtest.h>

namespace tavro::view {
namespace {

struct PairCase {
  const char* t1;
  const char* t2;
  const char* shown;
};

TEST(PairText, JoinsSmallKanaWithinThePair) {
  // A leading small tsu doubles the second text's first character, even a dot or '<'; a trailing
  // small ya, yu or yo replaces a final i of either case, so ki gives kya but ka stays unjoined.
  const PairCase cases[] = {
      {"<small tsu>", "ka", "kka"},
      {"ka", "<small tsu>", "ka<small tsu>"},
      {"ki", "<small ya>", "kya"},
      {"ki", "<small yu>", "kyu"},
      {"ki", "<small yo>", "kyo"},
      {"<small ya>", "ki", "<small ya>ki"},
      {"<small tsu>", "<small tsu>", "<<small tsu>"},
      {"<small tsu>", ".", ".."},
      {".", "<small ya>", ".<small ya>"},
      {"i", "<small ya>", "ya"},
      {"KI", "<small ya>", "Kya"},
      {"<SMALL TSU>", "ka", "kka"},
      {"ka", "<small ya>", "ka<small ya>"},
      {"ki", "<SMALL YO>", "kyo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairText(c.t1, c.t2), c.shown) << c.t1 << " + " << c.t2;
  }
}

TEST(PairText, ByteTextShowsADotForAnEmptyEntry) {
  table::TranslationTable table;
  table.SetEntry(0x41, "A");
  EXPECT_EQ(ByteText(table, 0x41), "A");
  // 0x42 was never set, so its entry is empty.
  EXPECT_EQ(ByteText(table, 0x42), ".");
}

}  // namespace
}  // namespace tavro::view
