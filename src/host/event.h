#pragma once

#include <cstdint>

namespace tavro::host {

// Keys that produce no character code.
enum class KeyName : uint8_t {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kBackTab,  // Shift+Tab
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// Shift state bits, as the mouse events hand them on.
enum Modifier : uint8_t { kShift = 1, kCtrl = 2, kAlt = 4 };

// Mouse button bits.
enum Button : uint8_t { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

// One input event, as a backend reports it. Mouse positions are screen
// cells; the form turns them into a control's own coordinates.
struct Event {
  enum class Type : uint8_t {
    kKey,        // a character code 0 to 255 in `code`
    kChar,       // a character that code page 437 lacks: Unicode in `code`
    kSpecial,    // a key without a code: `key`, with `mods`
    kAlt,        // Alt plus the character in `code` (lower case for letters)
    kMouseDown,  // `button` pressed; `buttons` held afterwards
    kMouseMove,  // `buttons` held
    kMouseUp,    // `button` released; `buttons` still held
    kWheel,      // `code` is -1 (up) or +1 (down)
    kResize,     // the terminal is now `x` by `y` cells
  };

  Type type = Type::kKey;
  int code = 0;
  KeyName key = KeyName::kNone;
  int mods = 0;
  int64_t x = 0;
  int64_t y = 0;
  int button = 0;
  int buttons = 0;

  static Event Key(int code) { return Event{.type = Type::kKey, .code = code}; }
  static Event Char(char32_t ch) {
    return Event{.type = Type::kChar, .code = static_cast<int>(ch)};
  }
  static Event Special(KeyName key, int mods = 0) {
    return Event{.type = Type::kSpecial, .key = key, .mods = mods};
  }
  static Event Alt(int ch) { return Event{.type = Type::kAlt, .code = ch, .mods = kAlt}; }
  static Event MouseDown(int64_t x, int64_t y, int button = kLeftButton, int mods = 0) {
    return Event{.type = Type::kMouseDown,
                 .mods = mods,
                 .x = x,
                 .y = y,
                 .button = button,
                 .buttons = button};
  }
  static Event MouseMove(int64_t x, int64_t y, int buttons = kLeftButton, int mods = 0) {
    return Event{.type = Type::kMouseMove, .mods = mods, .x = x, .y = y, .buttons = buttons};
  }
  static Event MouseUp(int64_t x, int64_t y, int button = kLeftButton, int mods = 0) {
    return Event{.type = Type::kMouseUp, .mods = mods, .x = x, .y = y, .button = button};
  }
  static Event Wheel(int64_t x, int64_t y, int direction) {
    return Event{.type = Type::kWheel, .code = direction, .x = x, .y = y};
  }
  static Event Resize(int64_t width, int64_t height) {
    return Event{.type = Type::kResize, .x = width, .y = height};
  }

  bool IsMouse() const {
    return type == Type::kMouseDown || type == Type::kMouseMove || type == Type::kMouseUp ||
           type == Type::kWheel;
  }
  bool IsKey(int c) const { return type == Type::kKey && code == c; }
  bool IsSpecial(KeyName k, int m = 0) const {
    return type == Type::kSpecial && key == k && mods == m;
  }

  bool operator==(const Event&) const = default;
};

const char* KeyNameText(KeyName key);

}  // namespace tavro::host
