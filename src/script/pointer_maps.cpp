#include "script/pointer_maps.h"

#include <utility>

#include "base/text.h"
#include "script/rom_headers.h"

// Each map's way from a file offset back to a value, why a value may name
// no offset, and the file headers that name a console's map.

namespace tavro::script {

namespace {

constexpr int64_t kLoRomBank = 0x8000;
constexpr int64_t kGameBoyBank = 0x4000;

std::optional<int64_t> Fail(std::string* why, std::string message) {
  if (why != nullptr) {
    *why = std::move(message);
  }
  return std::nullopt;
}

auto ByteOf(std::span<const uint8_t> data) {
  return [data](int64_t k) { return data[static_cast<size_t>(k)]; };
}

// A SNES header whose checksum and complement agree at `at` of the ROM.
bool SnesHeaderAt(std::span<const uint8_t> data, int64_t at) {
  const auto n = static_cast<int64_t>(data.size());
  const int64_t copier = HeaderOf(PointerTable{.map = {.kind = PointerMap::Kind::kLoRom}}, n);
  return rom::SnesSumsAgree(ByteOf(data), n, copier + at);
}

}  // namespace

std::string HexNumber(int64_t value) {
  return value < 0 ? "-0x" + base::HexText(static_cast<uint64_t>(-value))
                   : "0x" + base::HexText(static_cast<uint64_t>(value));
}

namespace maps {

std::optional<int64_t> LinearValue(const MapPlace& p, int64_t target, int64_t, std::string*) {
  return target - p.base;
}

std::optional<int64_t> TableValue(const MapPlace& p, int64_t target, int64_t, std::string*) {
  return target - p.table;
}

std::optional<int64_t> SelfValue(const MapPlace& p, int64_t target, int64_t, std::string* why) {
  const int64_t distance = target - p.pointer;
  const int64_t half = (p.max + 1) / 2;
  if (distance < -half || distance >= half) {
    return Fail(why, "a " + std::to_string(p.size) + "-byte pointer at " + HexNumber(p.pointer) +
                         " cannot reach " + HexNumber(target));
  }
  return distance & p.max;
}

std::optional<int64_t> LoRomValue(const MapPlace& p,
                                  int64_t target,
                                  int64_t old,
                                  std::string* why) {
  const int64_t at = target - p.header;
  const int64_t bank = at / kLoRomBank;
  const int64_t address = 0x8000 + at % kLoRomBank;
  if (at < 0 || bank > 0x7F) {
    return Fail(why, "LoROM does not map " + HexNumber(target));
  }
  if (p.size == 2) {
    if (bank != (p.bank & 0x7F)) {
      return Fail(why, "it would lie in bank " + HexNumber(bank) +
                           ", and a 2-byte pointer reaches bank " + HexNumber(p.bank) + " only");
    }
    return address;
  }
  return ((old >> 16 & 0x80) | bank) << 16 | address;  // the old mirror kept
}

std::optional<int64_t> HiRomValue(const MapPlace& p,
                                  int64_t target,
                                  int64_t old,
                                  std::string* why) {
  const int64_t at = target - p.header;
  if (at < 0 || at > 0x3FFFFF) {
    return Fail(why, "HiROM does not map " + HexNumber(target));
  }
  if (p.size == 2) {
    if (at >> 16 != (p.bank & 0x3F)) {
      return Fail(why, "it would lie in bank " + HexNumber(at >> 16) +
                           ", and a 2-byte pointer reaches bank " + HexNumber(p.bank) + " only");
    }
    return at & 0xFFFF;
  }
  return (old & 0xC00000) | at;
}

std::optional<int64_t> GameBoyValue(const MapPlace& p,
                                    int64_t target,
                                    int64_t old,
                                    std::string* why) {
  const int64_t at = target - p.header;
  if (at < 0) {
    return Fail(why, "the Game Boy map does not reach " + HexNumber(target));
  }
  if (p.size == 3) {
    if (at / kGameBoyBank > 0xFF) {
      return Fail(why, "the Game Boy map does not reach " + HexNumber(target));
    }
    // In bank 0 the bank byte is kept as it was.
    return at < kGameBoyBank ? (old & 0xFF0000) | at
                             : (at / kGameBoyBank) << 16 | (kGameBoyBank + at % kGameBoyBank);
  }
  if (at < kGameBoyBank) {
    return at;
  }
  if (at / kGameBoyBank == p.bank) {
    return kGameBoyBank + at % kGameBoyBank;
  }
  return Fail(why, "it would lie in bank " + HexNumber(at / kGameBoyBank) +
                       ", and the pointers reach bank 0 and bank " + HexNumber(p.bank) + " only");
}

std::string LoRomWhyNot(const MapPlace& p, int64_t value) {
  const int64_t address = value & 0xFFFF;
  if (address >= 0x8000) {
    return {};
  }
  return "its address " + HexNumber(address) + " lies in the lower half of bank " +
         HexNumber(p.size == 3 ? value >> 16 : p.bank) + ", which LoROM does not map to the file";
}

std::string GameBoyWhyNot(const MapPlace&, int64_t value) {
  const int64_t address = value & 0xFFFF;
  if (address < 0x8000) {
    return {};
  }
  return "its address " + HexNumber(address) + " is not in the ROM (0-0x7FFF)";
}

bool LoRomHeader(std::span<const uint8_t> data) {
  return SnesHeaderAt(data, rom::kLoRomSums);
}

bool HiRomHeader(std::span<const uint8_t> data) {
  return SnesHeaderAt(data, rom::kHiRomSums);
}

bool GameBoyHeader(std::span<const uint8_t> data) {
  return rom::GameBoyHeaderHolds(ByteOf(data), std::ssize(data));
}

}  // namespace maps

MapPlace PlaceOf(const PointerTable& t, int64_t index, int64_t header) {
  const MapForm& form = FormOf(t.map.kind);
  int64_t bank = 0;
  if (t.map.bank) {
    bank = *t.map.bank;
  } else if (form.bank_bits > 0) {
    bank = (t.offset - header) / (int64_t{1} << form.bank_bits);
  }
  return {.size = t.size,
          .max = t.MaxValue(),
          .header = header,
          .base = t.map.base,
          .bank = bank,
          .table = t.offset,
          .pointer = t.PointerOffset(index)};
}

}  // namespace tavro::script
