/*
 * Turns typed text into the ranks of its letters in an alphabet. ParseWord decodes the text, then
 * keeps, letter by letter, only the alphabets that hold all the letters so far, and ranks the word
 * in each one left; the first reading with two different letters becomes the word and later ones
 * go to `also`. When an order is given, that narrowing is skipped and the word is ranked in that
 * order alone. Failures come back as a message with no word.
 */
#include "relsearch/word.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "base/unicode.h"

namespace tavro::relsearch {
namespace {

// Both ends are included, and a skipped character leaves no gap in the ranks: with U+03A2 left
// out, Ρ has rank 16 and Σ rank 17.
std::u32string Range(char32_t first, char32_t last, char32_t skip = 0) {
  std::u32string letters;
  for (char32_t c = first; c <= last; ++c) {
    if (c != skip) {
      letters += c;
    }
  }
  return letters;
}

// The plain kana in gojūon order; katakana are these plus 0x60.
const std::u32string kGojuon =
    U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん";
constexpr char32_t kKatakanaShift = U'ア' - U'あ';

std::u32string Katakana(const std::u32string& hiragana) {
  std::u32string out;
  for (const char32_t c : hiragana) {
    out += c + kKatakanaShift;
  }
  return out;
}

// False for kGiven, so InScript leaves characters as typed there, and a hiragana letter in the
// word does not match its katakana twin in a given order.
bool IsKana(Alphabet alphabet) {
  return alphabet == Alphabet::kHiragana || alphabet == Alphabet::kKatakana ||
         alphabet == Alphabet::kHiraganaJis || alphabet == Alphabet::kKatakanaJis;
}
bool IsHiraganaChar(char32_t c) {
  return c >= U'ぁ' && c <= U'ゖ';
}
bool IsKatakanaChar(char32_t c) {
  return c >= U'ァ' && c <= U'ヶ';
}

// A character as a message shows it: itself when printable, else U+XXXX.
std::string Shown(char32_t c) {
  // Control characters, DEL included, are spelled out so that they cannot break up the message: a
  // newline gives U+000A.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
  }
  std::string out = "'";
  base::AppendUtf8(out, c);
  return out + "'";
}

ParsedWord Refuse(std::string why) {
  return {std::nullopt, {}, std::move(why)};
}

// A letter that stands twice in `letters` gets its earlier rank. The test for 0 is needed because
// a gap is stored as 0, and a NUL in the word would otherwise be found there.
int RankIn(const std::u32string& letters, char32_t c) {
  const size_t at = letters.find(c);
  return at == std::u32string::npos || c == 0 ? kWildcard : static_cast<int>(at);
}

// The alphabets a word's letters may all be in, most likely first; the
// kana ones in the script of the word's first kana.
std::vector<Alphabet> Candidates(bool katakana) {
  // ParseWord keeps this order as it narrows the list, so where both kana orders fit, the gojūon
  // reading becomes the main word.
  return {Alphabet::kUpper,
          Alphabet::kLower,
          Alphabet::kFullWidthUpper,
          Alphabet::kFullWidthLower,
          Alphabet::kGreekUpper,
          Alphabet::kGreekLower,
          Alphabet::kCyrillicUpper,
          Alphabet::kCyrillicLower,
          katakana ? Alphabet::kKatakana : Alphabet::kHiragana,
          katakana ? Alphabet::kKatakanaJis : Alphabet::kHiraganaJis};
}

// The character as the alphabet holds it: a kana in the other script as
// its twin.
char32_t InScript(char32_t c, Alphabet alphabet) {
  const bool katakana = alphabet == Alphabet::kKatakana || alphabet == Alphabet::kKatakanaJis;
  if (IsKana(alphabet)) {
    if (katakana && IsHiraganaChar(c)) {
      return c + kKatakanaShift;
    }
    if (!katakana && IsKatakanaChar(c)) {
      return c - kKatakanaShift;
    }
  }
  return c;
}

bool IsLatin(Alphabet a) {
  return a == Alphabet::kUpper || a == Alphabet::kLower;
}

// Why letters of `first` and of `other` cannot make one word.
std::string MixMessage(const std::vector<Alphabet>& first, const std::vector<Alphabet>& other) {
  const auto any = [](const std::vector<Alphabet>& list, bool (*is)(Alphabet)) {
    for (const Alphabet a : list) {
      if (is(a)) {
        return true;
      }
    }
    return false;
  };
  if (any(first, IsKana) != any(other, IsKana)) {
    return "The word mixes letters and kana";
  }
  // ParseWord calls this only when the two lists share no alphabet, so Latin in both means that
  // one is upper case and the other lower.
  if (any(first, IsLatin) && any(other, IsLatin)) {
    return "The word mixes upper and lower case";
  }
  return "The word mixes alphabets, or upper and lower case";
}

// The word's characters ranked in `letters`; a character it lacks ends it.
std::optional<Word> Ranked(const std::u32string& chars,
                           Alphabet alphabet,
                           const std::u32string& letters) {
  Word word;
  word.alphabet = alphabet;
  word.letters = letters;
  bool known = false;
  for (const char32_t c : chars) {
    if (c == U' ' || c == U'?') {
      word.ranks.push_back(kWildcard);
      continue;
    }
    const int rank = RankIn(letters, InScript(c, alphabet));
    if (rank == kWildcard) {
      return std::nullopt;
    }
    if (!known) {
      // The size before the push is this letter's own index: for "?AB" it is 1.
      word.first_known = word.ranks.size();
      known = true;
    }
    word.ranks.push_back(rank);
  }
  return word;
}

// With wildcards alone, or no characters, the first test fails throughout and first_known is not
// used as an index. "A?B" has ranks 0, -1, 1 and passes; "A?A" does not.
bool TwoDifferent(const Word& word) {
  for (const int rank : word.ranks) {
    if (rank != kWildcard && rank != word.ranks[word.first_known]) {
      return true;
    }
  }
  return false;
}

constexpr const char* kTwoLetters =
    "The word needs two different letters besides wildcards: with fewer it matches almost "
    "everywhere";

}  // namespace

