/*
 * Builds tables in either format and looks up their entries, a non-null lines_ marking the line
 * format. Each table built draws a new version number.
 */
#include "table/translation_table.h"

namespace tavro::table {

uint64_t TranslationTable::NewVersion() {
  static uint64_t last = 0;
  return ++last;
}

TranslationTable::TranslationTable(LineTable lines) : version_(NewVersion()) {
  LineTables tables;
  tables.tables.push_back(std::move(lines));
  tables.ids.emplace_back();
  lines_ = std::make_shared<const LineTables>(std::move(tables));
}

const std::string& TranslationTable::Entry(uint8_t byte) const {
  if (lines_ == nullptr) {
    return entries_[byte];
  }
  // Static, because the caller gets a reference that must outlive this call.
  static const std::string kNone;
  const LineEntry* entry = lines()->OneByte(byte);
  return entry == nullptr ? kNone : entry->text;
}

TranslationTable TranslationTable::BuiltIn() {
  TranslationTable table;
  for (int b = 0x20; b <= 0x7E; ++b) {
    table.SetEntry(static_cast<uint8_t>(b), std::string(1, static_cast<char>(b)));
  }
  return table;
}

// Versions are left out, so tables built separately from the same entries compare equal.
bool TranslationTable::operator==(const TranslationTable& other) const {
  if (is_line_format() != other.is_line_format()) {
    return false;
  }
  return is_line_format() ? *lines_ == *other.lines_ : entries_ == other.entries_;
}

}  // namespace tavro::table
