#include "host/input_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/cp437.h"
#include "base/unicode.h"

namespace tavro::host {
namespace {

constexpr char32_t kEsc = 0x1B;
// Longer sequences are nobody's key; their characters are swallowed up to
// the final one.
constexpr size_t kMaxParams = 32;

// The numbers of a sequence's parameters "1;5" (an empty one is 0). Numbers
// saturate, so a hostile report cannot overflow.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out(1, 0);
  for (char c : params) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = std::min(out.back() * 10 + (c - '0'), 99999);
    }
  }
  return out;
}

// An xterm modifier parameter (1 + shift 1, alt 2, ctrl 4, meta 8).
int Modifiers(int param) {
  if (param < 2) {
    return 0;
  }
  int bits = param - 1;
  int mods = 0;
  if (bits & 1) {
    mods |= kShift;
  }
  if (bits & (2 | 8)) {
    mods |= kAlt;
  }
  if (bits & 4) {
    mods |= kCtrl;
  }
  return mods;
}

// The key of a final character shared by CSI and SS3 sequences.
KeyName LetterKey(char32_t final_char) {
  switch (final_char) {
    case 'A':
      return KeyName::kUp;
    case 'B':
      return KeyName::kDown;
    case 'C':
      return KeyName::kRight;
    case 'D':
      return KeyName::kLeft;
    case 'H':
      return KeyName::kHome;
    case 'F':
      return KeyName::kEnd;
    case 'P':
      return KeyName::kF1;
    case 'Q':
      return KeyName::kF2;
    case 'R':
      return KeyName::kF3;
    case 'S':
      return KeyName::kF4;
    default:
      return KeyName::kNone;
  }
}

// rxvt's lower-case arrows: Shift after Esc [, Ctrl after Esc O.
KeyName LowerArrow(char32_t final_char) {
  switch (final_char) {
    case 'a':
      return KeyName::kUp;
    case 'b':
      return KeyName::kDown;
    case 'c':
      return KeyName::kRight;
    case 'd':
      return KeyName::kLeft;
    default:
      return KeyName::kNone;
  }
}

// The key of Esc [ n ~ (VT220 numbering, with rxvt's 7 and 8).
KeyName TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return KeyName::kHome;
    case 2:
      return KeyName::kInsert;
    case 3:
      return KeyName::kDelete;
    case 4:
    case 8:
      return KeyName::kEnd;
    case 5:
      return KeyName::kPageUp;
    case 6:
      return KeyName::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<KeyName>(static_cast<int>(KeyName::kF1) + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<KeyName>(static_cast<int>(KeyName::kF6) + n - 17);
    case 23:
      return KeyName::kF11;
    case 24:
      return KeyName::kF12;
    default:
      return KeyName::kNone;
  }
}

KeyName FunctionKey(int n) {
  return static_cast<KeyName>(static_cast<int>(KeyName::kF1) + n - 1);
}

}  // namespace

void InputDecoder::FeedBytes(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // The coordinates of an X10 mouse report are single bytes, whatever
    // their value.
    const base::Utf8Char c = state_ == State::kX10Mouse
                                 ? base::Utf8Char{static_cast<uint8_t>(bytes[i])}
                                 : base::DecodeUtf8(bytes, i);
    i += c.length;
    if (c.valid) {
      FeedChar(c.ch);
    }
  }
}

