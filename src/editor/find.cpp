#include "editor/find.h"

#include <functional>
#include <optional>
#include <string_view>

#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/scan_progress.h"
#include "host/unicode.h"
#include "search/pattern.h"
#include "search/scanner.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kNotFound = "NOT FOUND!";

}  // namespace

void SearchAndShow(State& s, const std::string& text, int64_t start, const ProgressTiming& timing) {
  // Build the byte pattern; a text the table cannot spell is in no file. The
  // table's entries are code page 437, so is a text that it can spell.
  const std::optional<std::string> cp437 = host::Cp437FromUtf8Exactly(text);
  const std::optional<search::Pattern> pattern =
      cp437 ? search::EncodeSearchText(*cp437, s.table) : std::nullopt;
  if (!pattern || !s.working_copy.is_open()) {
    s.form.MessageBox(kNotFound);
    return;
  }
  // Scan from `start` to the length L, read once.
  const int64_t length = s.working_copy.Length();
  search::SearchResult result;
  {
    ScanProgress progress(s, timing);
    result =
        search::Find(*pattern, search::ReaderOf(s.working_copy), start, length, std::ref(progress));
  }
  switch (result.status) {
    case search::SearchResult::Status::kFound:
      editor::ShowOffset(s, result.offset);
      return;
    case search::SearchResult::Status::kNotFound:
      s.form.MessageBox(kNotFound);
      return;
    case search::SearchResult::Status::kCancelled:
      // The user stopped it and knows; a box would only cost another key.
      return;
  }
}

void EditFind(State& s) {
  const std::string text = s.form.InputBox("Search for...", kProductTitle);
  if (text.empty()) {
    return;
  }
  s.last_search = text;
  SearchAndShow(s, text, s.page_start());
}

void FindNext(State& s) {
  if (!s.last_search) {
    EditFind(s);
    return;
  }
  SearchAndShow(s, *s.last_search, view::OffsetPlus(s.cursor_offset(), 1));
}

}  // namespace tavro::editor
