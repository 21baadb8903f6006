#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "script/pointers.h"

// The forms of pointer map, a row each: how `--pointers` names one, the
// sizes it comes in, how the finder tries and ranks it and the window names
// it, how Atlas says it, and its way from a value to a file offset and
// back. Whatever reads or writes a map asks its row.

namespace tavro::script {

// What a map's way there and back may use besides the value.
struct MapPlace {
  int size = 2;
  int64_t max = 0xFFFF;  // the largest value a pointer holds
  int64_t header = 0;    // bytes before the ROM
  int64_t base = 0;      // a number map's
  int64_t bank = 0;      // a 2-byte pointer's bank: the one given, else the table's own
  int64_t table = 0;     // the table's first byte
  int64_t pointer = 0;   // the pointer's first byte
};

// When the pointer finder tries a map it is not asked for.
enum class Tried : uint8_t { kAlways, kWhenTheHeaderNamesIt, kNever };

// How an Atlas script says a map.
enum class AtlasMap : uint8_t { kNone, kBase, kFromTable, kLoRom, kHiRom };

struct MapForm {
  PointerMap::Kind kind = PointerMap::Kind::kLinear;
  // As --pointers reads and writes it; empty for a number, the base.
  std::string_view name{};
  bool banked = false;       // NAME:BANK gives 2-byte pointers their bank
  unsigned sizes = 0;        // bit N: the map comes in N bytes
  unsigned found_sizes = 0;  // those the finder tries unasked
  std::string_view sizes_error{};
  std::string_view line{};  // the window's name of it
  // Of readings that agree, the lowest is listed (a base found: one more).
  int rank = 0;
  Tried tried = Tried::kNever;
  // A file of 512 bytes over a multiple of 32 KiB has a copier's header.
  bool copier_header = false;
  int bank_bits = 0;             // a bank is 1 << bank_bits bytes of the ROM (0: none)
  int64_t switched = 0;          // where the switched bank's addresses begin (0: none)
  int64_t lowest_switched = 0;   // the lowest bank switched in there
  bool bank_byte_first = false;  // a 3-byte pointer is a bank byte, then the address
  // A value names one offset wherever it stands, so Find pointers to here
  // looks for it; with the bank bits a 3-byte value may carry as well.
  bool searched = false;
  std::array<int64_t, 3> mirrors{};
  AtlasMap atlas = AtlasMap::kNone;
  std::string_view atlas_none{};  // why an Atlas script cannot say it
  // The file's own header names the map.
  bool (*named_by)(std::span<const uint8_t> data) = nullptr;
  // The file offset a value names (before the file's bounds), negative for
  // none; inline, for the finder's scan.
  int64_t (*target)(const MapPlace& place, int64_t value) = nullptr;
  // Why a value names no offset, where the map says more than that it lies
  // outside the file; else empty.
  std::string (*why_not)(const MapPlace& place, int64_t value) = nullptr;
  // The value that names `target`, keeping what `old` says beyond the
  // offset, or nothing and why.
  std::optional<int64_t> (*value)(const MapPlace& place,
                                  int64_t target,
                                  int64_t old,
                                  std::string* why) = nullptr;
};

// "0x1F" or "-0x8000".
std::string HexNumber(int64_t value);

namespace maps {

inline int64_t LinearTarget(const MapPlace& p, int64_t value) {
  return value + p.base;
}
inline int64_t TableTarget(const MapPlace& p, int64_t value) {
  return p.table + value;
}
inline int64_t SelfTarget(const MapPlace& p, int64_t value) {
  return p.pointer + (value > p.max / 2 ? value - p.max - 1 : value);
}
inline int64_t LoRomTarget(const MapPlace& p, int64_t value) {
  const int64_t bank = p.size == 3 ? value >> 16 : p.bank;
  const int64_t address = value & 0xFFFF;
  return address >= 0x8000 ? p.header + (bank & 0x7F) * 0x8000 + (address - 0x8000) : -1;
}
inline int64_t HiRomTarget(const MapPlace& p, int64_t value) {
  return p.header + (p.size == 3 ? value & 0x3FFFFF : (p.bank & 0x3F) << 16 | value);
}
inline int64_t GameBoyTarget(const MapPlace& p, int64_t value) {
  const int64_t address = value & 0xFFFF;
  const int64_t bank = p.size == 3 ? value >> 16 : p.bank;
  if (address >= 0x8000) {
    return -1;
  }
  return p.header + (address < 0x4000 ? address : bank * 0x4000 + (address - 0x4000));
}

std::optional<int64_t> LinearValue(const MapPlace&, int64_t, int64_t, std::string*);
std::optional<int64_t> TableValue(const MapPlace&, int64_t, int64_t, std::string*);
std::optional<int64_t> SelfValue(const MapPlace&, int64_t, int64_t, std::string*);
std::optional<int64_t> LoRomValue(const MapPlace&, int64_t, int64_t, std::string*);
std::optional<int64_t> HiRomValue(const MapPlace&, int64_t, int64_t, std::string*);
std::optional<int64_t> GameBoyValue(const MapPlace&, int64_t, int64_t, std::string*);
std::string LoRomWhyNot(const MapPlace&, int64_t);
std::string GameBoyWhyNot(const MapPlace&, int64_t);
bool LoRomHeader(std::span<const uint8_t> data);
bool HiRomHeader(std::span<const uint8_t> data);
bool GameBoyHeader(std::span<const uint8_t> data);

constexpr unsigned kAnySize = 1U << 2 | 1U << 3 | 1U << 4;
constexpr unsigned kBanked = 1U << 2 | 1U << 3;

}  // namespace maps

// In the order of PointerMap::Kind.
inline constexpr MapForm kMapForms[] = {
    {.kind = PointerMap::Kind::kLinear,
     .sizes = maps::kAnySize,
     .found_sizes = maps::kAnySize,
     .line = "base",
     .rank = 1,
     .tried = Tried::kAlways,
     .searched = true,
     .atlas = AtlasMap::kBase,
     .target = maps::LinearTarget,
     .value = maps::LinearValue},
    {.kind = PointerMap::Kind::kTable,
     .name = "table",
     .sizes = maps::kAnySize,
     .line = "table",
     .rank = 5,
     .atlas = AtlasMap::kFromTable,
     .target = maps::TableTarget,
     .value = maps::TableValue},
    {.kind = PointerMap::Kind::kLoRom,
     .name = "lorom",
     .banked = true,
     .sizes = maps::kBanked,
     .found_sizes = maps::kBanked,
     .sizes_error = "SNES pointers are 2 or 3 bytes",
     .line = "lorom",
     .rank = 3,
     .tried = Tried::kWhenTheHeaderNamesIt,
     .copier_header = true,
     .bank_bits = 15,
     .switched = 0x8000,
     .searched = true,
     .mirrors = {0x800000},
     .atlas = AtlasMap::kLoRom,
     .named_by = maps::LoRomHeader,
     .target = maps::LoRomTarget,
     .why_not = maps::LoRomWhyNot,
     .value = maps::LoRomValue},
    {.kind = PointerMap::Kind::kHiRom,
     .name = "hirom",
     .banked = true,
     .sizes = maps::kBanked,
     .found_sizes = maps::kBanked,
     .sizes_error = "SNES pointers are 2 or 3 bytes",
     .line = "hirom",
     .rank = 3,
     .tried = Tried::kWhenTheHeaderNamesIt,
     .copier_header = true,
     .bank_bits = 16,
     .searched = true,
     .mirrors = {0x400000, 0x800000, 0xC00000},
     .atlas = AtlasMap::kHiRom,
     .named_by = maps::HiRomHeader,
     .target = maps::HiRomTarget,
     .value = maps::HiRomValue},
    {.kind = PointerMap::Kind::kGameBoy,
     .name = "gb",
     .banked = true,
     .sizes = maps::kBanked,
     .found_sizes = maps::kBanked,
     .sizes_error = "Game Boy pointers are 2 bytes, or 3 with the bank byte first",
     .line = "gb",
     .rank = 3,
     .tried = Tried::kWhenTheHeaderNamesIt,
     .bank_bits = 14,
     .switched = 0x4000,
     .lowest_switched = 1,
     .bank_byte_first = true,
     .searched = true,
     .atlas_none = "Atlas has no map for the Game Boy's banks",
     .named_by = maps::GameBoyHeader,
     .target = maps::GameBoyTarget,
     .why_not = maps::GameBoyWhyNot,
     .value = maps::GameBoyValue},
    {.kind = PointerMap::Kind::kSelf,
     .name = "self",
     .sizes = maps::kAnySize,
     .found_sizes = 1U << 2 | 1U << 4,  // 3-byte offsets from the pointer are rare
     .line = "from itself",
     .rank = 4,
     .tried = Tried::kAlways,
     .atlas_none = "Atlas has no map for offsets from the pointer itself",
     .target = maps::SelfTarget,
     .value = maps::SelfValue},
};

constexpr bool InKindOrder() {
  for (size_t k = 0; k < std::size(kMapForms); ++k) {
    if (static_cast<size_t>(kMapForms[k].kind) != k) {
      return false;
    }
  }
  return true;
}
static_assert(InKindOrder(), "kMapForms lists the maps in the order of PointerMap::Kind");

constexpr const MapForm& FormOf(PointerMap::Kind kind) {
  return kMapForms[static_cast<size_t>(kind)];
}

// What the maps' ways there and back are given for pointer `index` of `t`.
MapPlace PlaceOf(const PointerTable& t, int64_t index, int64_t header);

}  // namespace tavro::script
