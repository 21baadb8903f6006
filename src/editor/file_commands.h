#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "editor/state.h"
#include "files/copy.h"
#include "host/form.h"

namespace tavro::editor {

// Opens the working copy and sets the scroll range from its length. False,
// after telling the user why, when it is empty ("File not found") or cannot
// be opened; the caller then draws nothing.
bool OpenWorkingCopy(State& s);

// Copies the user's file `name`, exactly as typed, onto the closed working
// copy and makes it the file that `Filename` shows. False, after telling the
// user the reason and the name, when the copy failed; the working copy and
// `Filename` are then as they were. Used by Open and by start-up with a FILE.
// `name` is the text typed (code page 437); the file system's name for it is
// `path`, or, when that is not given, the name spelt in UTF-8.
bool CopyFileIn(State& s,
                const std::string& name,
                const std::optional<std::string>& path = std::nullopt);

// The File menu.
void FileOpen(State& s);
void FileSave(State& s);
void FileSaveAs(State& s);
void FileClose(State& s);

// Shows how far a copy has got in the `Status` label once it has run for a
// fifth of a second, so that a short copy does not flicker the label, and
// gives the label its caption back when it goes.
class CopyProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietTime{200};

  explicit CopyProgress(State& s, std::function<Clock::time_point()> now = &Clock::now);
  ~CopyProgress();
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // The callback to hand the copy; valid while this object lives.
  files::Progress callback();

 private:
  void Report(int64_t done, int64_t total);

  host::Form& form_;
  host::Label& status_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  std::string caption_;
  int64_t shown_percent_ = -1;  // -1 while nothing is shown
};

}  // namespace tavro::editor
