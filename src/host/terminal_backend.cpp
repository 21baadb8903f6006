#include "host/terminal_backend.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/error.h"
#include "base/escape.h"
#include "base/signal_cleanup.h"

namespace tavro::host {
namespace {

// How long a lone Esc waits for the rest of a sequence before it counts as
// the Esc key.
constexpr int kEscDelayMs = 25;

// Button-motion tracking and SGR coordinates. curses' own mouse support stays
// off: its decoding misses drags under tmux, so the reports are read raw.
constexpr std::string_view kMouseOn = "\033[?1002h\033[?1006h";
constexpr std::string_view kMouseOff = "\033[?1006l\033[?1002l";

// PC colour order to ANSI order (the low three bits; bit 3 is brightness in
// both).
constexpr int kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Alt sent as an Esc prefix (xterm's metaSendsEscape): a stock xterm sends
// Alt+f as the character U+00E6 otherwise, which no Alt binding can tell from
// a typed letter.
constexpr std::string_view kAltEscapeOn = "\033[?1036h";
constexpr std::string_view kAltEscapeOff = "\033[?1036l";

// The quit key that the small-terminal notice names.
constexpr int kNoticeQuitKey = 17;  // Ctrl+Q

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

void LeaveTerminalModes() {
  ssize_t ignored = ::write(g_restore.out_fd, g_restore.leave, g_restore.leave_length);
  (void)ignored;
  if (g_restore.have_shell_modes) {
    ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.shell_modes);
  }
}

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

// Every signal whose default action ends the process, real-time ones included.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,  SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGVTALRM};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
  signals.push_back(SIGEMT);
#endif
#ifdef SIGLOST
  signals.push_back(SIGLOST);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    signals.push_back(sig);
  }
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  return signals;
}

bool IsXterm() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term).starts_with("xterm");
}

bool HasCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // (char*)-1 tells a name that is not a string capability.
  return value != nullptr && reinterpret_cast<intptr_t>(value) != -1;
}

void AppendCapability(std::string& out, const char* name) {
  if (HasCapability(name)) {
    out += tigetstr(const_cast<char*>(name));
  }
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<std::string> MissingCapability(const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    const char* name = term != nullptr ? term : std::getenv("TERM");
    if (name == nullptr || *name == '\0') {
      throw base::RuntimeError(base::ErrorCode::kDeviceIoError, "TERM is not set");
    }
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             std::string("Unknown terminal type '") + name + "' (check TERM)");
  }
  std::optional<std::string> missing;
  const bool colours = (HasCapability("setaf") && HasCapability("setab")) ||
                       (HasCapability("setf") && HasCapability("setb"));
  if (tigetflag(const_cast<char*>("hc")) > 0 || !HasCapability("cup")) {
    missing = "cursor addressing";
  } else if (!colours && !HasCapability("rev")) {
    missing = "colours or reverse video";
  }
  del_curterm(cur_term);
  return missing;
}

TerminalBackend::TerminalBackend(const Rect& needed)
    : min_width_(needed.left + needed.width), min_height_(needed.top + needed.height) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             "Standard input and output must be a terminal");
  }
  if (std::optional<std::string> missing = MissingCapability(nullptr)) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             "This terminal (TERM=" + std::string(std::getenv("TERM")) +
                                 ") cannot show the window: it has no " + *missing);
  }
  // The glyphs of code page 437 need a Unicode terminal; almost every one is,
  // even where the locale was left at "C".
  std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  if (!LocaleIsUtf8()) {
    std::setlocale(LC_CTYPE, "en_US.UTF-8");  // for C libraries without C.UTF-8
  }

  g_restore.have_shell_modes = ::tcgetattr(STDIN_FILENO, &g_restore.shell_modes) == 0;
  signals_ = EndingSignals();
  signals_.push_back(SIGTSTP);
  signals_.push_back(SIGCONT);
  old_actions_.resize(signals_.size());
  for (size_t i = 0; i < signals_.size(); ++i) {
    sigaction(signals_[i], nullptr, &old_actions_[i]);
  }

  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             "Cannot drive this terminal (check TERM)");
  }
  set_term(term_);
  active_ = true;
  raw();  // Ctrl+C, Ctrl+S, Ctrl+Z are keys like the others
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // escape sequences come to the decoder
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  curs_set(0);
  set_escdelay(kEscDelayMs);
  if (has_colors()) {
    start_color();
    colours_ = COLORS >= 16 ? 16 : 8;
  }
  g_restore.have_program_modes = ::tcgetattr(STDIN_FILENO, &g_restore.program_modes) == 0;

  xterm_ = IsXterm();
  alternate_screen_ = HasCapability("rmcup");
  const bool xterm = xterm_;
  std::string leave = "\030";  // CAN: ends any sequence cut short by the signal
  leave += kMouseOff;
  if (xterm) {
    leave += kAltEscapeOff;
  }
  AppendCapability(leave, "sgr0");
  AppendCapability(leave, "cnorm");
  // Without an alternate screen the window would stay behind.
  AppendCapability(leave, alternate_screen_ ? "rmcup" : "clear");
  leave.resize(std::min(leave.size(), sizeof g_restore.leave));
  std::memcpy(g_restore.leave, leave.data(), leave.size());
  g_restore.leave_length = leave.size();

  AppendCapability(enter_modes_, "smcup");
  AppendCapability(enter_modes_, "civis");
  enter_modes_ += kMouseOn;
  if (xterm) {
    enter_modes_ += kAltEscapeOn;
  }

  refresh();
  WriteAll(STDOUT_FILENO, kMouseOn);
  if (xterm) {
    WriteAll(STDOUT_FILENO, kAltEscapeOn);
  }
  InstallSignalHandlers();
}

