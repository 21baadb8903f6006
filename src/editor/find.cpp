#include "editor/find.h"

#include <functional>
#include <optional>
#include <string_view>

#include "editor/navigation.h"
#include "editor/page_view.h"
#include "host/unicode.h"
#include "search/pattern.h"
#include "search/scanner.h"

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
