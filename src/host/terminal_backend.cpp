#include "host/terminal_backend.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/escape.h"
#include "host/terminal_codes.h"
#include "host/terminal_signals.h"

namespace tavro::host {
namespace {

// How long a lone Esc waits for the rest of a sequence before it counts as
// the Esc key.
constexpr int kEscDelayMs = 25;

// Button-motion tracking and SGR coordinates. curses' own mouse support stays
// off: its decoding misses drags under tmux, so the reports are read raw.
constexpr std::string_view kMouseOn = "\033[?1002h\033[?1006h";
constexpr std::string_view kMouseOff = "\033[?1006l\033[?1002l";

// Alt sent as an Esc prefix (xterm's metaSendsEscape): a stock xterm sends
// Alt+f as the character U+00E6 otherwise, which no Alt binding can tell from
// a typed letter.
constexpr std::string_view kAltEscapeOn = "\033[?1036h";
constexpr std::string_view kAltEscapeOff = "\033[?1036l";

// The quit key that the small-terminal notice names.
constexpr int kNoticeQuitKey = 17;  // Ctrl+Q

// How many bytes of `bytes` are whole UTF-8 characters: a sequence cut
// short at the end waits for the rest.
size_t WholeCharacters(std::string_view bytes) {
  size_t k = bytes.size();
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<uint8_t>(bytes[bytes.size() - back]);
    if ((c & 0xC0) != 0x80) {
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) {
        k = bytes.size() - back;
      }
      break;
    }
  }
  return k;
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

TerminalBackend::TerminalBackend(const Rect& needed)
    : min_width_(needed.left + needed.width), min_height_(needed.top + needed.height) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             "Standard input and output must be a terminal");
  }
  if (std::optional<std::string> missing = MissingCapability(nullptr, true)) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             "This terminal (TERM=" + std::string(std::getenv("TERM")) +
                                 ") cannot show the window: it has no " + *missing);
  }
  // MissingCapability read the terminal's description and kept it: once is
  // enough.
  const int colour_count = tigetnum(const_cast<char*>("colors"));
  colours_ = colour_count >= 256 ? 256 : colour_count >= 16 ? 16 : colour_count >= 8 ? 8 : 0;
  output_.emplace(CodesOfTerminal(colours_));

  const std::optional<termios> shell_modes = KeepShellModes();

  // Raw: Ctrl+C, Ctrl+S, Ctrl+Z are keys like the others, every byte read
  // as it comes and written as it is.
  if (shell_modes) {
    termios raw_modes = *shell_modes;
    raw_modes.c_iflag &=
        static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    raw_modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw_modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw_modes.c_cflag |= CS8;
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  }
  active_ = true;
  KeepProgramModes();

  xterm_ = IsXterm();
  alternate_screen_ = HasCapability("rmcup");
  std::string leave = "\030";  // CAN: ends any sequence cut short by the signal
  leave += kMouseOff;
  if (xterm_) {
    leave += kAltEscapeOff;
  }
  AppendCapability(leave, "sgr0");
  AppendCapability(leave, "cnorm");
  // Without an alternate screen the window would stay behind.
  AppendCapability(leave, alternate_screen_ ? "rmcup" : "clear");
  SetLeaveBytes(leave);

  AppendCapability(enter_modes_, "smcup");
  AppendCapability(enter_modes_, "civis");
  AppendCapability(enter_modes_, "sgr0");
  AppendCapability(enter_modes_, "clear");
  enter_modes_ += kMouseOn;
  if (xterm_) {
    enter_modes_ += kAltEscapeOn;
  }
  Send(enter_modes_);
  ReadSize();
  handlers_.Install();
}

TerminalBackend::~TerminalBackend() {
  Shutdown();
  if (cur_term != nullptr) {
    del_curterm(cur_term);
  }
}

void TerminalBackend::Send(std::string_view bytes) const {
  WriteAll(STDOUT_FILENO, bytes);
}

void TerminalBackend::ReadSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    columns_ = size.ws_col;
    lines_ = size.ws_row;
    return;
  }
  const int described_columns = tigetnum(const_cast<char*>("cols"));
  const int described_lines = tigetnum(const_cast<char*>("lines"));
  columns_ = described_columns > 0 ? described_columns : 80;
  lines_ = described_lines > 0 ? described_lines : 24;
}

