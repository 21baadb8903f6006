#pragma once

#include <cstddef>
#include <string_view>

#include "base/progress.h"
#include "search/scanner.h"
#include "search/text_search.h"
#include "table/translation_table.h"

namespace tavro::search {

// A line-format table: find the token boundaries by direct lookup, look at a
// token's text only where it may hold a match's first byte, and there decode
// from that token on to see whether the match is there. A token boundary is
// known where a byte after which every token ends comes before; from there,
// or from the last boundary found, the lookup goes on to the place in
// question.
SearchResult ScanLines(const table::TranslationTable& table,
                       std::string_view text,
                       const Reader& reader,
                       const TextRange& range,
                       const base::Progress& progress,
                       size_t block_size);

}  // namespace tavro::search
