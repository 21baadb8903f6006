#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavro::search {

// The bytes that may begin a match, found a word or a vector at a time.
class StartBytes {
 public:
  // Sixteen bytes compared at once (the compiler's vector extension).
  using Bytes16 = uint8_t __attribute__((vector_size(16)));

  explicit StartBytes(const std::array<bool, 256>& may) : may_(may) {
    for (size_t b = 0; b < 256; ++b) {
      if (may_[b] && few_count_ < few_.size()) {
        few_[few_count_] = static_cast<uint8_t>(b);
      }
      few_count_ += may_[b] ? 1 : 0;
    }
    // Unused places repeat the first byte, so they match nothing new.
    for (size_t k = few_count_; k < few_.size(); ++k) {
      few_[k] = few_[0];
    }
    for (size_t k = 0; k < few_.size(); ++k) {
      for (int lane = 0; lane < 16; ++lane) {
        wanted_[k][lane] = few_[k];
      }
    }
  }

  bool operator[](uint8_t b) const { return may_[b]; }

  // The first index from i on, below n, of a byte that may begin, or n.
  size_t Next(const uint8_t* buf, size_t i, size_t n) const {
    if (i >= n || few_count_ == 0) {
      return n;
    }
    if (few_count_ == 1) {
      const void* hit = memchr(buf + i, few_[0], n - i);
      return hit == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf);
    }
    if (few_count_ <= few_.size()) {
      // 16 bytes at a time compared with each of the few bytes; the first
      // lane that matched is the first set byte of the result.
      for (; i + 16 <= n; i += 16) {
        Bytes16 v;
        memcpy(&v, buf + i, 16);
        const Bytes16 hits =
            (v == wanted_[0]) | (v == wanted_[1]) | (v == wanted_[2]) | (v == wanted_[3]);
        uint64_t words[2];
        memcpy(words, &hits, 16);
        if (words[0] != 0) {
          return i + FirstLane(words[0]);
        }
        if (words[1] != 0) {
          return i + 8 + FirstLane(words[1]);
        }
      }
    } else {
      const bool* may = may_.data();
      while (i + 8 <= n &&
             !(may[buf[i]] | may[buf[i + 1]] | may[buf[i + 2]] | may[buf[i + 3]] | may[buf[i + 4]] |
               may[buf[i + 5]] | may[buf[i + 6]] | may[buf[i + 7]])) {
        i += 8;
      }
    }
    while (i < n && !may_[buf[i]]) {
      ++i;
    }
    return i;
  }

 private:
  // The first of a word's eight lanes in memory order that is not zero.
  static size_t FirstLane(uint64_t word) {
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                : std::countl_zero(word);
    return static_cast<size_t>(bits / 8);
  }

  std::array<bool, 256> may_;
  std::array<uint8_t, 4> few_{};
  size_t few_count_ = 0;
  Bytes16 wanted_[4] = {};  // each of few_ in every lane
};

}  // namespace tavro::search
