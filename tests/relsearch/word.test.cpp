/*
 * Checks how ParseWord turns a typed word into an alphabet and zero-based ranks, and how
 * AlphabetSize and LetterText turn ranks back into letters. A result holds either a word or an
 * error; a word that fits more than one alphabet has its further readings in `also`. The tests
 * cover accepted words, refusals with their messages, the remaining alphabets and a caller's own
 * order, and last a round trip of the letters through both directions.
 */
#include "relsearch/word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::relsearch {
namespace {

constexpr int W = kWildcard;

// first_known is the index of the first rank that is not a wildcard: 1 for "?e l", whose '?' and
// space both read as wildcards.
struct WordCase {
  std::string text;
  Alphabet alphabet;
  std::vector<int> ranks;
  size_t first_known;
};

TEST(ParseWord, ReadsLettersKanaAndWildcards) {
  const WordCase cases[] = {
      {"HELLO", Alphabet::kUpper, {7, 4, 11, 11, 14}, 0},
      {"zap", Alphabet::kLower, {25, 0, 15}, 0},
      {"?e l", Alphabet::kLower, {W, 4, W, 11}, 1},
      {"AZ ", Alphabet::kUpper, {0, 25, W}, 0},
      {"あいん", Alphabet::kHiragana, {0, 1, 45}, 0},
      {"サクラ", Alphabet::kKatakana, {10, 7, 38}, 0},
      // The two scripts share one order; the first letter names the script.
      {"さクら", Alphabet::kHiragana, {10, 7, 38}, 0},
      {"?をわ", Alphabet::kHiragana, {W, 44, 43}, 1},
  };
  // ASSERT stops the test before a missing word is dereferenced; the EXPECTs after it let one case
  // report several differences.
  for (const WordCase& c : cases) {
    const ParsedWord parsed = ParseWord(c.text);
    ASSERT_TRUE(parsed.word) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.word->alphabet, c.alphabet) << c.text;
    EXPECT_EQ(parsed.word->ranks, c.ranks) << c.text;
    EXPECT_EQ(parsed.word->first_known, c.first_known) << c.text;
  }
}

TEST(ParseWord, RefusesWithAReason) {
  struct Refused {
    std::string text;
    std::string reason;  // a part of the message
  };
  // A search compares differences between letters, so one letter, however often repeated or padded
  // with wildcards, gives nothing to look for. The escape character must be named by its code
  // point, since the message may not carry it raw.
  const Refused cases[] = {
      {"", "two different letters"},
      {"A", "two different letters"},
      {"?A ?", "two different letters"},
      {"AAA", "two different letters"},  // a run of one byte
      {"HeLLO", "upper and lower case"},
      {"かA", "letters and kana"},
      {"AБ", "mixes alphabets"},
      {"ςα", "'ς' is not a letter or a kana"},
      {"AB1", "'1' is not a letter or a kana"},
      {"AB\x1b[2J", "U+001B is not a letter"},
      {"AB\xC3", "not valid UTF-8"},
      {"AB\xC0\x81", "not valid UTF-8"},  // an overlong form
  };
  for (const Refused& c : cases) {
    const ParsedWord parsed = ParseWord(c.text);
    EXPECT_FALSE(parsed.word) << c.text;
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.text << ": " << parsed.error;
    // Where char is signed, the UTF-8 bytes of a quoted letter such as 'ς' are negative and would
    // count as below 0x20 without the cast.
    for (const char ch : parsed.error) {
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << "a control character in the message";
    }
  }
}

