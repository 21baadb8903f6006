#include "script/checksum.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>

#include "script/rom_headers.h"

namespace tavro::script {

namespace {

// Larger images are no console's: not summed.
constexpr int64_t kLargestRom = int64_t{64} << 20;
constexpr int64_t kSumPiece = int64_t{1} << 16;

// The bytes of `data` as `changes` leave them.
class Changed {
 public:
  Changed(const files::FileBytes& data, const std::vector<files::Change>& changes)
      : data_(data), window_(data), changes_(changes) {}

  uint8_t At(int64_t offset) {
    const auto after = std::ranges::upper_bound(changes_, offset, {}, &files::Change::offset);
    if (after != changes_.begin()) {
      const files::Change& change = *std::prev(after);
      if (offset < change.offset + std::ssize(change.bytes)) {
        return change.bytes[static_cast<size_t>(offset - change.offset)];
      }
    }
    return Old(offset);
  }
  uint8_t Old(int64_t offset) { return window_.Read(offset, 1)[0]; }
  uint16_t OldLe16(int64_t offset) {
    return static_cast<uint16_t>(Old(offset) | (Old(offset + 1) << 8));
  }

  // The sum of the old bytes [from, to), each times `weight`.
  uint64_t OldSum(int64_t from, int64_t to, uint64_t weight) const {
    uint64_t sum = 0;
    std::vector<uint8_t> buffer;
    for (int64_t at = from; at < to; at += kSumPiece) {
      for (const uint8_t b : data_.Read(at, std::min(kSumPiece, to - at), buffer)) {
        sum += b;
      }
    }
    return sum * weight;
  }

  // What the changes add to the sum of the bytes, each byte's weight given
  // by `weight` (0: not counted).
  template <typename Weight>
  int64_t Delta(Weight weight) {
    int64_t delta = 0;
    for (const files::Change& change : changes_) {
      for (size_t k = 0; k < change.bytes.size(); ++k) {
        const int64_t offset = change.offset + static_cast<int64_t>(k);
        delta += static_cast<int64_t>(weight(offset)) * (change.bytes[k] - Old(offset));
      }
    }
    return delta;
  }

 private:
  const files::FileBytes& data_;
  files::FileWindow window_;
  const std::vector<files::Change>& changes_;
};

// Puts `bytes` at `offset` into `changes`, over what they held there.
void Overlay(std::vector<files::Change>& changes, int64_t offset, std::span<const uint8_t> bytes) {
  const int64_t end = offset + std::ssize(bytes);
  std::vector<files::Change> out;
  out.reserve(changes.size() + 2);
  for (const files::Change& change : changes) {
    const int64_t change_end = change.offset + std::ssize(change.bytes);
    if (change_end <= offset || change.offset >= end) {
      out.push_back(change);
      continue;
    }
    if (change.offset < offset) {
      out.push_back(
          {change.offset, change.bytes.first(static_cast<size_t>(offset - change.offset))});
    }
    if (change_end > end) {
      out.push_back({end, change.bytes.subspan(static_cast<size_t>(end - change.offset))});
    }
  }
  out.push_back({offset, bytes});
  std::ranges::sort(out, {}, &files::Change::offset);
  changes = std::move(out);
}

// Puts `now` at `offset` into `changes`, unless the file holds it there
// already.
void Put(Changed& bytes,
         std::vector<files::Change>& changes,
         int64_t offset,
         std::span<const uint8_t> now) {
  for (size_t k = 0; k < now.size(); ++k) {
    if (bytes.Old(offset + static_cast<int64_t>(k)) != now[k]) {
      Overlay(changes, offset, now);
      return;
    }
  }
}

// The SNES checksum: the 16-bit sum of the ROM's bytes, a size that is no
// power of two counted as the console's mirrors make it, the remainder
// repeated to the size of the part before it. Its complement is kept at
// header + 0x1C and itself at + 0x1E; their four bytes always sum to 0x1FE.
std::optional<std::string> MendSnes(const files::FileBytes& data,
                                    std::vector<files::Change>& changes,
                                    std::span<uint8_t> storage) {
  const int64_t size = data.size();
  const int64_t copier = size % 1024 == 512 ? 512 : 0;
  const int64_t rom = size - copier;
  if (rom < 0x8000 || rom > kLargestRom) {
    return std::nullopt;
  }
  const auto whole = static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(rom)));
  const int64_t rest = rom - whole;
  uint64_t rest_weight = 1;
  if (rest > 0 && std::has_single_bit(static_cast<uint64_t>(rest))) {
    rest_weight = static_cast<uint64_t>(whole / rest);
  }
  Changed bytes(data, changes);
  for (const auto& [name, at] :
       {std::pair{"SNES LoROM", rom::kLoRomSums}, std::pair{"SNES HiROM", rom::kHiRomSums}}) {
    const int64_t fields = copier + at;
    if (fields + 0x24 > size ||
        !rom::SnesSumsAgree([&](int64_t k) { return bytes.Old(k); }, size, fields)) {
      continue;
    }
    const uint16_t checksum = bytes.OldLe16(fields + 2);
    const uint64_t before =
        bytes.OldSum(copier, copier + whole, 1) + bytes.OldSum(copier + whole, size, rest_weight);
    if ((before & 0xFFFF) != checksum) {
      continue;
    }
    // The four bytes are written anew, their sum the same.
    const int64_t delta = bytes.Delta([&](int64_t offset) -> uint64_t {
      if (offset < copier || (offset >= fields && offset < fields + 4)) {
        return 0;
      }
      return offset < copier + whole ? 1 : rest_weight;
    });
    const auto after = static_cast<uint16_t>(static_cast<int64_t>(before) + delta);
    const auto inverse = static_cast<uint16_t>(~after);
    storage[0] = static_cast<uint8_t>(inverse);
    storage[1] = static_cast<uint8_t>(inverse >> 8);
    storage[2] = static_cast<uint8_t>(after);
    storage[3] = static_cast<uint8_t>(after >> 8);
    Put(bytes, changes, fields, storage.first(4));
    return std::string(name);
  }
  return std::nullopt;
}

