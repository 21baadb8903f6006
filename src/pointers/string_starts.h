#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/translation_table.h"

namespace tavro::pointers {

// Where strings begin. A string is the bytes between two end codes (or
// the file's start and an end code) that hold at least one character and
// no more bytes the table lacks than bytes it has (three times as many for
// a table with no end entry, taken for one still being made), or at most
// four bytes. Its first byte is a start (Has). Where a string holds
// bytes the table lacks, the text after the last of them, of at least
// `min_chars` characters, may be one too, begun after code or data rather
// than an end code: a weaker sign (Weak). A stretch between end codes too
// short to tell is no string, but a pointer to it may stand in a table
// (Held). Within: any byte of any of these.
class StringStarts {
 public:
  // `any_bytes`: every byte but an end code is text (no table to tell).
  StringStarts(const table::TranslationTable& table,
               std::span<const uint8_t> data,
               std::span<const uint8_t> end_bytes,
               bool any_bytes = false,
               int64_t min_chars = 3);

  bool Has(int64_t offset) const { return Bit(bits_, offset); }
  bool Weak(int64_t offset) const { return Bit(weak_, offset); }
  bool Held(int64_t offset) const { return Bit(held_, offset); }
  bool Within(int64_t offset) const {
    if (offset < 0 || offset >= size_) {
      return false;
    }
    const auto word = static_cast<size_t>(offset) >> 6;
    // Most values land where no string is: a page's summary, small enough
    // to stay in the cache, says so before the bits are read.
    return pages_[word / kPageWords] != 0 && (within_[word] >> (offset & 63) & 1) != 0;
  }
  // Whether any byte of [from, to) is Within.
  bool AnyWithin(int64_t from, int64_t to) const;
  // The starts (Has), in order.
  const std::vector<int64_t>& list() const { return list_; }

 private:
  static constexpr size_t kPageWords = 64;  // 4 KiB of offsets a summary byte
  bool Bit(const std::vector<uint64_t>& bits, int64_t offset) const {
    return offset >= 0 && offset < size_ &&
           (bits[static_cast<size_t>(offset) >> 6] >> (offset & 63) & 1) != 0;
  }
  // For a table whose every token is one byte, of `classes` characters
  // (negative: an end, or no entry).
  void ScanBytes(std::span<const uint8_t> data,
                 const std::array<int32_t, 256>& classes,
                 int64_t min_chars,
                 bool lax);
  void Summarize();

  int64_t size_ = 0;
  std::vector<uint64_t> bits_;
  std::vector<uint64_t> weak_;
  std::vector<uint64_t> held_;
  std::vector<uint64_t> within_;
  std::vector<uint8_t> pages_;
  std::vector<int64_t> list_;
};

// The text of the string at `offset`, up to its end or `most` characters
// ("…" after a cut), for a listing.
std::string StringAt(const table::TranslationTable& table,
                     std::span<const uint8_t> data,
                     int64_t offset,
                     std::span<const uint8_t> end_bytes,
                     size_t most = 40);

}  // namespace tavro::pointers
