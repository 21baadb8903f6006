/*
 * Turns the steps of long work into a percentage in `Status` and passes Esc back as a false
 * result. The first caption replaced is kept and restored on destruction; work that ends before
 * the delay never touches it.
 */
#include "editor/progress.h"

#include <limits>
#include <utility>

namespace tavro::editor {

Progress::Progress(State& s,
                   std::string what,
                   std::string after,
                   const ProgressTiming& timing,
                   std::function<Clock::time_point()> now)
    : s_(s),
      what_(std::move(what)),
      after_(std::move(after)),
      timing_(timing),
      now_(std::move(now)),
      next_(now_() + timing.delay) {}

Progress::~Progress() {
  if (saved_) {
    s_.status = *saved_;
  }
}

bool Progress::operator()(int64_t done, int64_t total) {
  if (timing_.escape_at_every_step && s_.boxes.EscapePressed()) {
    return false;
  }
  const Clock::time_point now = now_();
  if (now < next_) {
    return true;
  }
  next_ = now + timing_.interval;
  // done * 100 would overflow for the largest files.
  constexpr int64_t kExact = std::numeric_limits<int64_t>::max() / 100;
  // With done 100 and total 400 this is 10000 / 400 = 25. Above kExact the total is divided first,
  // and an empty total counts as 100.
  const int64_t percent = total <= 0 || done >= total ? 100
                          : total <= kExact           ? done * 100 / total
                                                      : done / (total / 100);
  if (percent != shown_percent_) {
    shown_percent_ = percent;
    if (!saved_) {
      saved_ = s_.status;
    }
    s_.status = {what_ + " " + std::to_string(percent) + "%" + after_};
    s_.boxes.Refresh();
  }
  // With escape_at_every_step Esc was already looked for at the top; otherwise this is the only
  // check, made once per interval.
  return timing_.escape_at_every_step || !s_.boxes.EscapePressed();
}

}  // namespace tavro::editor