void InputDecoder::FeedChar(char32_t ch) {
  switch (state_) {
    case State::kGround:
      Ground(ch);
      return;
    case State::kEscape:
      if (ch == '[') {
        state_ = State::kCsi;
      } else if (ch == 'O') {
        state_ = State::kSs3;
      } else if (ch >= 32 && ch < 127) {
        // Alt+letter arrives as Esc and the letter; Alt+Shift+letter names the
        // same menu access key.
        Reset();
        int c = static_cast<int>(ch);
        Emit(Event::Alt(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      } else {
        Emit(Event::Key(27));
        Reset();
        if (ch == kEsc) {
          state_ = State::kEscape;
        } else {
          Ground(ch);
        }
      }
      return;
    case State::kCsi:
      Csi(ch);
      return;
    case State::kSs3:
      Ss3(ch);
      return;
    case State::kLinuxFkey:
      Reset();
      if (ch >= 'A' && ch <= 'E') {
        Emit(Event::Special(FunctionKey(static_cast<int>(ch - 'A') + 1)));
      }
      return;
    case State::kX10Mouse:
      // Each is 32 plus the value; anything else counts as 0.
      params_ += static_cast<char>(ch < 32 || ch > 255 ? 0 : ch - 32);
      if (params_.size() == 3) {
        auto b = static_cast<unsigned char>(params_[0]);
        auto x = static_cast<unsigned char>(params_[1]);
        auto y = static_cast<unsigned char>(params_[2]);
        Reset();
        Mouse(b, x - 1, y - 1, false);
      }
      return;
  }
}

void InputDecoder::Ground(char32_t ch) {
  if (ch == kEsc) {
    state_ = State::kEscape;
  } else if (ch < 32) {
    // Control characters are their own codes: Ctrl+A is 1, Backspace 8,
    // Tab 9, Enter 13.
    Emit(Event::Key(static_cast<int>(ch)));
  } else if (ch == 127) {
    Emit(Event::Key(8));
  } else if (auto code = base::UnicodeToCp437(ch)) {
    Emit(Event::Key(*code));
  } else if (ch > 0x9F && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF) &&
             ch != base::kReplacement) {
    // Typed or pasted text beyond code page 437; C1 controls, surrogates and
    // the terminal's mark for bytes it could not read are nobody's key.
    Emit(Event::Char(ch));
  }
}

void InputDecoder::Csi(char32_t ch) {
  if (params_.empty() && ch == '[') {
    state_ = State::kLinuxFkey;
  } else if (params_.empty() && ch == 'M') {
    state_ = State::kX10Mouse;
  } else if (ch == '$' || (ch >= 0x40 && ch <= 0x7E)) {
    // rxvt ends Shift+key with '$', where a CSI would have an intermediate.
    FinishCsi(ch);
    Reset();
  } else if (ch >= 0x20 && ch <= 0x3F) {
    if (params_.size() < kMaxParams) {
      params_ += static_cast<char>(ch);
    } else {
      params_[0] = '!';  // overlong: ignored when it ends
    }
  } else {
    // A control character cuts the sequence short; it counts on its own.
    Reset();
    Ground(ch);
  }
}

void InputDecoder::Ss3(char32_t ch) {
  if (ch >= 0x30 && ch <= 0x3F) {
    if (params_.size() < kMaxParams) {
      params_ += static_cast<char>(ch);
    }
  } else if (ch >= 0x40 && ch <= 0x7E) {
    FinishSs3(ch);
    Reset();
  } else {
    Reset();
    Ground(ch);
  }
}

void InputDecoder::FinishCsi(char32_t final_char) {
  if (!params_.empty() && params_[0] == '<') {
    if (final_char == 'M' || final_char == 'm') {
      std::vector<int> n = Numbers(std::string_view(params_).substr(1));
      if (n.size() == 3) {
        Mouse(n[0], n[1] - 1, n[2] - 1, final_char == 'm');
      }
    }
    return;
  }
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) {
    return;  // a private or overlong sequence: no key
  }
  std::vector<int> n = Numbers(params_);
  int mods = n.size() > 1 ? Modifiers(n[1]) : 0;
  if (KeyName key = LetterKey(final_char); key != KeyName::kNone) {
    Emit(Event::Special(key, mods));
    return;
  }
  switch (final_char) {
    case 'Z':
      Emit(Event::Special(KeyName::kBackTab));
      return;
    case '~':
    case '^':
    case '$':
    case '@':
      if (KeyName key = TildeKey(n[0]); key != KeyName::kNone) {
        if (final_char == '^') {
          mods = kCtrl;
        } else if (final_char == '$') {
          mods = kShift;
        } else if (final_char == '@') {
          mods = kCtrl | kShift;
        }
        Emit(Event::Special(key, mods));
      }
      return;
    default:
      if (KeyName key = LowerArrow(final_char); key != KeyName::kNone && params_.empty()) {
        Emit(Event::Special(key, kShift));
      }
      return;
  }
}

void InputDecoder::FinishSs3(char32_t final_char) {
  std::vector<int> n = Numbers(params_);
  int mods = Modifiers(n.back());
  if (KeyName key = LetterKey(final_char); key != KeyName::kNone) {
    Emit(Event::Special(key, mods));
  } else if (KeyName arrow = LowerArrow(final_char); arrow != KeyName::kNone) {
    Emit(Event::Special(arrow, kCtrl));
  } else if (final_char == 'M') {
    Emit(Event::Key(13));  // keypad Enter
  }
}

void InputDecoder::Mouse(int code, int64_t x, int64_t y, bool release) {
  int mods = 0;
  if (code & 4) {
    mods |= kShift;
  }
  if (code & 8) {
    mods |= kAlt;
  }
  if (code & 16) {
    mods |= kCtrl;
  }
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  const bool motion = code & 32;
  if (code & 128) {
    return;  // buttons 8 to 11
  }
  if (code & 64) {
    if (!motion && !release && (code & 3) < 2) {
      Emit(Event::Wheel(x, y, (code & 3) == 0 ? -1 : 1));
    }
    return;
  }
  static constexpr std::array<int, 4> kBits = {kLeftButton, kMiddleButton, kRightButton, 0};
  const int bit = kBits[code & 3];
  if (motion) {
    // tmux reports a drag as a motion with no button, so the buttons held
    // are the ones this decoder saw pressed.
    Emit(Event::MouseMove(x, y, held_ | bit, mods));
    return;
  }
  if (release || bit == 0) {
    // X10 reports say only that a button went up, not which one.
    for (int b : {kLeftButton, kMiddleButton, kRightButton}) {
      if (b == bit || (bit == 0 && (held_ & b))) {
        held_ &= ~b;
        Event up = Event::MouseUp(x, y, b, mods);
        up.buttons = held_;
        Emit(up);
      }
    }
    return;
  }
  held_ |= bit;
  Event down = Event::MouseDown(x, y, bit, mods);
  down.buttons = held_;
  Emit(down);
}

void InputDecoder::Timeout() {
  if (state_ == State::kEscape) {
    Emit(Event::Key(27));
  } else if (state_ == State::kCsi && params_.empty()) {
    Emit(Event::Alt('['));
  } else if (state_ == State::kSs3 && params_.empty()) {
    Emit(Event::Alt('o'));
  }
  Reset();
}

std::optional<Event> InputDecoder::Next() {
  if (events_.empty()) {
    return std::nullopt;
  }
  Event event = events_.front();
  events_.pop_front();
  return event;
}

}  // namespace tavro::host
