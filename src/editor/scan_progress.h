#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/state.h"
#include "host/form.h"

namespace tavro::editor {

// When a scan starts to show its progress in the `Status` label (and to look
// for Esc), and how often after that.
struct ProgressTiming {
  std::chrono::milliseconds delay{200};
  std::chrono::milliseconds interval{50};
};

// The progress callback of a scan of the working copy (Find, Relative
// search). It runs between blocks, some 16,000 times per GiB, so until the
// scan has run for a while and then between updates it only reads the
// clock. The `Status` label gets its caption back when the scan ends,
// however it ends.
class ScanProgress {
 public:
  using Clock = std::chrono::steady_clock;

  ScanProgress(State& s, const ProgressTiming& timing);
  ~ScanProgress();
  ScanProgress(const ScanProgress&) = delete;
  ScanProgress& operator=(const ScanProgress&) = delete;

  // False when Esc asks the scan to stop.
  bool operator()(int64_t scanned, int64_t total);

 private:
  host::Form& form_;
  host::Label& status_;
  Clock::duration interval_;
  Clock::time_point next_;
  std::optional<std::string> saved_;
};

}  // namespace tavro::editor
