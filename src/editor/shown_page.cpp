#include "editor/shown_page.h"

#include <algorithm>

#include "view/page_layout.h"

namespace tavro {

const ShownPage& PageCache::Get(const PageKey& key,
                                const files::WorkingCopy& copy,
                                const table::TranslationTable& table) {
  for (size_t k = 0; k < slots_.size(); ++k) {
    if (slots_[k].key == key) {
      last_ = k;
      return slots_[k];
    }
  }
  // The other slot than the one used last, which may be the page drawn.
  last_ = 1 - last_;
  ShownPage& page = slots_[last_];
  page.key = key;
  ++loads_;
  const table::LineTable* lines = table.lines();
  const view::TokenStarts::Found start = TokenStart(key.first, copy, table);
  page.start = start.start;
  page.exact = start.exact;
  page.state = start.state;
  // A token at the page's end may take bytes after it; the text pane's walk
  // reads two past the page.
  const size_t lookahead =
      std::max<size_t>(2, lines != nullptr ? lines->max_token_length() - 1 : 0);
  const auto lead = static_cast<size_t>(key.first - page.start);
  page.held.resize(lead + static_cast<size_t>(view::kPageBytes) + lookahead);
  page.held.resize(copy.ReadSome(page.start, page.held));
  if (lines != nullptr) {
    const int64_t held = std::min<int64_t>(view::kPageBytes, std::ssize(page.bytes()));
    view::LayOutTextPage(table, page.held, page.start, page.state, key.first, held, page.text);
  }
  return page;
}

view::TokenStarts::Found PageCache::TokenStart(int64_t offset,
                                               const files::WorkingCopy& copy,
                                               const table::TranslationTable& table) {
  const int64_t length = copy.Length();
  if (offset >= length) {
    return {.start = offset, .exact = true, .state = {}};
  }
  if (table.version() != starts_table_) {
    starts_.Forget();
    starts_table_ = table.version();
  } else if (copy.serial() != starts_serial_) {
    starts_.ForgetFrom(copy.ChangedFrom(starts_serial_), table);
  }
  starts_serial_ = copy.serial();
  const base::ReadData read = [&copy](int64_t at, std::span<uint8_t> out) {
    return copy.ReadSome(at, out);
  };
  return starts_.TokenHolding(table, read, length, offset, kStartBudget);
}

void PageCache::Forget() {
  for (ShownPage& page : slots_) {
    page.key = PageKey{};
  }
}

}  // namespace tavro
