#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search/scanner.h"
#include "table/translation_table.h"
#include "view/decode.h"

namespace tavro::search {

// Where a search for shown text looks.
struct TextRange {
  // Decoding starts here: a line-format table's tokens depend on where
  // decoding begins. A 256-field table decodes from the even offset at or
  // before it, as its small-kana pairs always lie at even offsets.
  int64_t decode_from = 0;
  // The first offset a match may be reported at.
  int64_t report_from = 0;
  // The size of the data, read once by the caller.
  int64_t length = 0;
  // The table the token at decode_from is read through, in a file of several.
  view::DecodeState decode_state = {};
};

// The first place where `text` (UTF-8, exact case) occurs in what the text
// pane shows for the bytes: the bytes from range.decode_from on are decoded
// with view::Decode and the text looked for in the decoded text, character
// for character, also beginning or ending inside a token's text. The match
// is reported at the first byte of the token whose text holds its first
// character, the first such at or after range.report_from. An empty text is
// found at report_from when that lies before the end.
//
// The scan reads blocks of `block_size` bytes and calls `progress` between
// them. With a 256-field table it runs an automaton over byte pairs and
// skips, a word at a time, the bytes that cannot begin a match; when no byte
// whose text holds a character of `text` takes part in a joined pair and
// each such text is one character, it hands a byte pattern to search::Find.
// With a line-format table it finds the tokens' lengths by direct lookup and
// decodes texts only at tokens whose text may hold a match's first byte;
// through tables that switch, it decodes everything.
SearchResult FindShownText(const table::TranslationTable& table,
                           std::string_view text,
                           const Reader& reader,
                           const TextRange& range,
                           const base::Progress& progress = {},
                           size_t block_size = kBlockSize);

// Every match of FindShownText from range.report_from on, in order, each
// handed to `on_match` (false stops there, the match returned). Returns
// NotFound once all are handed on, or Cancelled.
SearchResult FindAllShownText(const table::TranslationTable& table,
                              std::string_view text,
                              const Reader& reader,
                              const TextRange& range,
                              const std::function<bool(int64_t offset)>& on_match,
                              const base::Progress& progress = {},
                              size_t block_size = kBlockSize);

}  // namespace tavro::search
