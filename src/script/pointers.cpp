#include "script/pointers.h"

#include <array>
#include <vector>

#include "base/text.h"

namespace tavro::script {

namespace {

using Kind = PointerMap::Kind;

constexpr int64_t kLoRomBank = 0x8000;
constexpr int64_t kGameBoyBank = 0x4000;
constexpr int64_t kCopierHeader = 512;
constexpr int64_t kLongestStride = 0xFFFF;

std::string Hex(int64_t value) {
  return value < 0 ? "-0x" + base::HexText(static_cast<uint64_t>(-value))
                   : "0x" + base::HexText(static_cast<uint64_t>(value));
}

bool IsSnes(Kind kind) {
  return kind == Kind::kLoRom || kind == Kind::kHiRom;
}

// "lorom", "lorom:BANK" and the like, into `map`; false when `text` is none.
bool ParseNamedMap(std::string_view text, PointerMap& map, std::string& problem) {
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  if (name == "lorom") {
    map.kind = Kind::kLoRom;
  } else if (name == "hirom") {
    map.kind = Kind::kHiRom;
  } else if (name == "gb") {
    map.kind = Kind::kGameBoy;
  } else if (name == "table" && colon == std::string_view::npos) {
    map.kind = Kind::kTable;
    return true;
  } else if (name == "self" && colon == std::string_view::npos) {
    map.kind = Kind::kSelf;
    return true;
  } else {
    return false;
  }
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

std::string MapText(const PointerMap& map) {
  std::string name;
  switch (map.kind) {
    case Kind::kLinear:
      return Hex(map.base);
    case Kind::kTable:
      return "table";
    case Kind::kSelf:
      return "self";
    case Kind::kLoRom:
      name = "lorom";
      break;
    case Kind::kHiRom:
      name = "hirom";
      break;
    case Kind::kGameBoy:
      name = "gb";
      break;
  }
  return map.bank ? name + ":" + Hex(*map.bank) : name;
}

// The bank a 2-byte pointer's address lies in: the one given, else the
// pointer table's own.
int64_t BankOf(const PointerTable& t, int64_t header) {
  if (t.map.bank) {
    return *t.map.bank;
  }
  const int64_t at = t.offset - header;
  switch (t.map.kind) {
    case Kind::kLoRom:
      return at / kLoRomBank;
    case Kind::kHiRom:
      return at >> 16;
    case Kind::kGameBoy:
      return at / kGameBoyBank;
    default:
      return 0;
  }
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
      return fail("the pointers' map is a base (a number), table, self, lorom, hirom or gb");
    }
    table.map.base = negative ? -*base_value : *base_value;
  }
  if (IsSnes(table.map.kind) && table.size == 4) {
    return fail("SNES pointers are 2 or 3 bytes");
  }
  if (table.map.kind == Kind::kGameBoy && table.size == 4) {
    return fail("Game Boy pointers are 2 bytes, or 3 with the bank byte first");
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
  if (t.map.kind == Kind::kGameBoy && t.size == 3) {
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
  return IsSnes(pointers.map.kind) && file_size % kLoRomBank == kCopierHeader ? kCopierHeader : 0;
}

std::optional<int64_t> TargetOf(const PointerTable& t,
                                int64_t index,
                                int64_t value,
                                int64_t file_size,
                                std::string* why) {
  const int64_t header = HeaderOf(t, file_size);
  int64_t target = 0;
  switch (t.map.kind) {
    case Kind::kLinear:
      target = value + t.map.base;
      break;
    case Kind::kTable:
      target = t.offset + value;
      break;
    case Kind::kSelf:
      target =
          t.PointerOffset(index) + (value > t.MaxValue() / 2 ? value - t.MaxValue() - 1 : value);
      break;
    case Kind::kLoRom: {
      const int64_t bank = t.size == 3 ? value >> 16 : BankOf(t, header);
      const int64_t address = value & 0xFFFF;
      if (address < 0x8000) {
        return Fail(why, "its address " + Hex(address) + " lies in the lower half of bank " +
                             Hex(bank) + ", which LoROM does not map to the file");
      }
      target = header + (bank & 0x7F) * kLoRomBank + (address - 0x8000);
      break;
    }
    case Kind::kHiRom:
      target = header + (t.size == 3 ? value & 0x3FFFFF : (BankOf(t, header) & 0x3F) << 16 | value);
      break;
    case Kind::kGameBoy: {
      const int64_t address = value & 0xFFFF;
      const int64_t bank = t.size == 3 ? value >> 16 : BankOf(t, header);
      if (address >= 0x8000) {
        return Fail(why, "its address " + Hex(address) + " is not in the ROM (0-0x7FFF)");
      }
      target = header +
               (address < kGameBoyBank ? address : bank * kGameBoyBank + (address - kGameBoyBank));
      break;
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
  const int64_t header = HeaderOf(t, file_size);
  const int64_t at = target - header;
  int64_t value = 0;
  switch (t.map.kind) {
    case Kind::kLinear:
      value = target - t.map.base;
      break;
    case Kind::kTable:
      value = target - t.offset;
      break;
    case Kind::kSelf: {
      const int64_t distance = target - t.PointerOffset(index);
      const int64_t half = (t.MaxValue() + 1) / 2;
      if (distance < -half || distance >= half) {
        return Fail(why, "a " + std::to_string(t.size) + "-byte pointer at " +
                             Hex(t.PointerOffset(index)) + " cannot reach " + Hex(target));
      }
      value = distance & t.MaxValue();
      break;
    }
    case Kind::kLoRom: {
      const int64_t bank = at / kLoRomBank;
      const int64_t address = 0x8000 + at % kLoRomBank;
      if (at < 0 || bank > 0x7F) {
        return Fail(why, "LoROM does not map " + Hex(target));
      }
      if (t.size == 2) {
        if (bank != (BankOf(t, header) & 0x7F)) {
          return Fail(why, "it would lie in bank " + Hex(bank) + ", and a 2-byte pointer reaches " +
                               "bank " + Hex(BankOf(t, header)) + " only");
        }
        value = address;
      } else {
        value = ((old >> 16 & 0x80) | bank) << 16 | address;  // the old mirror kept
      }
      break;
    }
    case Kind::kHiRom:
      if (at < 0 || at > 0x3FFFFF) {
        return Fail(why, "HiROM does not map " + Hex(target));
      }
      if (t.size == 2) {
        if (at >> 16 != (BankOf(t, header) & 0x3F)) {
          return Fail(why, "it would lie in bank " + Hex(at >> 16) +
                               ", and a 2-byte pointer reaches bank " + Hex(BankOf(t, header)) +
                               " only");
        }
        value = at & 0xFFFF;
      } else {
        value = (old & 0xC00000) | at;
      }
      break;
    case Kind::kGameBoy:
      if (at < 0) {
        return Fail(why, "the Game Boy map does not reach " + Hex(target));
      }
      if (t.size == 3) {
        if (at / kGameBoyBank > 0xFF) {
          return Fail(why, "the Game Boy map does not reach " + Hex(target));
        }
        // In bank 0 the bank byte is kept as it was.
        value = at < kGameBoyBank ? (old & 0xFF0000) | at
                                  : (at / kGameBoyBank) << 16 | (kGameBoyBank + at % kGameBoyBank);
      } else if (at < kGameBoyBank) {
        value = at;
      } else if (at / kGameBoyBank == BankOf(t, header)) {
        value = kGameBoyBank + at % kGameBoyBank;
      } else {
        return Fail(why, "it would lie in bank " + Hex(at / kGameBoyBank) +
                             ", and the pointers reach bank 0 and bank " + Hex(BankOf(t, header)) +
                             " only");
      }
      break;
  }
  if (value < 0 || value > t.MaxValue()) {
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