const std::u32string& Letters(Alphabet alphabet) {
  // The entries must stand in the order of the Alphabet enumerators, since the enumerator's value
  // is the index below. The last, for kGiven, is empty: the letters of such an order are carried
  // in the Word.
  static const std::array<std::u32string, 13> kLetters = {
      Range(U'A', U'Z'),
      Range(U'a', U'z'),
      kGojuon,
      Katakana(kGojuon),
      Range(U'Ａ', U'Ｚ'),
      Range(U'ａ', U'ｚ'),
      Range(U'Α', U'Ω', U'\u03A2'),  // no capital final sigma
      Range(U'α', U'ω', U'ς'),
      Range(U'А', U'Я'),
      Range(U'а', U'я'),
      Range(U'ぁ', U'ん'),
      Range(U'ァ', U'ヶ'),
      std::u32string(),
  };
  return kLetters[static_cast<size_t>(alphabet)];
}

int AlphabetSize(Alphabet alphabet) {
  return static_cast<int>(Letters(alphabet).size());
}

// `rank` is not checked, and kWildcard must not be passed: -1 cast to size_t is a huge index.
std::string LetterText(Alphabet alphabet, int rank) {
  std::string out;
  base::AppendUtf8(out, Letters(alphabet)[static_cast<size_t>(rank)]);
  return out;
}

std::string OrderName(Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::kHiraganaJis:
    case Alphabet::kKatakanaJis:
      return "JIS order";
    case Alphabet::kGiven:
      return "the order given";
    default:
      return "";
  }
}

int AlphabetSize(const Word& word) {
  return static_cast<int>(word.letters.size());
}

std::string LetterText(const Word& word, int rank) {
  std::string out;
  const char32_t c = word.letters[static_cast<size_t>(rank)];
  // The empty string for a gap is what MakeTableText tests to leave out the line.
  if (c != 0) {
    base::AppendUtf8(out, c);
  }
  return out;
}

