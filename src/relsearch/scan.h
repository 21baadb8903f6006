#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "relsearch/word.h"
#include "search/scanner.h"

namespace tavro::relsearch {

// The size and byte order of the units the letters are stored in.
enum class Unit { k8, k16Little, k16Big };

inline int64_t UnitBytes(Unit unit) {
  return unit == Unit::k8 ? 1 : 2;
}
// The largest value a unit holds: 0xFF or 0xFFFF.
inline uint32_t UnitTop(Unit unit) {
  return unit == Unit::k8 ? 0xFF : 0xFFFF;
}

// The unit a name gives: "8", "16le" or "16be", in any case with `any_case`.
std::optional<Unit> UnitNamed(std::string_view name, bool any_case = false);

// A place where the word's letters stand at the distances of their ranks.
struct Hit {
  int64_t offset = 0;        // of the word's first character (wildcard or not), from 0
  uint32_t first_value = 0;  // the value this implies for the alphabet's first letter

  bool operator==(const Hit&) const = default;
};

// An offset as hit lists show it: "0x" and upper-case hex digits.
std::string OffsetText(int64_t offset);

// The unit's value `value` as its bytes stand in the file, in upper-case hex:
// "41", or "4100" for 16-bit little endian.
std::string UnitHex(Unit unit, uint32_t value);

// One line of a hit list: "0x1A2B A=41", the offset and the first letter's
// bytes as they stand in the file.
// After a JIS-order or given-order hit, its order in brackets.
std::string HitText(const Hit& hit, const Word& word, Unit unit);
std::string HitText(const Hit& hit, Alphabet alphabet, Unit unit);

// Called for each hit in file order; returning false ends the scan there.
using HitFn = std::function<bool(const Hit&)>;

enum class ScanEnd { kFinished, kStopped, kCancelled };

// Every hit of `word` from offset `start` to the end `length` of the data,
// whole words only, at every byte offset (16-bit words too). A hit is where,
// for every letter k of the word, unit(k) - unit(first letter) equals
// rank(k) - rank(first letter) without wrap-around, and where the whole
// alphabet fits in the unit at the values this implies (no letter below 0
// or above the unit's top). Reads in blocks that overlap by the word's size
// in bytes - 1, so that a hit across a block edge is found, skips the holes
// the reader knows of, and calls `progress` between blocks (false cancels);
// `on_hit` returning false stops.
ScanEnd ScanRelative(const Word& word,
                     Unit unit,
                     const search::Reader& reader,
                     int64_t start,
                     int64_t length,
                     const HitFn& on_hit,
                     const base::Progress& progress = {},
                     size_t block_size = search::kBlockSize);

}  // namespace tavro::relsearch
