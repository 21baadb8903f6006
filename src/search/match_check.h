#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "search/scanner.h"
#include "table/translation_table.h"
#include "view/decode.h"

namespace tavro::search {

// Whether a match of the text begins in the text of the token at `at`: the
// bytes from there are decoded, first those read already and then more,
// twice as many each time, until the texts decoded tell.
class MatchCheck {
 public:
  MatchCheck(const table::TranslationTable& table,
             std::string_view text,
             const Reader& reader,
             int64_t length)
      : table_(table), text_(text), reader_(reader), length_(length) {}

  // `want` bytes are decoded first; `held` are the bytes from `at` on read
  // already (all of the data's last when `held_to_end`); `state` the table
  // the token is read in, where tables switch.
  bool operator()(int64_t at,
                  size_t want,
                  std::span<const uint8_t> held,
                  bool held_to_end,
                  const view::DecodeState* state = nullptr);

 private:
  const table::TranslationTable& table_;
  std::string_view text_;
  const Reader& reader_;
  int64_t length_;
  std::vector<uint8_t> window_;
  view::Tokens tokens_;
};

}  // namespace tavro::search
