/*
 * Writes the table that a hit implies by walking the alphabet's ranks and counting each letter's
 * value up from the first one's.
 */
#include "relsearch/table_text.h"

namespace tavro::relsearch {

std::string MakeTableText(const Word& word, Unit unit, const Hit& hit) {
  std::string text = "# Made by relative search from the hit at " + OffsetText(hit.offset) + "\n";
  for (int rank = 0; rank < AlphabetSize(word); ++rank) {
    const std::string letter = LetterText(word, rank);
    if (letter.empty()) {
      continue;  // a gap of the order given
    }
    // A skipped gap still uses up its value: from 0x41 in 8-bit units, rank 3 gives 44 even when
    // rank 2 has no letter.
    text += UnitHex(unit, hit.first_value + static_cast<uint32_t>(rank));
    text += '=';
    text += letter;
    text += '\n';
  }
  return text;
}

std::string MakeTableText(Alphabet alphabet, Unit unit, const Hit& hit) {
  Word word;
  word.alphabet = alphabet;
  word.letters = Letters(alphabet);
  return MakeTableText(word, unit, hit);
}

}  // namespace tavro::relsearch
