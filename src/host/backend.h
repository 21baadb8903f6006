#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "host/event.h"
#include "host/screen.h"

namespace tavro::host {

// Thrown by a backend whose input is a script (the tests' headless one) when
// a loop waits for input the script never queued. The form passes it on
// untouched: the script ran out, not the program.
class InputExhausted : public std::logic_error {
 public:
  InputExhausted() : std::logic_error("headless backend: no input queued") {}
};

// The platform layer beneath the form run time: it presents the screen model
// and reports input. The ncursesw backend talks to a real terminal; the
// headless one serves the tests.
class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the screen model. Only what changed since the last call needs to
  // reach the device.
  virtual void Present(const Screen& screen) = 0;

  // The next input event, waiting up to timeout_ms milliseconds (-1: as long
  // as it takes). std::nullopt when the time ran out.
  virtual std::optional<Event> Poll(int timeout_ms) = 0;

  // Milliseconds on a clock that never goes back, for the timed repeat of a
  // held mouse button.
  virtual int64_t NowMs() const {
    using std::chrono::steady_clock;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               steady_clock::now().time_since_epoch())
        .count();
  }

  // Gives the device back (the terminal restored). Safe to call twice.
  virtual void Shutdown() = 0;

  // The fatal error report: the window is gone, the message and "Press any
  // key to return to system" are shown, and a key is awaited.
  virtual void FatalReport(std::string_view message) = 0;

  // How many colours the device shows: 256 (the 16 and Cell's fore256 and
  // back256), 16, 8 (no bright backgrounds) or 0 (none: only reverse video
  // and bold).
  virtual int colours() const { return 16; }
};

}  // namespace tavro::host
