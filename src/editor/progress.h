#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/progress.h"
#include "editor/state.h"

namespace tavro::editor {

// When long work starts to show its progress in `Status` (so that short work
// does not flicker the label), how often it updates it after that, and
// whether Esc is looked for at every step rather than only at the updates.
struct ProgressTiming {
  std::chrono::milliseconds delay{200};
  std::chrono::milliseconds interval{50};
  bool escape_at_every_step = false;
};

// The progress of long work (a copy, a search) shown in `Status` as
// "<what> N%<after>" and presented at once, and Esc to stop it. Until the
// work has run for the delay, and between updates, a step only reads the
// clock. `Status` gets its caption back when this goes, however the work
// ended.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(State& s,
           std::string what,
           std::string after,
           const ProgressTiming& timing,
           std::function<Clock::time_point()> now = &Clock::now);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A step: false when Esc asks the work to stop.
  bool operator()(int64_t done, int64_t total);
  // The callback to hand the work; valid while this object lives.
  base::Progress callback() {
    return [this](int64_t done, int64_t total) { return (*this)(done, total); };
  }

 private:
  State& s_;
  std::string what_;
  std::string after_;
  ProgressTiming timing_;
  std::function<Clock::time_point()> now_;
  Clock::time_point next_;
  std::optional<Caption> saved_;
  int64_t shown_percent_ = -1;
};

// The timing of a copy: Esc looked for at every step, the percent shown as
// soon as it changes.
inline constexpr ProgressTiming kCopyTiming{std::chrono::milliseconds(200),
                                            std::chrono::milliseconds(0), true};

}  // namespace tavro::editor
