#include "host/terminal_backend.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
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
#include <cwchar>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cp437.h"
#include "base/error.h"
#include "base/escape.h"
#include "base/signal_cleanup.h"
#include "host/parameter_forms.h"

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
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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
// Set on SIGWINCH: the terminal's size is to be read again.
volatile sig_atomic_t g_resized = 0;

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

void OnResizeSignal(int /*sig*/) {
  g_resized = 1;
}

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

// A character type locale of UTF-8: the user's, or where that is another
// one, C.UTF-8 (or en_US.UTF-8, for C libraries without it). The glyphs of
// code page 437 need a Unicode terminal; almost every one is, even where the
// locale was left at "C".
locale_t NewUtf8Locale() {
  for (const char* name : {"", "C.UTF-8", "en_US.UTF-8"}) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (locale == nullptr) {
      continue;
    }
    const char* codeset = nl_langinfo_l(CODESET, locale);
    if (codeset != nullptr &&
        (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) {
      return locale;
    }
    freelocale(locale);
  }
  return nullptr;
}

// The C library's widths of characters (wcwidth), which need a UTF-8 locale.
// Loading one takes longer than the rest of the first frame's work, and code
// page 437's glyphs, all the window shows of its own, are one cell in every C
// library (the box drawing and other East Asian ambiguous ones included); so
// it is loaded when another character is first asked about. The locale is
// the drawing thread's own (uselocale), not the process's.
class CharacterWidths {
 public:
  CharacterWidths() = default;
  ~CharacterWidths() {
    if (locale_ != nullptr) {
      uselocale(LC_GLOBAL_LOCALE);
      freelocale(locale_);
    }
  }
  CharacterWidths(const CharacterWidths&) = delete;
  CharacterWidths& operator=(const CharacterWidths&) = delete;

  int operator()(char32_t ch) {
    if (base::UnicodeToCp437(ch)) {
      return 1;
    }
    if (!loaded_) {
      locale_ = NewUtf8Locale();
      if (locale_ != nullptr) {
        uselocale(locale_);
      }
      loaded_ = true;
    }
    return ::wcwidth(static_cast<wchar_t>(ch));
  }

 private:
  bool loaded_ = false;
  locale_t locale_ = nullptr;
};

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

std::optional<std::string> MissingCapability(const char* term, bool keep) {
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
  if (!keep || missing) {
    del_curterm(cur_term);
  }
  return missing;
}

namespace {

// A string capability with parameters, looked up once (a lookup by name
// compares it with every capability's name): with its parameters put in,
// or "" when the terminal lacks it. The common forms are put together here;
// what tiparm makes of another is kept, since a frame asks for the same
// moves again and again.
class Parameterised {
 public:
  explicit Parameterised(const char* name)
      : has_(HasCapability(name)),
        text_(has_ ? tigetstr(const_cast<char*>(name)) : ""),
        form_(ParameterForm::Of(text_)) {
    if (has_ && !form_) {
      done_ = std::make_shared<std::unordered_map<int64_t, std::string>>();
    }
  }
  std::string operator()(int first, int second = 0) const {
    if (!has_) {
      return {};
    }
    if (form_) {
      return (*form_)(first, second);
    }
    const int64_t key = int64_t{first} << 32 | static_cast<uint32_t>(second);
    if (const auto kept = done_->find(key); kept != done_->end()) {
      return kept->second;
    }
    const char* text = tiparm(text_.c_str(), first, second);
    return done_->emplace(key, text != nullptr ? text : "").first->second;
  }

 private:
  bool has_;
  std::string text_;
  std::optional<ParameterForm> form_;
  // Shared by the copies the codes' functions hold.
  std::shared_ptr<std::unordered_map<int64_t, std::string>> done_;
};

std::string Capability(const char* name) {
  return HasCapability(name) ? tigetstr(const_cast<char*>(name)) : "";
}

// "\033[...m" as its parameters, or nothing for another form.
std::optional<std::string_view> SgrParameters(std::string_view sequence) {
  if (sequence.size() < 4 || !sequence.starts_with("\033[") || !sequence.ends_with('m')) {
    return std::nullopt;
  }
  const std::string_view params = sequence.substr(2, sequence.size() - 3);
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) {
    return std::nullopt;
  }
  return params;
}

// Two SGR sequences in one where both have the plain form.
std::string JoinSgr(const std::string& a, const std::string& b) {
  const auto pa = SgrParameters(a);
  const auto pb = SgrParameters(b);
  if (a.empty() || b.empty() || !pa || !pb) {
    return a + b;
  }
  return "\033[" + std::string(*pa) + ";" + std::string(*pb) + "m";
}

