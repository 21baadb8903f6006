#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/state.h"
#include "host/event.h"

namespace tavro::app {

// A key that runs a command wherever the focus is. It must be one no pane
// writes: the text pane writes every character code, Ctrl+letters among
// them, so it is an Alt+letter that no menu title uses, or a function key.
struct Shortcut {
  enum class Kind : uint8_t { kNone, kAlt, kFunction };
  Kind kind = Kind::kNone;
  char letter = 0;  // kAlt, in lower case
  host::KeyName function = host::KeyName::kNone;

  static constexpr Shortcut Alt(char lower) { return {Kind::kAlt, lower, host::KeyName::kNone}; }
  static constexpr Shortcut Function(host::KeyName key) { return {Kind::kFunction, 0, key}; }

  bool Matches(const host::Event& e) const;
  // As the F1 box, the README and the manual page name it: "Alt+G", "F3".
  std::string Name() const;
};

// One command of the window: its menu item and caption, its key, its line of
// F1 help and its handler. The menus, their click bindings, the keys that
// work wherever the focus is and the F1 box are all made from these rows.
struct Command {
  std::string_view name;     // the menu item's control name ("EditFind"); "" for a key alone
  std::string_view menu;     // the title it stands under ("MenuEdit"); "" for none
  std::string_view caption;  // '&' before the access letter; "-" for a separator
  Shortcut key;
  std::string_view help;  // its F1 line; "" for none
  void (*run)(State&);    // null: the item does nothing
};

// The menu titles, left to right: control name and caption.
struct MenuTitle {
  std::string_view name;
  std::string_view caption;
};
std::span<const MenuTitle> MenuTitles();

// Every command, in menu order under each title.
std::span<const Command> Commands();

// The lines of the F1 box: the mouse and the pane keys, then each command
// with a help line, by its key or its menu.
std::vector<std::string> HelpLines();

// Exit, and the window closed from its control menu or with Alt+F4: edits
// not saved are asked about first. False when the program goes on.
bool Exit(State& s);

}  // namespace tavro::app
