#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "table/translation_table.h"

namespace tavro::view {

// The byte text of b: its table entry, or "." when the entry is empty.
std::string_view ByteText(const table::TranslationTable& table, uint8_t b);

// The columns the byte's own text takes: its entry's length, or 1 for ".".
// The joining of small kana plays no part in it.
inline int64_t ByteTextWidth(const table::TranslationTable& table, uint8_t b) {
  return static_cast<int64_t>(ByteText(table, b).size());
}

// The text the text pane shows for a pair of byte texts, with a small-kana
// placeholder joined to the syllable beside it.
std::string PairText(std::string_view t1, std::string_view t2);

// True when PairText joins the two texts rather than putting them side by
// side.
bool PairJoins(std::string_view t1, std::string_view t2);
// False when no t2 can make PairJoins(t1, t2) true, so that a caller can skip
// finding t2.
bool MayJoinAsFirst(std::string_view t1);

}  // namespace tavro::view