using rom::kGameBoyGlobalSum;
using rom::kGameBoyHeaderSum;

std::vector<std::string> MendGameBoy(const files::FileBytes& data,
                                     std::vector<files::Change>& changes,
                                     std::span<uint8_t> storage) {
  const int64_t size = data.size();
  if (size < rom::kGameBoyHeaderEnd || size > kLargestRom) {
    return {};
  }
  Changed old(data, changes);
  const auto old_at = [&](int64_t k) { return old.Old(k); };
  if (!rom::HasGameBoyLogo(old_at, size)) {
    return {};
  }
  std::vector<std::string> mended;
  const bool header_right = rom::GameBoyHeaderHolds(old_at, size);
  const auto global =
      static_cast<uint16_t>((old.Old(kGameBoyGlobalSum) << 8) | old.Old(kGameBoyGlobalSum + 1));
  const uint64_t all =
      old.OldSum(0, size, 1) - old.Old(kGameBoyGlobalSum) - old.Old(kGameBoyGlobalSum + 1);
  const bool global_right = (all & 0xFFFF) == global;
  if (header_right) {
    storage[0] = rom::GameBoyHeaderSum([&](int64_t k) { return old.At(k); });
    Put(old, changes, kGameBoyHeaderSum, storage.first(1));
    mended.emplace_back("Game Boy header");
  }
  if (global_right) {
    Changed now(data, changes);
    const int64_t delta = now.Delta([](int64_t offset) -> uint64_t {
      return offset == kGameBoyGlobalSum || offset == kGameBoyGlobalSum + 1 ? 0 : 1;
    });
    const auto after = static_cast<uint16_t>(static_cast<int64_t>(all) + delta);
    storage[1] = static_cast<uint8_t>(after >> 8);
    storage[2] = static_cast<uint8_t>(after);
    Put(now, changes, kGameBoyGlobalSum, storage.subspan(1, 2));
    mended.emplace_back("Game Boy global");
  }
  return mended;
}

}  // namespace

std::vector<std::string> MendChecksums(const files::FileBytes& data,
                                       std::vector<files::Change>& changes,
                                       ChecksumBytes& storage) {
  std::vector<std::string> mended = MendGameBoy(data, changes, std::span(storage).first(4));
  if (std::optional<std::string> snes = MendSnes(data, changes, std::span(storage).subspan(4))) {
    mended.push_back(std::move(*snes));
  }
  return mended;
}

}  // namespace tavro::script
