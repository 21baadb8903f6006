#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "files/working_copy.h"
#include "table/translation_table.h"
#include "view/text_rows.h"
#include "view/token_starts.h"

namespace tavro {

// What a page's contents depend on: where it starts, the working copy as it
// stands (which file, and how many changes it has had) and the table.
struct PageKey {
  int64_t first = -1;
  uint64_t copy_serial = 0;
  uint64_t table_version = 0;

  bool operator==(const PageKey&) const = default;
};

// A page of the working copy as the panes and the cursor read it: its bytes
// and those after it that a token at its end can take, and for a
// line-format table its tokens laid out in rows, read as a decode of the
// whole copy from its first byte reads them.
struct ShownPage {
  PageKey key;
  // Where the page's first token begins: the page's first byte, or before
  // it when a token begun on the page before holds that byte.
  int64_t start = 0;
  // False when no place within the budget before the page settles where its
  // tokens begin (see view::TokenStarts): the page is read from there.
  bool exact = true;
  view::DecodeState state;    // where that token is read, in a file of several tables
  std::vector<uint8_t> held;  // from `start` on, as far as the copy holds them
  view::TextPage text;        // line format only

  // The bytes from the page's first byte on.
  std::span<const uint8_t> bytes() const {
    const auto lead = static_cast<size_t>(key.first - start);
    return std::span(held).subspan(std::min(lead, held.size()));
  }
  // The byte at `index` from the page's first byte; 0 past the end.
  uint8_t At(int64_t index) const {
    const std::span<const uint8_t> page = bytes();
    return index >= 0 && index < std::ssize(page) ? page[static_cast<size_t>(index)] : 0;
  }
};

// The pages last read: the one shown, and the one the panes still show
// while keys typed in the hex pane have changed the working copy under it.
// Each is read with one positioned read (and, with a line-format table, what
// it takes to find where its first token begins) and decoded once.
class PageCache {
 public:
  // How far before a page the search for where its tokens begin may look:
  // a millisecond or two at most, whatever the table. A multiple of the page
  // size, so that a guess made past it is read from a page's start, as right
  // as can be for a table whose keys are all of one length up to 8 bytes.
  static constexpr int64_t kStartBudget = 1024 * view::kPageBytes;

  const ShownPage& Get(const PageKey& key,
                       const files::WorkingCopy& copy,
                       const table::TranslationTable& table);
  // Where the token that holds the byte at `offset` begins, as a decode of
  // the whole copy from its first byte reads it (at most kStartBudget back).
  view::TokenStarts::Found TokenStart(int64_t offset,
                                      const files::WorkingCopy& copy,
                                      const table::TranslationTable& table);
  // The next Get reads the page again, whatever its key.
  void Forget();
  // How many pages have been read and decoded, for tests.
  int64_t loads() const { return loads_; }

 private:
  std::array<ShownPage, 2> slots_;
  size_t last_ = 0;
  int64_t loads_ = 0;
  view::TokenStarts starts_;
  uint64_t starts_serial_ = 0;  // the copy's serial the known starts hold for
  uint64_t starts_table_ = 0;   // and the table's version
};

}  // namespace tavro
