#include "host/terminal_backend.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <string>

#include "host/cp437.h"
#include "host/error.h"
#include "host/signal_cleanup.h"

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

// What a signal handler needs to give the terminal back. It can run only
// async-signal-safe calls, so the bytes that undo our terminal modes are put
// together beforehand, and the terminal modes the program started with are
// kept here. One terminal per process, hence file scope.
struct SignalRestore {
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  termios modes{};
  bool have_modes = false;
  char bytes[512] = {};
  size_t length = 0;
};
SignalRestore g_restore;
volatile sig_atomic_t g_restore_armed = 0;

void RestoreFromSignal() {
  if (!g_restore_armed) {
    return;
  }
  g_restore_armed = 0;
  ssize_t ignored = ::write(g_restore.out_fd, g_restore.bytes, g_restore.length);
  (void)ignored;
  if (g_restore.have_modes) {
    ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.modes);
  }
}

void OnEndSignal(int sig) {
  RemoveRegisteredFile();
  RestoreFromSignal();
  ::_exit(128 + sig);
}

// Installed with SA_RESETHAND: the re-raised signal takes its default action
// (a core dump) as soon as the handler returns.
void OnCrashSignal(int sig) {
  RemoveRegisteredFile();
  RestoreFromSignal();
  ::raise(sig);
}

void AppendCapability(std::string& out, const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value != nullptr && value != reinterpret_cast<const char*>(-1)) {
    out += value;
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

TerminalBackend::TerminalBackend() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    throw RuntimeError(ErrorCode::kDeviceIoError, "Standard input and output must be a terminal");
  }
  // The glyphs of code page 437 need a Unicode terminal; almost every one is,
  // even where the locale was left at "C".
  std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }

  g_restore.have_modes = ::tcgetattr(STDIN_FILENO, &g_restore.modes) == 0;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &old_actions_[i]);
  }

  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr) {
    throw RuntimeError(ErrorCode::kDeviceIoError, "Cannot drive this terminal (check TERM)");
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

  std::string restore = "\030";  // CAN: ends any sequence cut short by the signal
  restore += kMouseOff;
  AppendCapability(restore, "sgr0");
  AppendCapability(restore, "cnorm");
  AppendCapability(restore, "rmcup");
  restore.resize(std::min(restore.size(), sizeof g_restore.bytes));
  std::memcpy(g_restore.bytes, restore.data(), restore.size());
  g_restore.length = restore.size();

  refresh();
  WriteAll(STDOUT_FILENO, kMouseOn);
  InstallSignalHandlers();
}

TerminalBackend::~TerminalBackend() {
  Shutdown();
  if (term_ != nullptr) {
    delscreen(term_);
  }
}

void TerminalBackend::InstallSignalHandlers() {
  for (int sig : kSignals) {
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    bool crash = sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE;
    action.sa_handler = crash ? OnCrashSignal : OnEndSignal;
    action.sa_flags = crash ? SA_RESETHAND : 0;
    sigaction(sig, &action, nullptr);
  }
  g_restore_armed = 1;
}

void TerminalBackend::RestoreSignalHandlers() {
  g_restore_armed = 0;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &old_actions_[i], nullptr);
  }
}

int64_t TerminalBackend::terminal_width() const {
  return active_ ? COLS : 0;
}

int64_t TerminalBackend::terminal_height() const {
  return active_ ? LINES : 0;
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
  const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t wide;
  setcchar(&wide, text, attrs, static_cast<short>(pair), nullptr);
  // The bottom-right cell reports an error (the cursor cannot move past it)
  // but is drawn.
  mvadd_wch(static_cast<int>(y), static_cast<int>(x), &wide);
}

void TerminalBackend::DrawNotice() {
  erase();
  const std::string notice[] = {
      "Tavro needs a terminal of 80 x 25.",
      "Please enlarge this one.",
      "(now " + std::to_string(COLS) + " x " + std::to_string(LINES) + ")",
  };
  int row = std::max(0, (LINES - 3) / 2);
  for (const std::string& text : notice) {
    int col = std::max(0, (COLS - static_cast<int>(text.size())) / 2);
    mvaddnstr(row++, col, text.c_str(), std::max(0, COLS - col));
  }
  refresh();
}

void TerminalBackend::Draw(const Screen& screen) {
  if (COLS < screen.width() || LINES < screen.height()) {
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
  for (int64_t y = 0; y < screen.height(); ++y) {
    for (int64_t x = 0; x < screen.width(); ++x) {
      if (all || screen.At(x, y) != last_.At(x, y)) {
        PutCell(x, y, screen.At(x, y));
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

std::optional<Event> TerminalBackend::Poll(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  while (active_) {
    if (auto event = decoder_.Next()) {
      return event;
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
  curs_set(1);
  endwin();
}

void TerminalBackend::FatalReport(std::string_view message) {
  Shutdown();
  std::string text(message);
  text += "\nPress any key to return to system\n";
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

std::unique_ptr<Backend> CreateTerminalBackend() {
  return std::make_unique<TerminalBackend>();
}

}  // namespace tavro::host
