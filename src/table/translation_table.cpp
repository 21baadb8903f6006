#include "table/translation_table.h"

namespace tavro::table {

TranslationTable TranslationTable::BuiltIn() {
  TranslationTable table;
  for (int b = 0x20; b <= 0x7E; ++b) {
    table.SetEntry(static_cast<uint8_t>(b), std::string(1, static_cast<char>(b)));
  }
  return table;
}

}  // namespace tavro::table
