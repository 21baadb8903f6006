#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/unicode.h"
#include "search/pattern.h"
#include "search/scanner.h"
#include "search/text_search.h"
#include "table/translation_table.h"
#include "view/pair_text.h"

// Find through a 256-field table: a byte pattern where each character is a
// byte, else an automaton over the byte pairs.
namespace tavro::search {

// What a 256-field table shows for each byte and each joined pair, in UTF-8.
struct ByteTexts {
  struct Joined {
    uint16_t pair;  // first byte * 256 + second
    std::string shown;
  };

  explicit ByteTexts(const table::TranslationTable& table) {
    for (int b = 0; b < 256; ++b) {
      raw[static_cast<size_t>(b)] = view::ByteText(table, static_cast<uint8_t>(b));
      shown[static_cast<size_t>(b)] =
          base::Utf8FromCp437(raw[static_cast<size_t>(b)], base::Cp437Controls::kAsIs);
    }
    for (size_t b1 = 0; b1 < 256; ++b1) {
      for (size_t b2 = 0; b2 < 256; ++b2) {
        if (view::PairJoins(raw[b1], raw[b2])) {
          joined.push_back(
              {static_cast<uint16_t>(b1 * 256 + b2),
               base::Utf8FromCp437(view::PairText(raw[b1], raw[b2]), base::Cp437Controls::kAsIs)});
        }
      }
    }
  }

  std::array<std::string_view, 256> raw;
  std::array<std::string, 256> shown;
  std::vector<Joined> joined;
};

// When every byte whose text holds a byte of `text` shows one character and
// never joins a pair, each character of `text` is one byte of the data: the
// search is a byte pattern with, per character, the bytes that show it.
// Otherwise nullopt. A pattern place with no byte means no match.
std::optional<std::vector<ByteSet>> PlainPlaces(const ByteTexts& texts, std::string_view text);

// The longest text ScanPairs takes.
inline constexpr size_t kMaxPairText = 126;

// An automaton over the byte pairs of the data, which skips the bytes that
// cannot begin a match; `text` is at most kMaxPairText bytes.
SearchResult ScanPairs(const table::TranslationTable& table,
                       const ByteTexts& texts,
                       std::string_view text,
                       const Reader& reader,
                       const TextRange& range,
                       const base::Progress& progress,
                       size_t block_size);

}  // namespace tavro::search