bool TerminalBackend::TooSmall() const {
  return columns_ < min_width_ || lines_ < min_height_;
}

void TerminalBackend::DrawNotice() {
  const std::string notice[] = {
      "Tavro needs a terminal of at least " + std::to_string(min_width_) + " x " +
          std::to_string(min_height_) + ".",
      "Please enlarge this one,",
      "or press Ctrl+Q to quit.",
      "(now " + std::to_string(columns_) + " x " + std::to_string(lines_) + ")",
  };
  std::string out;
  AppendCapability(out, "sgr0");
  AppendCapability(out, "clear");
  int64_t row = std::max<int64_t>(0, (lines_ - 4) / 2);
  for (const std::string& text : notice) {
    if (row >= lines_) {
      break;
    }
    const int64_t column = std::max<int64_t>(0, (columns_ - std::ssize(text)) / 2);
    out += Parameterised("cup")(static_cast<int>(row++), static_cast<int>(column));
    out += text.substr(0, static_cast<size_t>(std::max<int64_t>(0, columns_ - column - 1)));
  }
  Send(out);
  output_->Forget();
}

void TerminalBackend::Draw(const Screen& screen) {
  if (TooSmall()) {
    DrawNotice();
    notice_shown_ = true;
    redraw_all_ = true;
    return;
  }
  // The clear and the frame go in one write.
  std::string out;
  if (notice_shown_ || redraw_all_) {
    AppendCapability(out, "sgr0");
    AppendCapability(out, "clear");
    output_->Forget();
    notice_shown_ = false;
    redraw_all_ = true;
  }
  // A form that covers the terminal is sent as it stands, and kept by copying
  // it into the cells of the last frame: no third screen is made each frame.
  if (screen.width() >= columns_ && screen.height() >= lines_) {
    out += output_->Update(redraw_all_ ? nullptr : &last_, screen, columns_, lines_);
    Send(out);
    redraw_all_ = false;
    last_ = screen;
    return;
  }
  // Rows and columns past the terminal's edge hold nothing of the window;
  // a terminal larger than the form has the cells beyond it painted in the
  // background, so that none keeps the terminal's own colours.
  Screen frame(std::max<int64_t>(screen.width(), columns_),
               std::max<int64_t>(screen.height(), lines_));
  for (int64_t y = 0; y < screen.height(); ++y) {
    frame.PutCells(0, y, std::span(&screen.At(0, y), static_cast<size_t>(screen.width())));
  }
  out += output_->Update(redraw_all_ ? nullptr : &last_, frame, columns_, lines_);
  Send(out);
  redraw_all_ = false;
  last_ = std::move(frame);
}

void TerminalBackend::Present(const Screen& screen) {
  if (!active_) {
    return;
  }
  Draw(screen);
}

void TerminalBackend::Resume() {
  TakeProgramModes();
  Send(enter_modes_);
  // A resize while the shell had the terminal went to the shell's process
  // group, not ours: the size is read again.
  ReadSize();
  redraw_all_ = true;
  if (last_.width() > 0) {  // a frame was presented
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
    if (TakeContinued()) {
      Resume();
    }
    if (TakeResized()) {
      ReadSize();
      // What was shown may be garbled: all of it is drawn again.
      redraw_all_ = true;
      if (last_.width() > 0) {  // a frame was presented
        Draw(last_);
      }
      return Event::Resize(columns_, lines_);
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
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, wait);
    if (ready < 0) {
      continue;  // a signal woke us early
    }
    if (ready == 0) {
      if (decoder_.Waiting()) {
        decoder_.Timeout();
      } else if (timeout_ms >= 0 && Clock::now() >= deadline) {
        return std::nullopt;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      continue;  // EINTR, or nothing after all
    }
    if (n == 0) {
      // The terminal is gone: the end a hangup brings.
      ::raise(SIGHUP);
      continue;
    }
    // A character cut at the end of the read waits for the rest of it.
    input_.append(buffer, static_cast<size_t>(n));
    const size_t whole = WholeCharacters(input_);
    decoder_.FeedBytes(std::string_view(input_).substr(0, whole));
    input_.erase(0, whole);
  }
  return std::nullopt;
}

void TerminalBackend::Shutdown() {
  if (!active_) {
    return;
  }
  active_ = false;
  handlers_.Restore();
  LeaveTerminalModes();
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
