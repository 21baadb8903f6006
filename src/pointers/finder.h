#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/progress.h"
#include "script/pointers.h"
#include "table/translation_table.h"

namespace tavro::pointers {

// A search that cannot be made: the message says why.
class FinderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

struct FinderOptions {
  std::vector<uint8_t> end_bytes{};  // besides the table's end entries
  std::optional<int> size{};         // 2, 3 or 4; else each
  std::optional<bool> big_endian{};  // else both
  // Else each mapping, and the linear bases that make values land on
  // string starts.
  std::optional<script::PointerMap> map{};
  std::optional<int64_t> header{};  // else found as --pointers finds it
  int64_t min_run = 3;              // pointers to string starts in a run
  size_t most = 20;                 // candidates listed
  bool any_bytes = false;           // every byte but an end code is text
};

struct Candidate {
  script::PointerTable table;  // offset, count and how to read them
  int64_t strings = 0;         // how many strings they point at
  int64_t placeholders = 0;    // pointers that hold 00... or FF...
  int64_t unknown = 0;         // bytes of those strings the table lacks
  // How sure the finder is: two for a string after an end code, one for
  // one after code or data.
  int64_t score = 0;
};

// The text of the string at `offset`, up to its end or `most` characters
// ("…" after a cut), for a listing.
std::string StringAt(const table::TranslationTable& table,
                     std::span<const uint8_t> data,
                     int64_t offset,
                     std::span<const uint8_t> end_bytes,
                     size_t most = 40);

// Candidate pointer tables of `data`, the most likely first, no two
// sharing a byte. A map the file's own header rules out (a SNES map without
// a SNES header, the other SNES map than the header's, the Game Boy's
// without a Game Boy header) is tried only when `options.map` names it.
std::vector<Candidate> FindPointerTables(const table::TranslationTable& table,
                                         std::span<const uint8_t> data,
                                         const FinderOptions& options);

// Where a pointer to `target` may stand, read in any of the ways the finder
// tries (file offsets, the SNES and Game Boy mappings): each place with the
// way it reads, nearest `near` first, at most `most`.
// The file is read through `read` (the bytes at an offset into a buffer,
// returning how many it gave), a block at a time; `progress` may stop the
// search (FinderError).
struct PointerPlace {
  int64_t offset = 0;
  script::PointerTable as;  // a table of one pointer there
};
using ReadAt = std::function<size_t(int64_t offset, std::span<uint8_t> into)>;
std::vector<PointerPlace> PointersTo(const ReadAt& read,
                                     int64_t file_size,
                                     int64_t target,
                                     int64_t near,
                                     size_t most,
                                     const base::Progress& progress = {});

}  // namespace tavro::pointers
