#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "files/working_copy.h"
#include "table/translation_table.h"
#include "view/text_rows.h"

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
// line-format table its tokens laid out in rows.
struct ShownPage {
  PageKey key;
  std::vector<uint8_t> bytes;  // from the page's first byte on, as far as the copy holds them
  view::TextPage text;         // line format only

  // The byte at `index` from the page's first byte; 0 past the end.
  uint8_t At(int64_t index) const {
    return index >= 0 && index < std::ssize(bytes) ? bytes[static_cast<size_t>(index)] : 0;
  }
};

// The pages last read: the one shown, and the one the panes still show
// while keys typed in the hex pane have changed the working copy under it.
// Each is read with one positioned read and decoded once.
class PageCache {
 public:
  const ShownPage& Get(const PageKey& key,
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
};

}  // namespace tavro