TerminalBackend::~TerminalBackend() {
  Shutdown();
  if (term_ != nullptr) {
    delscreen(term_);
  }
}

void TerminalBackend::InstallSignalHandlers() {
  for (size_t i = 0; i < signals_.size(); ++i) {
    const int sig = signals_[i];
    // A signal ignored by whoever started us stays ignored (nohup, a shell
    // without job control).
    if (old_actions_[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    if (sig == SIGTSTP) {
      action.sa_handler = OnStopSignal;
    } else if (sig == SIGCONT) {
      action.sa_handler = OnContinueSignal;  // no SA_RESTART: it wakes Poll
    } else {
      action.sa_handler = OnEndSignal;
      action.sa_flags = SA_RESETHAND;
    }
    sigaction(sig, &action, nullptr);
  }
  g_continued = 0;
  g_restore_armed = 1;
}

void TerminalBackend::RestoreSignalHandlers() {
  g_restore_armed = 0;
  for (size_t i = 0; i < signals_.size(); ++i) {
    sigaction(signals_[i], &old_actions_[i], nullptr);
  }
}

bool TerminalBackend::TooSmall() const {
  return COLS < min_width_ || LINES < min_height_;
}

int TerminalBackend::PairFor(int fore, int back) {
  short& pair = pairs_[static_cast<size_t>(fore * 16 + back)];
  if (pair == 0 && next_pair_ < COLOR_PAIRS && next_pair_ <= 256) {
    init_pair(static_cast<short>(next_pair_), static_cast<short>(fore), static_cast<short>(back));
    pair = static_cast<short>(next_pair_++);
  }
  return pair;
}

void TerminalBackend::PutCell(int64_t x, int64_t y, const Cell& cell) {
  const int fore = cell.attr & 15;
  const int back = cell.attr >> 4;
  attr_t attrs = A_NORMAL;
  int pair = 0;
  if (colours_ == 16) {
    pair = PairFor(kAnsi[fore & 7] + (fore & 8), kAnsi[back & 7] + (back & 8));
  } else if (colours_ == 8) {
    // Bright foregrounds by bold; bright backgrounds cannot be had.
    pair = PairFor(kAnsi[fore & 7], kAnsi[back & 7]);
    attrs |= fore & 8 ? A_BOLD : A_NORMAL;
  } else {
    attrs |= (back != kBlack ? A_REVERSE : A_NORMAL) | (fore & 8 ? A_BOLD : A_NORMAL);
  }
  // A character whose width the C library sees otherwise than the screen
  // model would move everything after it on the terminal's row: it is sent
  // as marks of the model's width instead.
  wchar_t ch = static_cast<wchar_t>(cell.ch);
  if (::wcwidth(ch) != cell.width) {
    ch = cell.width == 2 ? L'\uFF1F' : L'?';  // ？ or ?
  }
  const wchar_t text[2] = {ch, L'\0'};
  cchar_t glyph;
  setcchar(&glyph, text, attrs, static_cast<short>(pair), nullptr);
  // The bottom-right cell reports an error (the cursor cannot move past it)
  // but is drawn. A wide character fills its right cell too.
  mvadd_wch(static_cast<int>(y), static_cast<int>(x), &glyph);
}

void TerminalBackend::DrawNotice() {
  erase();
  const std::string notice[] = {
      "Tavro needs a terminal of at least " + std::to_string(min_width_) + " x " +
          std::to_string(min_height_) + ".",
      "Please enlarge this one,",
      "or press Ctrl+Q to quit.",
      "(now " + std::to_string(COLS) + " x " + std::to_string(LINES) + ")",
  };
  int row = std::max(0, (LINES - 4) / 2);
  for (const std::string& text : notice) {
    int col = std::max(0, (COLS - static_cast<int>(text.size())) / 2);
    mvaddnstr(row++, col, text.c_str(), std::max(0, COLS - col));
  }
  refresh();
}

void TerminalBackend::Draw(const Screen& screen) {
  if (TooSmall()) {
    DrawNotice();
    notice_shown_ = true;
    redraw_all_ = true;
    return;
  }
  if (notice_shown_) {
    erase();
    notice_shown_ = false;
    redraw_all_ = true;
  }
  const bool all =
      redraw_all_ || last_.width() != screen.width() || last_.height() != screen.height();
  // Rows and columns past the terminal's edge hold nothing of the window.
  const int64_t height = std::min<int64_t>(screen.height(), LINES);
  const int64_t width = std::min<int64_t>(screen.width(), COLS);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const Cell& cell = screen.At(x, y);
      // The right half of a wide character is drawn with its left half, which
      // is sent again whenever either changed; one that the terminal's edge
      // would cut is a blank.
      if (cell.width == 0) {
        continue;
      }
      const bool changed = all || cell != last_.At(x, y) ||
                           (cell.width == 2 && screen.At(x + 1, y) != last_.At(x + 1, y));
      if (changed) {
        PutCell(x, y, cell.width == 2 && x + 1 >= width ? Cell{U' ', cell.attr, 1} : cell);
      }
    }
  }
  redraw_all_ = false;
  refresh();
}

