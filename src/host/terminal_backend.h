#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend.h"
#include "host/input_decoder.h"
#include "host/screen.h"
#include "host/terminal_codes.h"
#include "host/terminal_output.h"
#include "host/terminal_signals.h"

namespace tavro::host {

// What the fatal error report prints once the window is gone: the message,
// its control characters escaped, then "Press any key to return to system".
std::string FatalReportText(std::string_view message);

// The backend for a real terminal, described by its terminfo entry (from
// ncursesw). The screen model is drawn at the terminal's top-left, code page
// 437 shown as Unicode, by TerminalOutput, which sends only the cells that
// changed; keys and SGR mouse reports are read raw and decoded by
// InputDecoder.
//
// A terminal that cannot show every cell of `needed` (the part of the screen
// model in use) shows a notice instead of the screen; while it is up, input does nothing but its
// quit key (Ctrl+Q), which ends the program with exit code 0, as closing the window does.
//
// Only one can be active at a time: it installs handlers for every signal
// that ends or stops the program, so that the terminal is given back on
// every way out, and taken again after a stop.
class TerminalBackend : public Backend {
 public:
  // Takes over the terminal on standard input and output. Throws
  // RuntimeError when they are not a terminal that can show the window.
  explicit TerminalBackend(const Rect& needed = Rect{0, 0, Screen::kWidth, Screen::kHeight});
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Present(const Screen& screen) override;
  std::optional<Event> Poll(int timeout_ms) override;
  void Shutdown() override;
  void FatalReport(std::string_view message) override;
  int colours() const override { return colours_; }

 private:
  bool TooSmall() const;
  void Draw(const Screen& screen);
  void DrawNotice();
  void ReadSize();
  void Send(std::string_view bytes) const;
  void Resume();
  [[noreturn]] void QuitFromNotice();

  int64_t min_width_;
  int64_t min_height_;
  int64_t columns_ = 80;  // the terminal's size, as it last said
  int64_t lines_ = 24;
  bool active_ = false;
  InputDecoder decoder_;
  std::string input_;              // bytes read that end inside a character
  bool xterm_ = false;             // TERM names an xterm
  bool alternate_screen_ = false;  // the window is drawn on a screen of its own
  std::string enter_modes_;        // what turns our terminal modes on again

  Screen last_{0, 0};          // what the terminal shows; empty until the first frame
  bool redraw_all_ = true;     // the terminal's contents are unknown
  bool notice_shown_ = false;  // the "too small" notice is up

  std::optional<TerminalOutput> output_;
  int colours_ = 16;

  SignalHandlers handlers_;
};

// Opens the terminal backend (see TerminalBackend()).
std::unique_ptr<Backend> CreateTerminalBackend(const Rect& needed);

}  // namespace tavro::host
