#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "script/pointers.h"
#include "table/translation_table.h"
#include "view/token_starts.h"

namespace tavro::script {

struct DumpOptions {
  int64_t from = 0;
  std::optional<int64_t> to;       // the end of the range, not included; the file's end
  std::vector<uint8_t> end_bytes;  // bytes that end a string, besides end tokens
  PointerTables pointers;          // none: the range's strings
  std::string file_name;           // for the script's first line
  std::string table_name;          // likewise
  // Fixed-length slots of this many bytes (0: none), each a string: its
  // text ends at an end or the first `fixed_pad` byte, or fills the slot.
  int64_t fixed = 0;
  uint8_t fixed_pad = 0;
  // A long range goes this many bytes a thread (a round of them at a time).
  int64_t piece_size = int64_t{1} << 19;
};

// A range or pointer table that does not fit the file.
class DumpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the script of `data` (the whole file) through `table` to `sink`,
// a piece at a time. The text is decoded as the text pane decodes it and cut
// into strings after end tokens and end bytes; with pointers, the strings are
// the ones the pointers point at, in pointer order, each running to its end
// token (else to the next string or the file's end). Each string's text is
// written so that inserting it unchanged gives its bytes back: a token whose
// text would not (no text, control characters, a spelling the encoder would
// choose otherwise) is written as <$XX> escapes. Throws DumpError.
void DumpScript(const table::TranslationTable& table,
                std::span<const uint8_t> data,
                const DumpOptions& options,
                const std::function<void(std::string_view)>& sink);

// The same for a file of `size` bytes read through `read` (which may be
// called from several threads at once), never held whole: a long range is
// dumped a piece a thread, in memory that does not grow with the file.
void DumpScript(const table::TranslationTable& table,
                const base::ReadData& read,
                int64_t size,
                const DumpOptions& options,
                const std::function<void(std::string_view)>& sink);

}  // namespace tavro::script
