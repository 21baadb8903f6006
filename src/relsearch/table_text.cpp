#include "relsearch/table_text.h"

namespace tavro::relsearch {

std::string MakeTableText(Alphabet alphabet, Unit unit, const Hit& hit) {
  std::string text = "# Made by relative search from the hit at " + OffsetText(hit.offset) + "\n";
  for (int rank = 0; rank < AlphabetSize(alphabet); ++rank) {
    text += UnitHex(unit, hit.first_value + static_cast<uint32_t>(rank));
    text += '=';
    text += LetterText(alphabet, rank);
    text += '\n';
  }
  return text;
}

}  // namespace tavro::relsearch
