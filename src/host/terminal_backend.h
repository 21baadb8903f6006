#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/backend.h"
#include "host/input_decoder.h"
#include "host/screen.h"

// From curses.h, kept out of this header.
struct screen;

namespace tavro::host {

// The backend for a real terminal, through ncursesw. The screen model is
// drawn at the terminal's top-left, code page 437 shown as Unicode; keys and
// SGR mouse reports are read raw and decoded by InputDecoder.
//
// Only one can be active at a time: it installs handlers for the signals that
// end the program, so that the terminal is given back on every way out.
class TerminalBackend : public Backend {
 public:
  // Takes over the terminal on standard input and output. Throws
  // RuntimeError when they are not a terminal that curses can drive.
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Present(const Screen& screen) override;
  std::optional<Event> Poll(int timeout_ms) override;
  void Shutdown() override;
  void FatalReport(std::string_view message) override;

  // The terminal's size in cells, as last reported.
  int64_t terminal_width() const;
  int64_t terminal_height() const;

 private:
  void Draw(const Screen& screen);
  void DrawNotice();
  void PutCell(int64_t x, int64_t y, const Cell& cell);
  int PairFor(int fore, int back);
  void InstallSignalHandlers();
  void RestoreSignalHandlers();

  struct screen* term_ = nullptr;
  bool active_ = false;
  InputDecoder decoder_;

  Screen last_;                // what the terminal shows
  bool have_last_ = false;     // last_ was presented at least once
  bool redraw_all_ = true;     // the terminal's contents are unknown
  bool notice_shown_ = false;  // the "too small" notice is up

  int colours_ = 0;                 // 0 (none), 8 or 16
  std::array<short, 256> pairs_{};  // colour pair of (fore * 16 + back); 0: none yet
  int next_pair_ = 1;

  static constexpr std::array<int, 7> kSignals = {SIGINT,  SIGTERM, SIGHUP, SIGSEGV,
                                                  SIGABRT, SIGBUS,  SIGFPE};
  std::array<struct sigaction, kSignals.size()> old_actions_{};
};

// Opens the terminal backend (see TerminalBackend()).
std::unique_ptr<Backend> CreateTerminalBackend();

}  // namespace tavro::host
