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
#include "pointers/string_starts.h"
#include "script/pointers.h"
#include "table/translation_table.h"

namespace tavro::pointers {

// A search that cannot be made: the message says why.
class FinderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  // Whether each listed is described: its strings, placeholders and the
  // bytes the table lacks (else those are left 0).
  bool described = true;
  // Told between the steps; false stops the search (FinderError).
  base::Progress progress{};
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

// Candidate pointer tables of `data`, the most likely first, no two
// sharing a byte. A map the file's own header rules out (a SNES map without
// a SNES header, the other SNES map than the header's, the Game Boy's
// without a Game Boy header) is tried only when `options.map` names it.
std::vector<Candidate> FindPointerTables(const table::TranslationTable& table,
                                         std::span<const uint8_t> data,
                                         const FinderOptions& options);

// Where a pointer to `target` may stand: first the pointers of `tables`
// (tables the finder found) that name it, each as its table reads it, in
// the order of `tables`; then the places in none of them whose value, read
// in any of the ways the finder tries (file offsets, the SNES and Game Boy
// mappings), names it, nearest `near` first; at most `most` in all.
// The file is read through `read` (the bytes at an offset into a buffer,
// returning how many it gave), a block at a time; `progress` may stop the
// search (FinderError).
struct PointerPlace {
  int64_t offset = 0;
  // The found table the place is pointer `index` of, or (`in_table`
  // false) a table of one pointer there.
  script::PointerTable as;
  int64_t index = 0;
  bool in_table = false;
};
using ReadAt = std::function<size_t(int64_t offset, std::span<uint8_t> into)>;
std::vector<PointerPlace> PointersTo(const ReadAt& read,
                                     int64_t file_size,
                                     int64_t target,
                                     int64_t near,
                                     size_t most,
                                     std::span<const script::PointerTable> tables = {},
                                     const base::Progress& progress = {});

}  // namespace tavro::pointers