// The codes of the terminal setupterm described, for `colours` of 0, 8 or 16.
TerminalCodes CodesOfTerminal(int colours) {
  TerminalCodes codes;
  const std::string cuf1 = Capability("cuf1");
  const std::string cub1 = Capability("cub1");
  const std::string cuu1 = Capability("cuu1");
  const Parameterised cup("cup");
  const Parameterised hpa("hpa");
  const Parameterised cuf("cuf");
  const Parameterised cub("cub");
  const Parameterised cud("cud");
  const Parameterised cuu("cuu");
  codes.move_to = [cup](int64_t row, int64_t column) {
    return cup(static_cast<int>(row), static_cast<int>(column));
  };
  codes.column = [hpa](int64_t column) { return hpa(static_cast<int>(column)); };
  codes.right = [cuf1, cuf](int64_t n) {
    return n == 1 && !cuf1.empty() ? cuf1 : cuf(static_cast<int>(n));
  };
  codes.left = [cub1, cub](int64_t n) {
    // A backspace is a move left only where the terminal says so.
    return n == 1 && !cub1.empty() ? cub1 : cub(static_cast<int>(n));
  };
  // cud1 is often a line feed, which some terminals take as a new line.
  codes.down = [cud](int64_t n) { return cud(static_cast<int>(n)); };
  codes.up = [cuu1, cuu](int64_t n) {
    return n == 1 && !cuu1.empty() ? cuu1 : cuu(static_cast<int>(n));
  };
  const bool ansi = HasCapability("setaf") && HasCapability("setab");
  // Each colour's code is made when first asked for; the output keeps each
  // change of attribute it sends.
  const Parameterised set_fore(ansi ? "setaf" : "setf");
  const Parameterised set_back(ansi ? "setab" : "setb");
  auto fore_code = [set_fore](int colour) { return set_fore(colour & 15); };
  auto back_code = [set_back](int colour) { return set_back(colour & 15); };
  const std::string reset = Capability("sgr0");
  const std::string bold = Capability("bold");
  const std::string reverse = Capability("rev");
  // setf and setb count colours in the PC order, setaf and setab in ANSI's.
  auto colour_of = [ansi](int pc) { return ansi ? kAnsi[pc & 7] : pc & 7; };
  codes.attribute = [=](std::optional<uint8_t> from, uint8_t to) {
    const int fore = to & 15;
    const int back = to >> 4;
    if (colours == 16) {
      std::string fore_part;
      std::string back_part;
      if (!from || (*from & 15) != fore) {
        fore_part = fore_code(colour_of(fore) + (fore & 8));
      }
      if (!from || (*from >> 4) != back) {
        back_part = back_code(colour_of(back) + (back & 8));
      }
      return JoinSgr(fore_part, back_part);
    }
    if (colours == 8) {
      // Bright foregrounds by bold; bright backgrounds cannot be had. Bold
      // goes only with a reset, after which both colours are set again.
      const bool was_bold = from && (*from & 8) != 0;
      if (!from || (was_bold && (fore & 8) == 0)) {
        std::string all = reset;
        if ((fore & 8) != 0) {
          all = JoinSgr(all, bold);
        }
        all = JoinSgr(all, fore_code(colour_of(fore)));
        return JoinSgr(all, back_code(colour_of(back)));
      }
      std::string change;
      if ((fore & 8) != 0 && !was_bold) {
        change = bold;
      }
      if ((*from & 7) != (fore & 7)) {
        change = JoinSgr(change, fore_code(colour_of(fore)));
      }
      if (((*from >> 4) & 7) != (back & 7)) {
        change = JoinSgr(change, back_code(colour_of(back)));
      }
      return change;
    }
    if (from && ((*from >> 4) != 0) == (back != 0) && ((*from & 8) != 0) == ((fore & 8) != 0)) {
      return std::string();
    }
    std::string all = reset;
    if (back != 0) {
      all = JoinSgr(all, reverse);
    }
    if ((fore & 8) != 0) {
      all = JoinSgr(all, bold);
    }
    return all;
  };
  codes.cells = [widths = std::make_shared<CharacterWidths>()](char32_t ch) {
    return (*widths)(ch);
  };
  if (HasCapability("rep")) {
    const Parameterised rep("rep");
    codes.repeat = [rep](char ch, int64_t n) {
      return rep(static_cast<unsigned char>(ch), static_cast<int>(n));
    };
  }
  // Erased cells take the background colour set only with back-colour
  // erase; reverse video and bold they never take.
  if (colours != 0 && tigetflag(const_cast<char*>("bce")) > 0) {
    codes.erase_to_end = Capability("el");
  }
  codes.last_cell =
      tigetflag(const_cast<char*>("am")) <= 0 || tigetflag(const_cast<char*>("xenl")) > 0;
  return codes;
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
  output_.emplace(CodesOfTerminal(colour_count >= 16 ? 16 : colour_count >= 8 ? 8 : 0));

  g_restore.have_shell_modes = ::tcgetattr(STDIN_FILENO, &g_restore.shell_modes) == 0;
  signals_ = base::EndingSignals();
  signals_.push_back(SIGTSTP);
  signals_.push_back(SIGCONT);
  signals_.push_back(SIGWINCH);
  old_actions_.resize(signals_.size());

  // Raw: Ctrl+C, Ctrl+S, Ctrl+Z are keys like the others, every byte read
  // as it comes and written as it is.
  if (g_restore.have_shell_modes) {
    termios raw_modes = g_restore.shell_modes;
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
  g_restore.have_program_modes = ::tcgetattr(STDIN_FILENO, &g_restore.program_modes) == 0;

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
  leave.resize(std::min(leave.size(), sizeof g_restore.leave));
  std::memcpy(g_restore.leave, leave.data(), leave.size());
  g_restore.leave_length = leave.size();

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
  InstallSignalHandlers();
}

TerminalBackend::~TerminalBackend() {
  Shutdown();
  if (cur_term != nullptr) {
    del_curterm(cur_term);
  }
}

void TerminalBackend::InstallSignalHandlers() {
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

void TerminalBackend::RestoreSignalHandlers() {
  g_restore_armed = 0;
  for (size_t i = 0; i < signals_.size(); ++i) {
    sigaction(signals_[i], &old_actions_[i], nullptr);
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
  if (g_restore.have_program_modes) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.program_modes);
  }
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
    if (g_continued) {
      g_continued = 0;
      Resume();
    }
    if (g_resized) {
      g_resized = 0;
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
  RestoreSignalHandlers();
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
