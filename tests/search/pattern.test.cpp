#include "search/pattern.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace tavro::search {
namespace {

using table::TranslationTable;

TranslationTable TableOf(std::initializer_list<std::pair<uint8_t, const char*>> entries) {
  TranslationTable table;
  for (const auto& [byte, text] : entries) {
    table.SetEntry(byte, text);
  }
  return table;
}

// A kana table with a second byte for ka, a capital small tsu and a capital KI.
TranslationTable KanaTable() {
  return TableOf({{0x10, "ka"},
                  {0x11, "<small tsu>"},
                  {0x12, "ku"},
                  {0x13, "<SMALL TSU>"},
                  {0x20, "ki"},
                  {0x21, "<small ya>"},
                  {0x22, "<small yu>"},
                  {0x23, "<small yo>"},
                  {0x24, "KI"},
                  {0x30, "ka"}});
}

struct EncodeCase {
  const char* text;
  const char* expected;  // Pattern::Describe(), or nullptr: cannot be encoded
};

std::string Encoded(std::string_view text, const TranslationTable& table) {
  auto pattern = EncodeSearchText(text, table);
  return pattern ? pattern->Describe() : "<cannot be encoded>";
}

void ExpectEncodings(const TranslationTable& table, std::initializer_list<EncodeCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(c.text, table), c.expected ? c.expected : "<cannot be encoded>")
        << "With search text: \"" << c.text << "\"";
  }
}

TEST(EncodeSearchText, OneCharacterTable) {
  ExpectEncodings(TranslationTable::BuiltIn(), {
                                                   {"", ""},
                                                   {"A", "41"},
                                                   {"AB", "41 42"},
                                                   {"aB", "61 42"},
                                                   {"A.B", "41 2E 42"},  // "." is an entry here
                                                   {"A\x01", nullptr},   // entry 1 is empty
                                                   {"\xE9", nullptr},
                                               });
}

TEST(EncodeSearchText, KanaTable) {
  ExpectEncodings(KanaTable(), {
                                   {"ki", "20"},
                                   {"kaki", "10|30 20"},
                                   {"kuka", "12 10|30"},
                                   {"<small tsu>", "11"},
                                   {"kya", "(2021) @even"},
                                   {"kyu", "(2022) @even"},
                                   {"kyo", "(2023) @even"},
                                   // Either spelling of the small tsu, either ka.
                                   {"kka", "(1110|1130|1310|1330) @even"},
                                   {"Kya", "(2421) @even"},
                                   {"kakya", "10|30 (2021) @odd"},
                                   {"kyakya", "(2021) (2021) @even"},
                                   {"kyakakukyo", "(2021) 10|30 12 (2023) @even"},
                                   // Shown unjoined across two pairs: no parity.
                                   {"ki<small ya>", "20 21"},
                                   {"ka<small ya>", "10|30 21"},  // no rule joins these
                                   // kya at 0 and at 3 cannot both begin a pair.
                                   {"kyakakya", nullptr},
                                   {"Ka", nullptr},
                                   {"KA", nullptr},
                                   {"k", nullptr},
                                   {"kax", nullptr},
                                   // The pane shows ".." for a small tsu before an
                                   // empty entry, and "." for an empty entry: neither
                                   // is text of the table.
                                   {"..", nullptr},
                                   {"ka.", nullptr},
                               });
}

TEST(EncodeSearchText, TakesTheLongestPieceAndTheEntryOnATie) {
  const TranslationTable table = TableOf({{0x01, "a"},
                                          {0x02, "ab"},
                                          {0x03, "abc"},
                                          {0x04, "b"},
                                          {0x05, "c"},
                                          {0x20, "ki"},
                                          {0x21, "<small ya>"},
                                          {0x50, "kya"},
                                          {0x60, "k"}});
  ExpectEncodings(table, {
                             {"abc", "03"},
                             {"abcb", "03 04"},
                             {"abab", "02 02"},
                             {"ac", "01 05"},
                             {"kya", "50"},  // the entry kya ties with ki + <small ya>
                             {"kyab", "50 04"},
                             {"kki", "60 20"},
                         });
  // Without the entry, the joined piece is longer than "k".
  ExpectEncodings(TableOf({{0x20, "ki"}, {0x21, "<small ya>"}, {0x60, "k"}}),
                  {{"kya", "(2021) @even"}, {"kki", "60 20"}});
  // Greedy from the left: "ab" is taken, and "c" alone is no entry, although
  // "a" + "bc" would have fitted.
  ExpectEncodings(TableOf({{0x01, "a"}, {0x02, "ab"}, {0x03, "bc"}}), {{"abc", nullptr}});
}

TEST(EncodeSearchText, LiteralOnlyWhenEveryPlaceHasOneByte) {
  struct Case {
    const char* text;
    bool literal;
    std::vector<uint8_t> bytes;
  };
  const TranslationTable table = KanaTable();
  for (const Case& c : {Case{"kiku", true, {0x20, 0x12}}, Case{"kya", true, {0x20, 0x21}},
                        Case{"kaki", false, {}}, Case{"kka", false, {}}, Case{"", true, {}}}) {
    auto pattern = EncodeSearchText(c.text, table);
    ASSERT_TRUE(pattern) << c.text;
    EXPECT_EQ(pattern->is_literal(), c.literal) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(pattern->literal().begin(), pattern->literal().end()), c.bytes)
        << c.text;
  }
}

TEST(EncodeSearchText, JoinedPairsThatAreNotEveryCombination) {
  // "yya" is both <small tsu> + ya and yi + <small ya>; 11 21 is neither.
  const TranslationTable table =
      TableOf({{0x11, "<small tsu>"}, {0x30, "ya"}, {0x40, "yi"}, {0x21, "<small ya>"}});
  auto pattern = EncodeSearchText("yya", table);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->Describe(), "(1130|4021) @even");
  EXPECT_FALSE(pattern->is_literal());

  struct Case {
    uint8_t b1, b2;
    int64_t offset;
    bool matches;
  };
  for (const Case& c :
       {Case{0x11, 0x30, 0, true}, Case{0x40, 0x21, 6, true}, Case{0x11, 0x21, 0, false},
        Case{0x40, 0x30, 0, false}, Case{0x11, 0x30, 1, false}}) {
    const uint8_t bytes[] = {c.b1, c.b2};
    EXPECT_EQ(pattern->MatchesAt(bytes, c.offset), c.matches)
        << std::hex << int{c.b1} << " " << int{c.b2} << " at " << std::dec << c.offset;
  }
}

}  // namespace
}  // namespace tavro::search
