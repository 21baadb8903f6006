#include "editor/scan_progress.h"

namespace tavro::editor {

ScanProgress::ScanProgress(State& s, const ProgressTiming& timing)
    : form_(s.form),
      status_(*s.ui.status_label),
      interval_(timing.interval),
      next_(Clock::now() + timing.delay) {}

ScanProgress::~ScanProgress() {
  if (saved_) {
    status_.SetCaptionUtf8(*saved_);
  }
}

bool ScanProgress::operator()(int64_t scanned, int64_t total) {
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

}  // namespace tavro::editor