// Letters of other alphabets, kana in either order, and an order given.
TEST(ParseWord, ReadsEveryAlphabetAndBothKanaOrders) {
  struct Reading {
    std::string text;
    std::vector<Alphabet> alphabets;  // the word's readings, in order
    std::vector<int> first_ranks;     // the ranks of the first reading
  };
  // The Cyrillic ranks leave out Ё, so П is 15 and not 16. In the JIS order small and voiced kana
  // take ranks of their own: か is 10, が 11 and っ 34.
  const Reading cases[] = {
      {"ПРИВЕТ", {Alphabet::kCyrillicUpper}, {15, 16, 8, 2, 5, 18}},
      {"мир", {Alphabet::kCyrillicLower}, {12, 8, 16}},
      {"ΩΑ", {Alphabet::kGreekUpper}, {23, 0}},
      {"σω", {Alphabet::kGreekLower}, {17, 23}},
      {"ＡＺ", {Alphabet::kFullWidthUpper}, {0, 25}},
      // Plain kana stand in both orders; small and voiced ones in JIS only.
      {"さくら", {Alphabet::kHiragana, Alphabet::kHiraganaJis}, {10, 7, 38}},
      {"がっこう", {Alphabet::kHiraganaJis}, {11, 34, 18, 5}},
      {"ヴァ", {Alphabet::kKatakanaJis}, {83, 0}},
  };
  for (const Reading& c : cases) {
    const ParsedWord parsed = ParseWord(c.text);
    ASSERT_TRUE(parsed.word) << c.text << ": " << parsed.error;
    // The main reading goes first and those in `also` follow, so the comparison checks their order
    // as well as their presence.
    std::vector<Alphabet> alphabets = {parsed.word->alphabet};
    for (const Word& w : parsed.also) {
      alphabets.push_back(w.alphabet);
    }
    EXPECT_EQ(alphabets, c.alphabets) << c.text;
    EXPECT_EQ(parsed.word->ranks, c.first_ranks) << c.text;
  }
  const ParsedWord jis = ParseWord("さくら");
  ASSERT_EQ(jis.also.size(), 1u);
  // The same word has the ranks 10, 7, 38 in the plain order. The distances between its letters
  // differ, so each reading is a separate pattern to search for.
  EXPECT_EQ(jis.also[0].ranks, (std::vector<int>{20, 14, 72}));

  // A '?' in the given order holds a rank without a letter: З is 8, the gap 9 and И 10, which
  // makes the size 12. In the word itself '?' is still a wildcard.
  const ParsedWord given = ParseWord("ЁЖ?Е", "АБВГДЕЁЖЗ?ИЙ");
  ASSERT_TRUE(given.word) << given.error;
  EXPECT_EQ(given.word->alphabet, Alphabet::kGiven);
  EXPECT_EQ(given.word->ranks, (std::vector<int>{6, 7, W, 5}));
  // Size and letters are asked of the word here, not of the alphabet value, because kGiven alone
  // does not say which order was given.
  EXPECT_EQ(AlphabetSize(*given.word), 12);
  EXPECT_EQ(LetterText(*given.word, 9), "") << "a gap";
  EXPECT_NE(ParseWord("ЁЯ", "АБВГДЕЁЖЗ").error.find("'Я' is not in the order given"),
            std::string::npos);
}

TEST(Alphabets, HaveTheirLettersInOrder) {
  EXPECT_EQ(AlphabetSize(Alphabet::kUpper), 26);
  EXPECT_EQ(AlphabetSize(Alphabet::kKatakana), 46);
  EXPECT_EQ(LetterText(Alphabet::kUpper, 25), "Z");
  EXPECT_EQ(LetterText(Alphabet::kLower, 0), "a");
  std::string kana;
  // Joining the letters checks each rank at once: a missing, doubled or swapped kana changes the
  // string.
  for (int rank = 0; rank < AlphabetSize(Alphabet::kHiragana); ++rank) {
    kana += LetterText(Alphabet::kHiragana, rank);
  }
  EXPECT_EQ(kana,
            "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろ"
            "わをん");
  EXPECT_EQ(LetterText(Alphabet::kKatakana, 45), "ン");
  EXPECT_EQ(AlphabetSize(Alphabet::kCyrillicUpper), 32);
  EXPECT_EQ(AlphabetSize(Alphabet::kGreekLower), 24);
  EXPECT_EQ(AlphabetSize(Alphabet::kHiraganaJis), 83);
  EXPECT_EQ(AlphabetSize(Alphabet::kKatakanaJis), 86);
  // Every letter reads back as itself, in its alphabet.
  for (const Alphabet alphabet :
       {Alphabet::kUpper, Alphabet::kLower, Alphabet::kHiragana, Alphabet::kKatakana,
        Alphabet::kFullWidthUpper, Alphabet::kFullWidthLower, Alphabet::kGreekUpper,
        Alphabet::kGreekLower, Alphabet::kCyrillicUpper, Alphabet::kCyrillicLower,
        Alphabet::kHiraganaJis, Alphabet::kKatakanaJis}) {
    // Starts at 1 because rank 0 paired with itself is a single letter repeated, which ParseWord
    // refuses.
    for (int rank = 1; rank < AlphabetSize(alphabet); ++rank) {
      const ParsedWord parsed = ParseWord(LetterText(alphabet, 0) + LetterText(alphabet, rank));
      ASSERT_TRUE(parsed.word) << parsed.error;
      // The alphabet under test may be the main reading or one in `also`; the pointer stays null
      // if it is neither. It points into `parsed`, so it is good for this pass of the loop only.
      const Word* word = parsed.word->alphabet == alphabet ? &*parsed.word : nullptr;
      for (const Word& also : parsed.also) {
        word = also.alphabet == alphabet ? &also : word;
      }
      ASSERT_NE(word, nullptr) << LetterText(alphabet, rank);
      EXPECT_EQ(word->ranks, (std::vector<int>{0, rank}));
    }
  }
}

}  // namespace
}  // namespace tavro::relsearch
