#include "editor/find.h"

#include <functional>
#include <optional>
#include <string_view>

#include "editor/navigation.h"
#include "editor/page_view.h"
#include "search/scanner.h"
#include "search/text_search.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kNotFound = "NOT FOUND!";

// The scanner's progress callback. It runs between blocks, some 16,000 times
// per GiB, so until the scan has run for a while and then between updates it
// only reads the clock. The `Status` label gets its caption back when the
// scan ends, however it ends.
class ScanProgress {
 public:
  using Clock = std::chrono::steady_clock;

  ScanProgress(State& s, const ProgressTiming& timing)
      : form_(s.form),
        status_(*s.ui.status_label),
        interval_(timing.interval),
        next_(Clock::now() + timing.delay) {}
  ~ScanProgress() {
    if (saved_) {
      status_.SetCaptionUtf8(*saved_);
    }
  }
  ScanProgress(const ScanProgress&) = delete;
  ScanProgress& operator=(const ScanProgress&) = delete;

  // False when Esc asks the scan to stop.
  bool operator()(int64_t scanned, int64_t total) {
    const Clock::time_point now = Clock::now();
    if (now < next_) {
      return true;
    }
    next_ = now + interval_;
    if (!saved_) {
      saved_ = status_.caption_utf8();
    }
    const int64_t percent = total > 0 ? scanned * 100 / total : 0;
    status_.SetCaption("Searching " + std::to_string(percent) + "% (Esc stops)");
    form_.Refresh();
    return !form_.EscapePressed();
  }

 private:
  host::Form& form_;
  host::Label& status_;
  Clock::duration interval_;
  Clock::time_point next_;
  std::optional<std::string> saved_;
};

}  // namespace

void SearchAndShow(State& s,
                   const std::string& text,
                   const search::TextRange& range,
                   const ProgressTiming& timing) {
  if (!s.working_copy.is_open()) {
    s.form.MessageBox(kNotFound);
    return;
  }
  // Look for the text in what the text pane shows, up to the length L, read once.
  search::TextRange scan = range;
  scan.length = s.working_copy.Length();
  search::SearchResult result;
  {
    ScanProgress progress(s, timing);
    result = search::FindShownText(s.table, text, search::ReaderOf(s.working_copy), scan,
                                   std::ref(progress));
  }
  switch (result.status) {
    case search::SearchResult::Status::kFound:
      editor::PlaceCursor(s, result.offset);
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
  SearchAndShow(s, text, {.decode_from = s.page_start(), .report_from = s.page_start()});
}

void FindNext(State& s) {
  if (!s.last_search) {
    EditFind(s);
    return;
  }
  // Decoding goes on from the match's first byte, where the last scan's
  // tokens began, so the tokens are those the match was found in.
  SearchAndShow(
      s, *s.last_search,
      {.decode_from = s.cursor_offset(), .report_from = view::OffsetPlus(s.cursor_offset(), 1)});
}

}  // namespace tavro::editor
