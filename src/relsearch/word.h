#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::relsearch {

// The alphabets a word can be written in, each with its letters in the
// order a game's table would hold them. Hiragana and katakana share an
// order; which of the two a word uses only decides how a made table spells
// it. Kana come in two orders: the gojūon of the plain kana (あいうえお
// かきくけこ ... わをん) and the JIS order with the small and voiced kana
// between (ぁあぃい ... がぎ ... ん), as Shift-JIS and many games hold them.
enum class Alphabet {
  kUpper,  // A-Z
  kLower,  // a-z
  kHiragana,
  kKatakana,
  kFullWidthUpper,  // Ａ-Ｚ
  kFullWidthLower,  // ａ-ｚ
  kGreekUpper,      // Α-Ω, 24 letters
  kGreekLower,      // α-ω, without ς
  kCyrillicUpper,   // А-Я, 32 letters
  kCyrillicLower,   // а-я
  kHiraganaJis,     // ぁ-ん, 83 kana
  kKatakanaJis,     // ァ-ヶ, 86 kana
  kGiven,           // an order the user gives
};

// The letters of a built-in alphabet, in order.
const std::u32string& Letters(Alphabet alphabet);
// How many letters a built-in alphabet has.
int AlphabetSize(Alphabet alphabet);
// The letter of rank `rank` (0 to AlphabetSize - 1) in UTF-8: "A", "a", "あ", "ア".
std::string LetterText(Alphabet alphabet, int rank);
// What a hit list calls the alphabet's order where it names it: "JIS order".
std::string OrderName(Alphabet alphabet);

// A place of the word that matches any unit.
inline constexpr int kWildcard = -1;

struct Word {
  Alphabet alphabet = Alphabet::kUpper;
  // The alphabet's letters in order; a 0 is a place no letter has (a gap
  // of an order given).
  std::u32string letters = Letters(Alphabet::kUpper);
  // One rank per character, kWildcard for a blank or '?'.
  std::vector<int> ranks;
  // The first place that is not a wildcard.
  size_t first_known = 0;
};

int AlphabetSize(const Word& word);
// The letter of rank `rank` in UTF-8; empty for a gap.
std::string LetterText(const Word& word, int rank);

struct ParsedWord {
  std::optional<Word> word;
  // The word read in other orders it can be in as well (plain kana: the
  // JIS order after the gojūon), searched alike.
  std::vector<Word> also;
  std::string error;  // why there is no word; free of control characters
};

// Reads a word typed in UTF-8: letters of one alphabet (A-Z, a-z, full-width
// Latin, Greek or Cyrillic, of one case), or kana (hiragana and katakana
// alike), with a blank or '?' as a wildcard. With `order` (UTF-8, '?' for a
// gap), the word's letters are ranked by it instead. Refuses anything else,
// and a word without two different letters, which would match nearly
// everywhere (any byte, or any run of one byte).
ParsedWord ParseWord(std::string_view text, std::optional<std::string_view> order = std::nullopt);

}  // namespace tavro::relsearch
