#pragma once

#include <cstddef>
#include <string_view>

#include "base/progress.h"
#include "search/scanner.h"
#include "search/text_search.h"
#include "table/translation_table.h"

namespace tavro::search {

// Any table, any text: decode block by block and run the text's automaton
// over the tokens' texts, keeping the last tokens a match can begin in.
SearchResult ScanTokens(const table::TranslationTable& table,
                        std::string_view text,
                        const Reader& reader,
                        const TextRange& range,
                        const base::Progress& progress,
                        size_t block_size);

}  // namespace tavro::search
