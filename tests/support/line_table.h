#pragma once

#include <string>
#include <string_view>

#include "table/line_reader.h"
#include "table/translation_table.h"

namespace tavro::testing {

// A table of `HEX=text` lines, as a file t.tbl holding `text` gives it.
inline table::TranslationTable Lines(std::string_view text) {
  return table::TranslationTable(table::ParseLineTable(text, "t.tbl"));
}

// An entry's key as a line of the format writes it: upper-case hexadecimal
// digits, two for each byte of its length, leading zeros kept.
inline std::string KeyDigits(const table::LineEntry& e) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string key;
  for (int k = 2 * e.key_length - 1; k >= 0; --k) {
    key += kDigits[(e.key >> (4 * k)) & 15];
  }
  return key;
}

}  // namespace tavro::testing
