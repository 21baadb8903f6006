#include "relsearch/word.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace tavro::relsearch {
namespace {

// The kana order, as code points; katakana are these plus 0x60.
constexpr std::array<char32_t, 46> kHiraganaOrder = {
    U'あ', U'い', U'う', U'え', U'お', U'か', U'き', U'く', U'け', U'こ', U'さ', U'し',
    U'す', U'せ', U'そ', U'た', U'ち', U'つ', U'て', U'と', U'な', U'に', U'ぬ', U'ね',
    U'の', U'は', U'ひ', U'ふ', U'へ', U'ほ', U'ま', U'み', U'む', U'め', U'も', U'や',
    U'ゆ', U'よ', U'ら', U'り', U'る', U'れ', U'ろ', U'わ', U'を', U'ん'};
constexpr char32_t kKatakanaShift = U'ア' - U'あ';

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of `text` from `at` on, moving `at` past it; nullopt
// for a byte sequence that is not UTF-8 (overlong forms and surrogates too).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) {
    return std::nullopt;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return c;
}

// A character as a message shows it: itself when printable, else U+XXXX.
std::string Shown(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
  }
  std::string out = "'";
  AppendUtf8(out, c);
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
      AppendUtf8(out, U'A' + static_cast<char32_t>(rank));
      break;
    case Alphabet::kLower:
      AppendUtf8(out, U'a' + static_cast<char32_t>(rank));
      break;
    case Alphabet::kHiragana:
      AppendUtf8(out, kHiraganaOrder[static_cast<size_t>(rank)]);
      break;
    case Alphabet::kKatakana:
      AppendUtf8(out, kHiraganaOrder[static_cast<size_t>(rank)] + kKatakanaShift);
      break;
  }
  return out;
}

ParsedWord ParseWord(std::string_view text) {
  Word word;
  bool have_letter = false;
  int distinct_rank = kWildcard;  // a rank that differs from the first one
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = NextCodePoint(text, at);
    if (!c) {
      return Refuse("The word is not valid UTF-8");
    }
    if (*c == U' ' || *c == U'?') {
      word.ranks.push_back(kWildcard);
      continue;
    }
    const std::optional<Letter> letter = Classify(*c);
    if (!letter) {
      if (IsKanaBlock(*c)) {
        return Refuse(Shown(*c) + " is not in the kana order: voiced and small kana are not");
      }
      return Refuse(Shown(*c) +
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
