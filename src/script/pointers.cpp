#include "script/pointers.h"

#include <array>
#include <utility>
#include <vector>

#include "base/text.h"
#include "script/pointer_maps.h"

namespace tavro::script {

namespace {

constexpr int64_t kLoRomBank = 0x8000;
constexpr int64_t kCopierHeader = 512;
constexpr int64_t kLongestStride = 0xFFFF;

std::string Hex(int64_t value) {
  return HexNumber(value);
}

// A named map ("lorom", "lorom:BANK", "self"...) into `map`; false when
// `text` names none.
bool ParseNamedMap(std::string_view text, PointerMap& map, std::string& problem) {
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const MapForm& form : kMapForms) {
    if (form.name.empty() || form.name != name ||
        (colon != std::string_view::npos && !form.banked)) {
      continue;
    }
    map.kind = form.kind;
    if (colon != std::string_view::npos) {
      const std::optional<int64_t> bank = base::ParseNumber(text.substr(colon + 1));
      if (!bank || *bank > 0xFF) {
        problem = "a bank is a number from 0 to 0xFF";
        return true;
      }
      map.bank = bank;
    }
    return true;
  }
  return false;
}

std::string MapText(const PointerMap& map) {
  const MapForm& form = FormOf(map.kind);
  if (form.name.empty()) {
    return Hex(map.base);
  }
  return map.bank ? std::string(form.name) + ":" + Hex(*map.bank) : std::string(form.name);
}

// "a base (a number), table, lorom, hirom, gb or self".
std::string MapNames() {
  std::string names = "a base (a number)";
  size_t left = 0;
  for (const MapForm& form : kMapForms) {
    left += form.name.empty() ? 0 : 1;
  }
  for (const MapForm& form : kMapForms) {
    if (!form.name.empty()) {
      names += (--left == 0 ? " or " : ", ") + std::string(form.name);
    }
  }
  return names;
}

std::optional<int64_t> Fail(std::string* why, std::string message) {
  if (why != nullptr) {
    *why = std::move(message);
  }
  return std::nullopt;
}

}  // namespace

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
  if (fields.size() < 5 || fields.size() > 9) {
    return fail("pointers are OFFSET,COUNT,SIZE,ENDIAN,MAP");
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
  table.offset = *offset;
  table.count = *count;
  table.size = fields[2][0] - '0';
  table.big_endian = fields[3] == "be";
  std::string problem;
  if (ParseNamedMap(fields[4], table.map, problem)) {
    if (!problem.empty()) {
      return fail(problem);
    }
  } else {
    std::string_view base = fields[4];
    const bool negative = base.starts_with('-');
    if (negative) {
      base.remove_prefix(1);
    }
    std::optional<int64_t> base_value = base::ParseNumber(base);
    if (!base_value || *base_value > (int64_t{1} << 62)) {
      return fail("the pointers' map is " + MapNames());
    }
    table.map.base = negative ? -*base_value : *base_value;
  }
  if ((FormOf(table.map.kind).sizes >> table.size & 1) == 0) {
    return fail(std::string(FormOf(table.map.kind).sizes_error));
  }
  for (size_t k = 5; k < fields.size(); ++k) {
    const std::string_view field = fields[k];
    if (field.starts_with("header=") && !table.header) {
      const std::optional<int64_t> header = base::ParseNumber(field.substr(7));
      if (!header || *header > (int64_t{1} << 40)) {
        return fail("header=N takes the bytes before the ROM");
      }
      table.header = header;
    } else if ((field == "length=1" || field == "length=2") && table.length_prefix == 0) {
      table.length_prefix = field.back() - '0';
    } else if (field.starts_with("stride=") && table.stride == 0 && !table.split) {
      const std::optional<int64_t> stride = base::ParseNumber(field.substr(7));
      if (!stride || *stride < table.size || *stride > kLongestStride) {
        return fail("stride=N takes the bytes from one pointer to the next, from SIZE to " +
                    std::to_string(kLongestStride));
      }
      table.stride = *stride;
    } else if (field == "split" && !table.split && table.stride == 0) {
      table.split = true;
    } else {
      return fail(
          "after the map come header=N (the bytes before the ROM), length=1 or 2, and "
          "stride=N or split");
    }
  }
  if (table.offset > (int64_t{1} << 62)) {
    return fail("the pointer table's offset is too large");
  }
  return table;
}

std::string PointerTableText(const PointerTable& pointers) {
  std::string text = Hex(pointers.offset) + "," + std::to_string(pointers.count) + "," +
                     std::to_string(pointers.size) + "," + (pointers.big_endian ? "be" : "le") +
                     "," + MapText(pointers.map);
  if (pointers.header) {
    text += ",header=" + Hex(*pointers.header);
  }
  if (pointers.length_prefix > 0) {
    text += ",length=" + std::to_string(pointers.length_prefix);
  }
  if (pointers.stride > 0) {
    text += ",stride=" + std::to_string(pointers.stride);
  }
  if (pointers.split) {
    text += ",split";
  }
  return text;
}

