#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::relsearch {

// The alphabets a word can be written in. Hiragana and katakana share one
// order; which of the two a word uses only decides how a made table spells it.
enum class Alphabet { kUpper, kLower, kHiragana, kKatakana };

// How many letters the alphabet has: 26, or the 46 kana of the order
// あいうえお かきくけこ ... わをん (voiced and small kana are not in it).
int AlphabetSize(Alphabet alphabet);
// The letter of rank `rank` (0 to AlphabetSize - 1) in UTF-8: "A", "a", "あ", "ア".
std::string LetterText(Alphabet alphabet, int rank);

// A place of the word that matches any unit.
inline constexpr int kWildcard = -1;

struct Word {
  Alphabet alphabet = Alphabet::kUpper;
  // One rank per character, kWildcard for a blank or '?'.
  std::vector<int> ranks;
  // The first place that is not a wildcard.
  size_t first_known = 0;
};

struct ParsedWord {
  std::optional<Word> word;
  std::string error;  // why there is no word; free of control characters
};

// Reads a word typed in UTF-8: letters of one case, or kana (hiragana and
// katakana alike), with a blank or '?' as a wildcard. Refuses anything else,
// and a word without two different letters, which would match nearly
// everywhere (any byte, or any run of one byte).
ParsedWord ParseWord(std::string_view text);

}  // namespace tavro::relsearch
