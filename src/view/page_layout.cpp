/*
 * Formats offsets as text, in decimal for a cursor position and in hexadecimal for a row.
 */
#include "view/page_layout.h"

#include "base/cp437.h"
#include "base/text.h"

namespace tavro::view {

std::string OffsetText(int64_t page_number, int64_t cursor_index) {
  return base::DecimalText(OffsetPlus(PageStart(page_number), cursor_index));
}

std::string RowOffsetText(int64_t offset) {
  std::string hex = base::HexText(static_cast<uint64_t>(offset));
  if (hex.size() <= 7) {
    return std::string(7 - hex.size(), '0') + hex + " ";
  }
  if (hex.size() == 8) {
    return hex;
  }
  // Keeps eight characters by dropping the high digits: 123456789 becomes the mark and 3456789.
  return std::string(1, static_cast<char>(base::kMoreMark)) + hex.substr(hex.size() - 7);
}

}  // namespace tavro::view