namespace {

// Where the bytes of a record that is not split lie from its first byte,
// the value's lowest byte first.
std::array<int64_t, 4> RecordBytes(const PointerTable& t) {
  if (FormOf(t.map.kind).bank_byte_first && t.size == 3) {
    // The bank byte, then the address.
    return t.big_endian ? std::array<int64_t, 4>{2, 1, 0, 0} : std::array<int64_t, 4>{1, 2, 0, 0};
  }
  std::array<int64_t, 4> at{};
  for (int k = 0; k < t.size; ++k) {
    at[static_cast<size_t>(k)] = t.big_endian ? t.size - 1 - k : k;
  }
  return at;
}

}  // namespace

std::array<int64_t, 4> PointerBytes(const PointerTable& pointers, int64_t index) {
  std::array<int64_t, 4> at{};
  if (pointers.split) {
    for (int k = 0; k < pointers.size; ++k) {
      at[static_cast<size_t>(k)] = pointers.offset + k * pointers.count + index;
    }
    return at;
  }
  at = RecordBytes(pointers);
  for (int64_t& a : at) {
    a += pointers.PointerOffset(index);
  }
  return at;
}

int64_t ReadPointer(const PointerTable& pointers, int64_t index, const ByteAt& byte_at) {
  const std::array<int64_t, 4> at = PointerBytes(pointers, index);
  int64_t value = 0;
  for (int k = 0; k < pointers.size; ++k) {
    value |= int64_t{byte_at(at[static_cast<size_t>(k)])} << (8 * k);
  }
  return value;
}

int64_t ReadPointer(const PointerTable& pointers, std::span<const uint8_t> bytes) {
  const std::array<int64_t, 4> at = RecordBytes(pointers);
  int64_t value = 0;
  for (int k = 0; k < pointers.size; ++k) {
    value |= int64_t{bytes[static_cast<size_t>(at[static_cast<size_t>(k)])]} << (8 * k);
  }
  return value;
}

void WritePointer(const PointerTable& pointers, int64_t value, std::span<uint8_t> bytes) {
  const std::array<int64_t, 4> at = RecordBytes(pointers);
  for (int k = 0; k < pointers.size; ++k) {
    bytes[static_cast<size_t>(at[static_cast<size_t>(k)])] = static_cast<uint8_t>(value >> (8 * k));
  }
}

bool IsPlaceholder(const PointerTable& pointers, int64_t value) {
  return value == 0 || value == pointers.MaxValue();
}

int64_t HeaderOf(const PointerTable& pointers, int64_t file_size) {
  if (pointers.header) {
    return *pointers.header;
  }
  return FormOf(pointers.map.kind).copier_header && file_size % kLoRomBank == kCopierHeader
             ? kCopierHeader
             : 0;
}

std::optional<int64_t> TargetOf(const PointerTable& t,
                                int64_t index,
                                int64_t value,
                                int64_t file_size,
                                std::string* why) {
  const MapForm& form = FormOf(t.map.kind);
  const MapPlace place = PlaceOf(t, index, HeaderOf(t, file_size));
  const int64_t target = form.target(place, value);
  if (target < 0 && form.why_not != nullptr) {
    if (std::string reason = form.why_not(place, value); !reason.empty()) {
      return Fail(why, std::move(reason));
    }
  }
  if (target < 0 || target >= file_size) {
    return Fail(why, "it points at " + Hex(target) + ", outside the file");
  }
  return target;
}

std::optional<int64_t> ValueFor(const PointerTable& t,
                                int64_t index,
                                int64_t target,
                                int64_t old,
                                int64_t file_size,
                                std::string* why) {
  const std::optional<int64_t> value =
      FormOf(t.map.kind).value(PlaceOf(t, index, HeaderOf(t, file_size)), target, old, why);
  if (!value) {
    return std::nullopt;
  }
  if (*value < 0 || *value > t.MaxValue()) {
    return Fail(why,
                "a " + std::to_string(t.size) + "-byte pointer cannot point at " + Hex(target));
  }
  return value;
}

int64_t PointerTables::count() const {
  int64_t n = 0;
  for (const PointerTable& t : tables) {
    n += t.count;
  }
  return n;
}

std::pair<const PointerTable*, int64_t> PointerTables::Locate(int64_t index) const {
  for (const PointerTable& t : tables) {
    if (index < t.count) {
      return {&t, index};
    }
    index -= t.count;
  }
  return {nullptr, 0};
}

int64_t PointerTables::PointerOffset(int64_t index) const {
  const auto [table, k] = Locate(index);
  return table == nullptr ? -1 : table->PointerOffset(k);
}

bool PointerTables::Overlaps(int64_t from, int64_t to) const {
  for (const PointerTable& t : tables) {
    if (from < t.end() && t.offset < to) {
      return true;
    }
  }
  return false;
}

}  // namespace tavro::script
