#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/state.h"
#include "host/event.h"
#include "host/form.h"

namespace tavro::app {

// What runs a row of the command table: a key or the mouse.
struct Key {
  enum class Kind : uint8_t {
    kNone,       // only the row's menu item runs it
    kAlt,        // Alt+letter
    kSpecial,    // a key without a character code: an arrow, PgUp, F1
    kTyped,      // any key with a character code, 0 to 255
    kCharacter,  // a character beyond code page 437, as an input method sends it
    kPointer,    // the left button pressed in a pane or dragged over it
    kClick,      // a press and release on a pane
  };
  Kind kind = Kind::kNone;
  char letter = 0;  // kAlt, in lower case
  host::KeyName special = host::KeyName::kNone;
  int mods = 0;                 // kSpecial: the modifiers that must be held
  bool other_mods_too = false;  // kSpecial: and others may be

  static constexpr Key Alt(char lower) { return {.kind = Kind::kAlt, .letter = lower}; }
  // A function key, pressed alone.
  static constexpr Key Function(host::KeyName key) {
    return {.kind = Kind::kSpecial, .special = key};
  }
  // A pane's key: with `mods` held, whatever else is.
  static constexpr Key Pane(host::KeyName key, int mods = 0) {
    return {.kind = Kind::kSpecial, .special = key, .mods = mods, .other_mods_too = true};
  }
  static constexpr Key Typed() { return {.kind = Kind::kTyped}; }
  static constexpr Key Character() { return {.kind = Kind::kCharacter}; }
  static constexpr Key Pointer() { return {.kind = Kind::kPointer}; }
  static constexpr Key Click() { return {.kind = Kind::kClick}; }

  // Whether the form's event `kind` with `e` is this key. `kind` is
  // kKeyPreview for a key that works wherever the focus is.
  bool Matches(host::EventKind kind, const host::Event& e) const;
  // As the README and the manual page name it: "Alt+G", "F3", "Ctrl+Home",
  // "PgUp"; "" for a key with no name of its own (typing, the mouse).
  std::string Name() const;
  bool operator==(const Key&) const = default;
};

// Where a row's key works: wherever the focus is, or in the panes named.
enum Where : uint8_t {
  kWindow = 0,
  kOffsetPane = 1,
  kHexPane = 2,
  kTextPane = 4,
};
constexpr Where operator|(Where a, Where b) {
  return static_cast<Where>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

// A row's line in the F1 box: the keys as it names them ("" for the row's
// key or menu item) and what they do, '\n' between lines. Rows of one group
// of keys share a Doc and are listed once.
struct Doc {
  std::string_view keys;
  std::string_view text;

  constexpr Doc() = default;
  constexpr Doc(const char* what) : text(what) {}  // NOLINT(google-explicit-constructor)
  constexpr Doc(std::string_view k, std::string_view what) : keys(k), text(what) {}
  bool operator==(const Doc&) const = default;
};

// A row's handler, with or without the event that ran it.
class Action {
 public:
  using Plain = void (*)(State&);
  using WithEvent = void (*)(State&, const host::EventArgs&);

  constexpr Action(std::nullptr_t) {}               // NOLINT(google-explicit-constructor)
  constexpr Action(Plain run) : plain_(run) {}      // NOLINT(google-explicit-constructor)
  constexpr Action(WithEvent run) : event_(run) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return plain_ != nullptr || event_ != nullptr; }
  void operator()(State& s, const host::EventArgs& e) const {
    plain_ != nullptr ? plain_(s) : event_(s, e);
  }

 private:
  Plain plain_ = nullptr;
  WithEvent event_ = nullptr;
};

// One row of the window's command table: a menu command, a key or a mouse
// action, or both. The menus, their click bindings, every key and mouse
// binding of the panes and the window, and the F1 box are all made from
// these rows. A key pane rows share goes to the row that names the most of
// the modifiers held.
struct Command {
  std::string_view name;     // the menu item's control name ("EditFind"); "" for none
  std::string_view menu;     // the title it stands under ("MenuEdit"); "" for none
  std::string_view caption;  // '&' before the access letter; "-" for a separator
  Key key;
  Doc help;               // its F1 line; none for no line
  Action run;             // null: does nothing (the run time's own keys, New)
  Where where = kWindow;  // for `key`
};

// The menu titles, left to right: control name and caption.
struct MenuTitle {
  std::string_view name;
  std::string_view caption;
};
std::span<const MenuTitle> MenuTitles();

// Every row, the F1 list's order: the mouse and the pane keys, then the
// commands in menu order under each title, then the keys alone.
std::span<const Command> Commands();

// The control names of the panes that `where` names.
std::vector<std::string_view> PaneNames(Where where);

// Runs the row whose key the form's event `kind` on `where` (kWindow: the
// window's preview of every key) brings; false when no row takes it.
bool RunKey(State& s, Where where, host::EventKind kind, const host::EventArgs& e);

// The lines of the F1 box, made from the rows' help.
std::vector<std::string> HelpLines();

// Exit, and the window closed from its control menu or with Alt+F4: edits
// not saved are asked about first. False when the program goes on.
bool Exit(State& s);

}  // namespace tavro::app