ParsedWord ParseWord(std::string_view text, std::optional<std::string_view> order) {
  std::u32string chars;
  for (size_t at = 0; at < text.size();) {
    const base::Utf8Char read = base::DecodeUtf8(text, at);
    if (!read.valid) {
      return Refuse("The word is not valid UTF-8");
    }
    at += read.length;
    chars += read.ch;
  }
  if (order) {
    std::u32string letters;
    for (size_t at = 0; at < order->size();) {
      const base::Utf8Char read = base::DecodeUtf8(*order, at);
      if (!read.valid) {
        return Refuse("The order is not valid UTF-8");
      }
      at += read.length;
      // A gap keeps its place as a 0, so the letters after it keep their ranks: in "AB?D", D has
      // rank 3.
      letters += read.ch == U'?' ? char32_t{0} : read.ch;
    }
    // Checked before ranking so that the message can name the character; Ranked would only give
    // nullopt.
    for (const char32_t c : chars) {
      if (c != U' ' && c != U'?' && RankIn(letters, c) == kWildcard) {
        return Refuse(Shown(c) + " is not in the order given");
      }
    }
    std::optional<Word> word = Ranked(chars, Alphabet::kGiven, letters);
    if (!word || !TwoDifferent(*word)) {
      return Refuse(kTwoLetters);
    }
    return {std::move(word), {}, {}};
  }
  // The script of the first kana names the kana alphabets' script.
  bool katakana = false;
  // One script is chosen for the whole word, and InScript then folds the other into it, so あイ is
  // ranked as あい.
  for (const char32_t c : chars) {
    if (IsHiraganaChar(c) || IsKatakanaChar(c)) {
      katakana = IsKatakanaChar(c);
      break;
    }
  }
  std::vector<Alphabet> open;  // the alphabets every letter so far is in
  bool any_letter = false;
  for (const char32_t c : chars) {
    if (c == U' ' || c == U'?') {
      continue;
    }
    std::vector<Alphabet> in;
    for (const Alphabet a : Candidates(katakana)) {
      if (RankIn(Letters(a), InScript(c, a)) != kWildcard) {
        in.push_back(a);
      }
    }
    if (in.empty()) {
      return Refuse(Shown(c) +
                    " is not a letter or a kana; a word is in one alphabet (A-Z, a-z, full-width "
                    "Latin, Greek, Cyrillic) or in kana, with a blank or ? for any character; "
                    "--order gives any other");
    }
    // The first letter seeds the list; intersecting with the still empty `open` would refuse every
    // word.
    if (!any_letter) {
      open = in;
      any_letter = true;
      continue;
    }
    // Plain か is in both kana orders but が only in the JIS one, so かが is left with the JIS order.
    std::vector<Alphabet> both;
    for (const Alphabet a : open) {
      if (std::find(in.begin(), in.end(), a) != in.end()) {
        both.push_back(a);
      }
    }
    if (both.empty()) {
      return Refuse(MixMessage(open, in));
    }
    open = std::move(both);
  }
  // Empty text and text of wildcards alone end here, with no alphabet chosen.
  if (!any_letter) {
    return Refuse(kTwoLetters);
  }
  ParsedWord parsed;
  for (const Alphabet a : open) {
    // Each order gives its own distances: あい has ranks 0 and 1 in the gojūon but 1 and 3 in the
    // JIS order, so one reading cannot stand for the other.
    std::optional<Word> word = Ranked(chars, a, Letters(a));
    if (!word || !TwoDifferent(*word)) {
      continue;
    }
    if (!parsed.word) {
      parsed.word = std::move(word);
    } else {
      parsed.also.push_back(std::move(*word));
    }
  }
  if (!parsed.word) {
    return Refuse(kTwoLetters);
  }
  return parsed;
}

}  // namespace tavro::relsearch
