#include "host/terminal_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/signal_cleanup.h"

namespace tavro::host {

namespace {

// What a signal handler needs to give the terminal back. It can run only
// async-signal-safe calls, so the bytes that undo our terminal modes are put
// together beforehand, and the terminal modes the program started with are
// kept here. One terminal per process, hence file scope.
struct SignalRestore {
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  termios shell_modes{};
  bool have_shell_modes = false;
  termios program_modes{};
  bool have_program_modes = false;
  char leave[512] = {};
  size_t leave_length = 0;
};
SignalRestore g_restore;
volatile sig_atomic_t g_restore_armed = 0;
// Set on SIGCONT: the terminal modes are to be entered again and the screen
// redrawn, which the next Poll does outside the handler.
volatile sig_atomic_t g_continued = 0;
// Set on SIGWINCH: the terminal's size is to be read again.
volatile sig_atomic_t g_resized = 0;

}  // namespace

void LeaveTerminalModes() {
  ssize_t ignored = ::write(g_restore.out_fd, g_restore.leave, g_restore.leave_length);
  (void)ignored;
  if (g_restore.have_shell_modes) {
    ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.shell_modes);
  }
}

namespace {

// Installed with SA_RESETHAND for every signal whose default action ends the
// process: the re-raised signal is blocked until the handler returns, then
// takes its default action, so the parent learns the true cause (and a core
// dump is written where one would have been).
void OnEndSignal(int sig) {
  base::RemoveRegisteredFile();
  if (g_restore_armed) {
    g_restore_armed = 0;
    LeaveTerminalModes();
  }
  ::raise(sig);
}

// SIGTSTP: leave the terminal as the shell expects it, stop, and carry on
// here once continued.
void OnStopSignal(int sig) {
  const int saved_errno = errno;
  if (g_restore_armed) {
    LeaveTerminalModes();
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(sig, &stop, &ours);
  ::raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &only, &before);  // the stop happens here
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(sig, &ours, nullptr);
  errno = saved_errno;
}

// Any continue, after SIGTSTP or an uncatchable SIGSTOP: the shell has had
// the terminal meanwhile.
void OnContinueSignal(int /*sig*/) {
  g_continued = 1;
}

void OnResizeSignal(int /*sig*/) {
  g_resized = 1;
}

}  // namespace

std::optional<termios> KeepShellModes() {
  g_restore.have_shell_modes = ::tcgetattr(STDIN_FILENO, &g_restore.shell_modes) == 0;
  if (!g_restore.have_shell_modes) {
    return std::nullopt;
  }
  return g_restore.shell_modes;
}

void KeepProgramModes() {
  g_restore.have_program_modes = ::tcgetattr(STDIN_FILENO, &g_restore.program_modes) == 0;
}

void TakeProgramModes() {
  if (g_restore.have_program_modes) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.program_modes);
  }
}

void SetLeaveBytes(std::string_view bytes) {
  g_restore.leave_length = std::min(bytes.size(), sizeof g_restore.leave);
  std::memcpy(g_restore.leave, bytes.data(), g_restore.leave_length);
}

bool TakeContinued() {
  if (g_continued == 0) {
    return false;
  }
  g_continued = 0;
  return true;
}

bool TakeResized() {
  if (g_resized == 0) {
    return false;
  }
  g_resized = 0;
  return true;
}

void SignalHandlers::Install() {
  signals_ = base::EndingSignals();
  signals_.push_back(SIGTSTP);
  signals_.push_back(SIGCONT);
  signals_.push_back(SIGWINCH);
  old_actions_.resize(signals_.size());
  // Each handler goes in as the former action is read, in one call; a signal
  // ignored by whoever started us (nohup, a shell without job control) gets
  // its action back, with every signal held until then, so that none comes
  // to the handler meanwhile.
  sigset_t all;
  sigset_t held;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &held);
  for (size_t i = 0; i < signals_.size(); ++i) {
    const int sig = signals_[i];
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    if (sig == SIGTSTP) {
      action.sa_handler = OnStopSignal;
    } else if (sig == SIGCONT) {
      action.sa_handler = OnContinueSignal;  // no SA_RESTART: it wakes Poll
    } else if (sig == SIGWINCH) {
      action.sa_handler = OnResizeSignal;
    } else {
      action.sa_handler = OnEndSignal;
      action.sa_flags = SA_RESETHAND;
    }
    sigaction(sig, &action, &old_actions_[i]);
    if (old_actions_[i].sa_handler == SIG_IGN) {
      sigaction(sig, &old_actions_[i], nullptr);
    }
  }
  sigprocmask(SIG_SETMASK, &held, nullptr);
  g_continued = 0;
  g_resized = 0;
  g_restore_armed = 1;
}

void SignalHandlers::Restore() {
  g_restore_armed = 0;
  for (size_t i = 0; i < signals_.size(); ++i) {
    sigaction(signals_[i], &old_actions_[i], nullptr);
  }
}

}  // namespace tavro::host
