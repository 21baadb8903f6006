#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavro::dictionary {

// Spreads a key's bits over all 64: the map's slots and the pieces' keys
// are taken from its low bits.
inline uint64_t Mix(uint64_t x) {
  x ^= x >> 31;
  x *= 0x7FB5D329728EA185ULL;
  x ^= x >> 27;
  x *= 0x81DADEF4BC2DD44DULL;
  x ^= x >> 33;
  return x;
}

// An open-addressed map from 64-bit keys (never ~0) to 32-bit values, for
// the trie's edges and the counts of pieces: the standard map's nodes cost
// more than the work they index.
class FlatMap {
 public:
  static constexpr uint32_t kAbsent = ~uint32_t{0};

  explicit FlatMap(size_t expected = 16) {
    Grow(std::bit_ceil(std::max<size_t>(16, 2 * expected)));
  }

  uint32_t Find(uint64_t key) const {
    for (size_t at = Mix(key) & mask_;; at = (at + 1) & mask_) {
      if (keys_[at] == key) {
        return values_[at];
      }
      if (keys_[at] == kEmpty) {
        return kAbsent;
      }
    }
  }
  // The value of `key`, added as `value` if it was absent.
  uint32_t& Insert(uint64_t key, uint32_t value) {
    if (2 * (size_ + 1) > keys_.size()) {
      Grow(2 * keys_.size());
    }
    size_t at = Mix(key) & mask_;
    while (keys_[at] != key && keys_[at] != kEmpty) {
      at = (at + 1) & mask_;
    }
    if (keys_[at] == kEmpty) {
      keys_[at] = key;
      values_[at] = value;
      ++size_;
    }
    return values_[at];
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  void Grow(size_t slots) {
    std::vector<uint64_t> keys(slots, kEmpty);
    std::vector<uint32_t> values(slots, 0);
    const size_t mask = slots - 1;
    for (size_t k = 0; k < keys_.size(); ++k) {
      if (keys_[k] != kEmpty) {
        size_t at = Mix(keys_[k]) & mask;
        while (keys[at] != kEmpty) {
          at = (at + 1) & mask;
        }
        keys[at] = keys_[k];
        values[at] = values_[k];
      }
    }
    keys_ = std::move(keys);
    values_ = std::move(values);
    mask_ = mask;
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> values_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace tavro::dictionary
