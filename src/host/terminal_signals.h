#pragma once

#include <signal.h>
#include <termios.h>

#include <optional>
#include <string_view>
#include <vector>

// The terminal given back on every way out: the modes the shell had it in
// and the bytes that undo the program's own, kept where a signal handler can
// reach them, and the handlers of the signals that end, stop, continue or
// resize. One terminal per process.
namespace tavro::host {

// Keeps the modes the terminal on standard input is in, to give back; none
// where it has none.
std::optional<termios> KeepShellModes();

// Keeps the modes the program set, to take again after a stop.
void KeepProgramModes();
void TakeProgramModes();

// The bytes that undo the program's terminal modes (as many as are kept).
void SetLeaveBytes(std::string_view bytes);

// Sends those bytes and gives the shell's modes back. Async-signal-safe.
void LeaveTerminalModes();

// Whether a SIGCONT or a SIGWINCH came since last asked.
bool TakeContinued();
bool TakeResized();

// The handlers: for every signal that ends the program, the terminal is
// given back and the signal takes its default action; on SIGTSTP the
// terminal is given back for the stop.
class SignalHandlers {
 public:
  void Install();
  // The actions from before Install.
  void Restore();

 private:
  std::vector<int> signals_;
  std::vector<struct sigaction> old_actions_;
};

}  // namespace tavro::host
