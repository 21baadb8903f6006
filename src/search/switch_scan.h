#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/progress.h"
#include "search/scanner.h"
#include "search/start_bytes.h"
#include "search/text_automaton.h"
#include "search/text_search.h"
#include "table/translation_table.h"

namespace tavro::search {

// Through tables that switch: the bytes that may begin a token whose text
// holds a match's first byte are found as Find's other scans find theirs;
// at each, where tokens begin and which table reads them is found with
// view::TokenStarts (which keeps what it found, so that the next goes on
// from there), and the text decoded from it. None when the shown text of
// bytes no key matches, or a linked entry's escapes, may begin a match: then
// everything is decoded (ScanTokens).
std::optional<std::array<bool, 256>> SwitchStarts(const table::TranslationTable& table,
                                                  const TextAutomaton& automaton,
                                                  std::string_view text);

// The scan at the bytes SwitchStarts gives (`starts`).
SearchResult ScanSwitches(const table::TranslationTable& table,
                          std::string_view text,
                          const StartBytes& starts,
                          const Reader& reader,
                          const TextRange& range,
                          const base::Progress& progress,
                          size_t block_size);

}  // namespace tavro::search
