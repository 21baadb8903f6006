#include "app/window.h"

#include <stdexcept>

#include "app/commands.h"
#include "app/startup.h"
#include "editor/command_run.h"
#include "editor/cursor.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/render.h"
#include "editor/type_through.h"

namespace tavro::app {

namespace {

using host::EventArgs;
using host::EventKind;

enum class Kind { kPicture, kScrollBar, kLabel };

// The controls in their creation order. Left and top are client-area cells.
struct ControlRow {
  const char* name;
  Kind kind;
  int64_t left, top, width, height;
  uint8_t back, fore;
  const char* caption;
  int tab;
};

// clang-format off
constexpr ControlRow kControls[] = {
    // name        kind              left top  w   h  back fore caption        tab
    {"Picture1",   Kind::kPicture,   0,   0,  10, 14, 1,   15,  nullptr,       0},
    {"Picture2",   Kind::kPicture,   10,  0,  34, 14, 1,   11,  nullptr,       1},
    {"Picture3",   Kind::kPicture,   44,  0,  34, 14, 1,   11,  nullptr,       2},
    {"VScroll1",   Kind::kScrollBar, 0,   0,  1,  16, 0,   0,   nullptr,       3},
    {"Filename",   Kind::kLabel,     12,  14, 30, 1,  9,   0,   "temp.dat",    4},
    {"Offset",     Kind::kLabel,     34,  15, 8,  1,  9,   0,   "",            5},
    {"Status",     Kind::kLabel,     44,  14, 34, 1,  9,   0,   "Ready",       6},
    {"Label1",     Kind::kLabel,     0,   14, 12, 1,  1,   10,  "Editting",    7},
    {"Label2",     Kind::kLabel,     26,  15, 8,  1,  1,   10,  "Offset:",     8},
    {"Label3",     Kind::kLabel,     0,   15, 12, 1,  1,   10,  "ASCII Table", 9},
    {"ASCIITable", Kind::kLabel,     12,  15, 12, 1,  9,   0,   "",            10},
};
// clang-format on

// A message box's text: lines joined by character 13.
template <size_t N>
std::string JoinLines(const char* const (&lines)[N]) {
  std::string text = lines[0];
  for (size_t i = 1; i < N; ++i) {
    text += '\r';
    text += lines[i];
  }
  return text;
}

using HandlerFn = void (*)(State&, EventArgs&);

struct BindingRow {
  const char* control;
  EventKind event;
  HandlerFn handler;
};

// The offset pane has no cursor: only the page keys work there.
void PageKey(State& s, const host::Event& key) {
  using host::KeyName;
  if (key.key == KeyName::kPageUp || key.key == KeyName::kPageDown ||
      ((key.key == KeyName::kHome || key.key == KeyName::kEnd) && (key.mods & host::kCtrl))) {
    editor::PaneKey(s, key);
  }
}

// A command's key, wherever the focus is.
bool CommandKey(State& s, const host::Event& key) {
  for (const Command& command : Commands()) {
    if (command.key.Matches(key) && command.run != nullptr) {
      editor::RunCommand(s, command.run);
      return true;
    }
  }
  return false;
}

// The events of the window, its panes and its scroll bar; the menu items'
// clicks are bound from the commands. A pair that is not listed does
// nothing.
constexpr BindingRow kBindings[] = {
    {"Tavro", EventKind::kLoad, [](State& s, EventArgs&) { StartUp(s); }},
    {"Tavro", EventKind::kQueryClose, [](State& s, EventArgs& e) { e.handled = !Exit(s); }},
    {"Tavro", EventKind::kKeyPreview,
     [](State& s, EventArgs& e) { e.handled = CommandKey(s, e.event); }},
    {"VScroll1", EventKind::kChange, [](State& s, EventArgs&) { editor::ScrollBarChange(s); }},
    {"Picture1", EventKind::kClick, [](State& s, EventArgs&) { editor::OffsetPaneClick(s); }},
    {"Picture1", EventKind::kKeyDown, [](State& s, EventArgs& e) { PageKey(s, e.event); }},
    {"Picture2", EventKind::kMouseDown,
     [](State& s, EventArgs& e) { editor::HexPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture2", EventKind::kMouseMove,
     [](State& s, EventArgs& e) { editor::HexPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture2", EventKind::kKeyPress,
     [](State& s, EventArgs& e) { editor::HexPaneKey(s, e.key_code); }},
    {"Picture2", EventKind::kKeyDown, [](State& s, EventArgs& e) { editor::PaneKey(s, e.event); }},
    {"Picture3", EventKind::kMouseDown,
     [](State& s, EventArgs& e) { editor::TextPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture3", EventKind::kMouseMove,
     [](State& s, EventArgs& e) { editor::TextPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture3", EventKind::kKeyPress,
     [](State& s, EventArgs& e) { editor::TextPaneKey(s, e.key_code); }},
    {"Picture3", EventKind::kKeyDown,
     [](State& s, EventArgs& e) {
       if (!editor::TypeThroughCharacter(s, e.event)) {
         editor::TextPaneKeyDown(s, e.event);
       }
     }},
};

void AddControls(host::Form& form) {
  for (const ControlRow& c : kControls) {
    host::Rect rect{c.left, c.top, c.width, c.height};
    switch (c.kind) {
      case Kind::kPicture:
        form.AddPictureBox(c.name, rect, c.back, c.fore, c.tab);
        break;
      case Kind::kScrollBar: {
        host::ScrollBar& bar = form.AddScrollBar(c.name, c.tab);
        bar.set_small_change(1);
        bar.set_large_change(10);
        break;
      }
      case Kind::kLabel:
        form.AddLabel(c.name, rect, c.back, c.fore, c.caption);
        break;
    }
  }
}

// The menus from the commands, each item's click bound to its handler. A
// command key that a title's access letter takes would never reach it.
void AddMenus(host::Form& form, State& state) {
  for (const MenuTitle& title : MenuTitles()) {
    const host::MenuEntry entry{std::string(title.name), std::string(title.caption), ""};
    for (const Command& command : Commands()) {
      if (command.key.kind == Shortcut::Kind::kAlt && command.key.letter == entry.AccessKey()) {
        throw std::logic_error(command.key.Name() + " opens the menu " + entry.name);
      }
    }
    form.AddMenuEntry(entry);
    for (const Command& command : Commands()) {
      if (command.menu == title.name) {
        form.AddMenuEntry(
            {std::string(command.name), std::string(command.caption), std::string(command.menu)});
      }
    }
  }
  for (const Command& command : Commands()) {
    if (!command.name.empty() && command.run != nullptr) {
      form.Bind(command.name, EventKind::kClick,
                [&state, run = command.run](EventArgs&) { editor::RunCommand(state, run); });
    }
  }
}

}  // namespace

std::string AboutText() {
  const std::string welcome = "Welcome to " + std::string(kProductTitle) + ".";
  const char* const lines[] = {
      welcome.c_str(),
      "",
      "A hex editor for translating the text inside binary files.",
      "Written by the Tavro developers.",
      "Thanks to everyone who shared a table and a ROM to test with.",
      "",
      "Copyright (C) 2026 the Tavro developers. All rights reserved.",
  };
  return JoinLines(lines);
}

void BuildWindow(host::Form& form, State& state) {
  form.CreateWindow({"Tavro", "Tavro 2", kWindowRect, host::kBlue, host::kBlack});
  AddControls(form);
  // A long offset grows over the free cells to the right of its label; a
  // long file name shows its end, which tells files apart better.
  state.ui = {.offset_pane = &form.picture("Picture1"),
              .hex_pane = &form.picture("Picture2"),
              .text_pane = &form.picture("Picture3"),
              .scroll_bar = &form.scroll_bar("VScroll1"),
              .filename_label = &form.label("Filename"),
              .offset_label = &form.label("Offset"),
              .status_label = &form.label("Status"),
              .table_label = &form.label("ASCIITable")};
  state.ui.offset_label->set_max_width(78 - 34);
  state.ui.filename_label->set_show_end(true);
  // A path shows its end, the table file's own name, as the file's does.
  state.ui.table_label->set_show_end(true);
  // A long token's bytes and text wrap onto the free row below.
  state.ui.status_label->set_max_rows(2);
  AddMenus(form, state);
  for (const BindingRow& b : kBindings) {
    HandlerFn fn = b.handler;
    form.Bind(b.control, b.event, [&state, fn](EventArgs& e) { fn(state, e); });
  }
  form.SetRenderer([&state] { editor::Render(state); });
}

}  // namespace tavro::app
