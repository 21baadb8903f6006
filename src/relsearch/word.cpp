#include "relsearch/word.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/unicode.h"

namespace tavro::relsearch {
namespace {

// The kana order, as code points; katakana are these plus 0x60.
constexpr std::array<char32_t, 46> kHiraganaOrder = {
    U'あ', U'い', U'う', U'え', U'お', U'か', U'き', U'く', U'け', U'こ', U'さ', U'し',
    U'す', U'せ', U'そ', U'た', U'ち', U'つ', U'て', U'と', U'な', U'に', U'ぬ', U'ね',
    U'の', U'は', U'ひ', U'ふ', U'へ', U'ほ', U'ま', U'み', U'む', U'め', U'も', U'や',
    U'ゆ', U'よ', U'ら', U'り', U'る', U'れ', U'ろ', U'わ', U'を', U'ん'};
constexpr char32_t kKatakanaShift = U'ア' - U'あ';

// A character as a message shows it: itself when printable, else U+XXXX.
std::string Shown(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
  }
  std::string out = "'";
  base::AppendUtf8(out, c);
  return out + "'";
}

struct Letter {
  Alphabet alphabet;
  int rank;
};

std::optional<Letter> Classify(char32_t c) {
  if (c >= U'A' && c <= U'Z') {
    return Letter{Alphabet::kUpper, static_cast<int>(c - U'A')};
  }
  if (c >= U'a' && c <= U'z') {
    return Letter{Alphabet::kLower, static_cast<int>(c - U'a')};
  }
  for (size_t i = 0; i < kHiraganaOrder.size(); ++i) {
    if (c == kHiraganaOrder[i]) {
      return Letter{Alphabet::kHiragana, static_cast<int>(i)};
    }
    if (c == kHiraganaOrder[i] + kKatakanaShift) {
      return Letter{Alphabet::kKatakana, static_cast<int>(i)};
    }
  }
  return std::nullopt;
}

bool IsKana(Alphabet alphabet) {
  return alphabet == Alphabet::kHiragana || alphabet == Alphabet::kKatakana;
}

bool IsKanaBlock(char32_t c) {
  return (c >= U'ぁ' && c <= U'ゖ') || (c >= U'ァ' && c <= U'ヺ');
}

ParsedWord Refuse(std::string why) {
  return {std::nullopt, std::move(why)};
}

}  // namespace

int AlphabetSize(Alphabet alphabet) {
  return IsKana(alphabet) ? static_cast<int>(kHiraganaOrder.size()) : 26;
}

std::string LetterText(Alphabet alphabet, int rank) {
  std::string out;
  switch (alphabet) {
    case Alphabet::kUpper:
      base::AppendUtf8(out, U'A' + static_cast<char32_t>(rank));
      break;
    case Alphabet::kLower:
      base::AppendUtf8(out, U'a' + static_cast<char32_t>(rank));
      break;
    case Alphabet::kHiragana:
      base::AppendUtf8(out, kHiraganaOrder[static_cast<size_t>(rank)]);
      break;
    case Alphabet::kKatakana:
      base::AppendUtf8(out, kHiraganaOrder[static_cast<size_t>(rank)] + kKatakanaShift);
      break;
  }
  return out;
}

ParsedWord ParseWord(std::string_view text) {
  Word word;
  bool have_letter = false;
  int distinct_rank = kWildcard;  // a rank that differs from the first one
  for (size_t at = 0; at < text.size();) {
    const base::Utf8Char read = base::DecodeUtf8(text, at);
    if (!read.valid) {
      return Refuse("The word is not valid UTF-8");
    }
    at += read.length;
    const char32_t c = read.ch;
    if (c == U' ' || c == U'?') {
      word.ranks.push_back(kWildcard);
      continue;
    }
    const std::optional<Letter> letter = Classify(c);
    if (!letter) {
      if (IsKanaBlock(c)) {
        return Refuse(Shown(c) + " is not in the kana order: voiced and small kana are not");
      }
      return Refuse(Shown(c) +
                    " is not a letter or a kana; a word is A-Z, a-z or kana, with a blank or ? "
                    "for any character");
    }
    if (!have_letter) {
      word.alphabet = letter->alphabet;
      word.first_known = word.ranks.size();
      have_letter = true;
    } else if (IsKana(word.alphabet) != IsKana(letter->alphabet)) {
      return Refuse("The word mixes letters and kana");
    } else if (word.alphabet != letter->alphabet && !IsKana(letter->alphabet)) {
      return Refuse("The word mixes upper and lower case");
    } else if (letter->rank != word.ranks[word.first_known]) {
      distinct_rank = letter->rank;
    }
    word.ranks.push_back(letter->rank);
  }
  if (distinct_rank == kWildcard) {
    return Refuse(
        "The word needs two different letters besides wildcards: with fewer it matches almost "
        "everywhere");
  }
  return {std::move(word), {}};
}

}  // namespace tavro::relsearch
