#include "editor/find.h"

#include <optional>
#include <string_view>

#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/progress.h"
#include "search/scanner.h"
#include "search/text_search.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kNotFound = "NOT FOUND!";

}  // namespace

void SearchAndShow(State& s,
                   const std::string& text,
                   const search::TextRange& range,
                   const ProgressTiming& timing) {
  if (!s.working_copy.is_open()) {
    s.boxes.Message(kNotFound);
    return;
  }
  // Look for the text in what the text pane shows, up to the length L, read once.
  search::TextRange scan = range;
  scan.length = s.working_copy.LengthOnDisk();
  search::SearchResult result;
  {
    Progress progress(s, "Searching", " (Esc stops)", timing);
    result = search::FindShownText(s.table, text, search::ReaderOf(s.working_copy), scan,
                                   progress.callback());
  }
  switch (result.status) {
    case search::SearchResult::Status::kFound:
      editor::PlaceCursor(s, result.offset);
      return;
    case search::SearchResult::Status::kNotFound:
      s.boxes.Message(kNotFound);
      return;
    case search::SearchResult::Status::kCancelled:
      // The user stopped it and knows; a box would only cost another key.
      return;
  }
}

void EditFind(State& s) {
  const std::string text = s.boxes.Input("Search for...", kProductTitle);
  if (text.empty()) {
    return;
  }
  s.last_search = text;
  // Read as the pane reads it, from where the token that holds the page's
  // first byte begins.
  const view::TokenStarts::Found start = TokenStartAt(s, s.page_start());
  SearchAndShow(
      s, text,
      {.decode_from = start.start, .report_from = s.page_start(), .decode_state = start.state});
}

void FindNext(State& s) {
  if (!s.last_search) {
    EditFind(s);
    return;
  }
  const view::TokenStarts::Found start = TokenStartAt(s, s.cursor_offset());
  SearchAndShow(s, *s.last_search,
                {.decode_from = start.start,
                 .report_from = view::OffsetPlus(s.cursor_offset(), 1),
                 .decode_state = start.state});
}

}  // namespace tavro::editor
