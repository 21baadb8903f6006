#include "pointers/finding.h"

#include <optional>
#include <utility>
#include <vector>

// The ways pointers are read: sizes, orders, maps and the header before
// the ROM, and the map the file's own header names.

namespace tavro::pointers {

namespace {

using script::PointerMap;
using script::PointerTable;
using Kind = PointerMap::Kind;

bool IsSnes(Kind kind) {
  return kind == Kind::kLoRom || kind == Kind::kHiRom;
}

}  // namespace

std::optional<Kind> HeaderMap(std::span<const uint8_t> data) {
  const auto n = static_cast<int64_t>(data.size());
  const int64_t copier = script::HeaderOf(PointerTable{.map = {.kind = Kind::kLoRom}}, n);
  const auto word = [&](int64_t at) {
    return data[static_cast<size_t>(at)] | data[static_cast<size_t>(at) + 1] << 8;
  };
  for (const auto& [kind, at] :
       {std::pair{Kind::kLoRom, int64_t{0x7FDC}}, std::pair{Kind::kHiRom, int64_t{0xFFDC}}}) {
    if (copier + at + 4 <= n && (word(copier + at) ^ word(copier + at + 2)) == 0xFFFF) {
      return kind;
    }
  }
  if (n >= 0x150) {
    uint8_t sum = 0;
    for (size_t k = 0x134; k < 0x14D; ++k) {
      sum = static_cast<uint8_t>(sum - data[k] - 1);
    }
    if (sum == data[0x14D] && data[0x104] == 0xCE && data[0x105] == 0xED) {
      return Kind::kGameBoy;
    }
  }
  return std::nullopt;
}

std::vector<PointerMap> Maps(const FinderOptions& options, std::optional<Kind> named) {
  if (options.map) {
    return {*options.map};
  }
  std::vector<PointerMap> maps = {PointerMap{.kind = Kind::kLinear},
                                  PointerMap{.kind = Kind::kSelf}};
  if (named) {
    maps.push_back(PointerMap{.kind = *named});
  }
  return maps;
}

std::vector<Way> Ways(const FinderOptions& options,
                      const std::vector<PointerMap>& maps,
                      int64_t file_size) {
  std::vector<Way> ways;
  for (const int size : {2, 3, 4}) {
    if (options.size && *options.size != size) {
      continue;
    }
    for (const bool big : {false, true}) {
      if (options.big_endian && *options.big_endian != big) {
        continue;
      }
      for (const PointerMap& map : maps) {
        if ((IsSnes(map.kind) || map.kind == Kind::kGameBoy) && size == 4) {
          continue;
        }
        // Offsets from the pointer are 2 or 4 bytes unless asked.
        if (map.kind == Kind::kSelf && size == 3 && !options.map) {
          continue;
        }
        ways.push_back({.size = size,
                        .big_endian = big,
                        .map = map,
                        .header = script::HeaderOf(
                            PointerTable{.map = map, .header = options.header}, file_size)});
      }
    }
  }
  return ways;
}

}  // namespace tavro::pointers
