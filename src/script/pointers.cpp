#include "script/pointers.h"

#include <charconv>
#include <vector>

#include "base/text.h"

namespace tavro::script {

std::optional<PointerTable> ParsePointerTable(std::string_view text, std::string* error) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  auto fail = [&](std::string message) -> std::optional<PointerTable> {
    if (error != nullptr) {
      *error = std::move(message);
    }
    return std::nullopt;
  };
  if (fields.size() != 5) {
    return fail("pointers are OFFSET,COUNT,SIZE,ENDIAN,BASE");
  }
  PointerTable table;
  std::optional<int64_t> offset = base::ParseNumber(fields[0]);
  std::optional<int64_t> count = base::ParseNumber(fields[1]);
  if (!offset) {
    return fail("the pointer table's offset is not a number");
  }
  if (!count || *count > (int64_t{1} << 40)) {
    return fail("the pointer count is not a number");
  }
  if (fields[2] != "2" && fields[2] != "3" && fields[2] != "4") {
    return fail("a pointer's size is 2, 3 or 4 bytes");
  }
  if (fields[3] != "le" && fields[3] != "be") {
    return fail("a pointer's byte order is le or be");
  }
  std::string_view base = fields[4];
  const bool negative = base.starts_with('-');
  if (negative) {
    base.remove_prefix(1);
  }
  std::optional<int64_t> base_value = base::ParseNumber(base);
  if (!base_value || *base_value > (int64_t{1} << 62)) {
    return fail("the pointers' base is not a number");
  }
  table.offset = *offset;
  table.count = *count;
  table.size = fields[2][0] - '0';
  table.big_endian = fields[3] == "be";
  table.base = negative ? -*base_value : *base_value;
  if (table.offset > (int64_t{1} << 62)) {
    return fail("the pointer table's offset is too large");
  }
  return table;
}

std::string PointerTableText(const PointerTable& pointers) {
  std::string base = pointers.base < 0
                         ? "-0x" + base::HexText(static_cast<uint64_t>(-pointers.base))
                         : "0x" + base::HexText(static_cast<uint64_t>(pointers.base));
  return "0x" + base::HexText(static_cast<uint64_t>(pointers.offset)) + "," +
         std::to_string(pointers.count) + "," + std::to_string(pointers.size) + "," +
         (pointers.big_endian ? "be" : "le") + "," + base;
}

int64_t ReadPointer(const PointerTable& pointers, std::span<const uint8_t> bytes) {
  int64_t value = 0;
  for (int k = 0; k < pointers.size; ++k) {
    const int index = pointers.big_endian ? k : pointers.size - 1 - k;
    value = (value << 8) | bytes[static_cast<size_t>(index)];
  }
  return value;
}

void WritePointer(const PointerTable& pointers, int64_t value, std::span<uint8_t> bytes) {
  for (int k = 0; k < pointers.size; ++k) {
    const int index = pointers.big_endian ? pointers.size - 1 - k : k;
    bytes[static_cast<size_t>(index)] = static_cast<uint8_t>(value >> (8 * k));
  }
}

}  // namespace tavro::script
