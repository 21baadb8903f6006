#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/pattern.h"
#include "table/translation_table.h"

namespace tavro::testing {

// A byte pattern for `text` through a 256-field table, for tests and
// benchmarks of the byte search: from the left, the longest entry that the
// rest begins with, each place allowing every byte with that entry. Empty
// when some part of the text is no entry's.
inline std::vector<search::ByteSet> EntryPlaces(std::string_view text,
                                                const table::TranslationTable& table) {
  std::map<std::string, search::ByteSet, std::less<>> entries;
  for (int b = 0; b < 256; ++b) {
    const std::string& entry = table.Entry(static_cast<uint8_t>(b));
    if (!entry.empty()) {
      entries[entry].set(static_cast<size_t>(b));
    }
  }
  std::vector<search::ByteSet> places;
  for (size_t pos = 0; pos < text.size();) {
    const search::ByteSet* best = nullptr;
    size_t length = 0;
    for (const auto& [entry, bytes] : entries) {
      if (entry.size() > length && text.substr(pos).starts_with(entry)) {
        best = &bytes;
        length = entry.size();
      }
    }
    if (best == nullptr) {
      return {};
    }
    places.push_back(*best);
    pos += length;
  }
  return places;
}

inline search::Pattern EntryPattern(std::string_view text, const table::TranslationTable& table) {
  return search::Pattern::OfPlaces(EntryPlaces(text, table));
}

}  // namespace tavro::testing