void TerminalBackend::Present(const Screen& screen) {
  if (!active_) {
    return;
  }
  Draw(screen);
  last_ = screen;
  have_last_ = true;
}

void TerminalBackend::Resume() {
  if (g_restore.have_program_modes) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.program_modes);
  }
  WriteAll(STDOUT_FILENO, enter_modes_);
  // A resize while the shell had the terminal sent SIGWINCH to the shell's
  // process group, not ours; resizeterm queues the KEY_RESIZE that was missed.
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
  }
  clearok(curscr, TRUE);
  redraw_all_ = true;
  if (have_last_) {
    Draw(last_);
  }
}

void TerminalBackend::QuitFromNotice() {
  Shutdown();
  std::exit(0);
}

std::optional<Event> TerminalBackend::Poll(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  while (active_) {
    if (g_continued) {
      g_continued = 0;
      Resume();
    }
    if (std::optional<Event> event = decoder_.Next()) {
      if (!TooSmall()) {
        return event;
      }
      // Behind the notice the window is not seen, so nothing may act on it.
      if (event->IsKey(kNoticeQuitKey)) {
        QuitFromNotice();
      }
      continue;
    }
    int wait = -1;
    if (decoder_.Waiting()) {
      wait = kEscDelayMs;
    } else if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
    wtimeout(stdscr, wait);
    wint_t ch = 0;
    int got = wget_wch(stdscr, &ch);
    if (got == ERR) {
      if (decoder_.Waiting()) {
        decoder_.Timeout();
      } else if (timeout_ms >= 0 && Clock::now() >= deadline) {
        return std::nullopt;
      }
      continue;  // a signal woke us early
    }
    if (got == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        // curses has taken the new size; what was shown may be garbled.
        clearok(curscr, TRUE);
        redraw_all_ = true;
        if (have_last_) {
          Draw(last_);
        }
        return Event::Resize(COLS, LINES);
      }
      if (ch != KEY_MOUSE) {
        const char* name = keyname(static_cast<int>(ch));
        decoder_.FeedKey(static_cast<int>(ch), name != nullptr ? name : "");
      }
      continue;
    }
    decoder_.FeedChar(static_cast<char32_t>(ch));
  }
  return std::nullopt;
}

void TerminalBackend::Shutdown() {
  if (!active_) {
    return;
  }
  active_ = false;
  RestoreSignalHandlers();
  WriteAll(STDOUT_FILENO, kMouseOff);
  if (xterm_) {
    WriteAll(STDOUT_FILENO, kAltEscapeOff);
  }
  curs_set(1);
  endwin();
  // Without an alternate screen the window would stay behind.
  if (!alternate_screen_) {
    std::string clear;
    AppendCapability(clear, "clear");
    WriteAll(STDOUT_FILENO, clear);
  }
}

std::string FatalReportText(std::string_view message) {
  // The message may name a file: its control characters are shown as
  // escapes, never sent to the terminal; only its line breaks stay.
  std::string text;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(message.find_first_of("\r\n", start), message.size());
    text += base::EscapeControls(message.substr(start, end - start));
    text += '\n';
    if (end == message.size()) {
      break;
    }
    start = end + 1;
  }
  return text + "Press any key to return to system\n";
}

void TerminalBackend::FatalReport(std::string_view message) {
  Shutdown();
  const std::string text = FatalReportText(message);
  WriteAll(STDOUT_FILENO, text);

  termios modes{};
  const bool have_modes = ::tcgetattr(STDIN_FILENO, &modes) == 0;
  if (have_modes) {
    termios raw_modes = modes;
    raw_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw_modes.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  }
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  // A key that sends a sequence (an arrow, F1) must not leave the rest of it
  // for the shell.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (::poll(&input, 1, 50) > 0 && ::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  if (have_modes) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
}

std::unique_ptr<Backend> CreateTerminalBackend(const Rect& needed) {
  return std::make_unique<TerminalBackend>(needed);
}

}  // namespace tavro::host
