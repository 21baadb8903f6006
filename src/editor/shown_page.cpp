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
  // A token at the page's end may take bytes after it; the text pane's walk
  // reads two past the page.
  const table::LineTable* lines = table.lines();
  const size_t lookahead =
      std::max<size_t>(2, lines != nullptr ? lines->max_token_length() - 1 : 0);
  page.bytes.resize(static_cast<size_t>(view::kPageBytes) + lookahead);
  page.bytes.resize(copy.ReadSome(key.first, page.bytes));
  if (lines != nullptr) {
    const int64_t held = std::min<int64_t>(view::kPageBytes, std::ssize(page.bytes));
    view::LayOutTextPage(table, page.bytes, key.first, held, page.text);
  }
  return page;
}

void PageCache::Forget() {
  for (ShownPage& page : slots_) {
    page.key = PageKey{};
  }
}

}  // namespace tavro
