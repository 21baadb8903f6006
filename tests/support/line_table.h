#pragma once

#include <string_view>

#include "table/line_reader.h"
#include "table/translation_table.h"

namespace tavro::testing {

// A table of `HEX=text` lines, as a file t.tbl holding `text` gives it.
inline table::TranslationTable Lines(std::string_view text) {
  return table::TranslationTable(table::ParseLineTable(text, "t.tbl"));
}

}  // namespace tavro::testing
