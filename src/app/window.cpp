#include "app/window.h"

#include <stdexcept>

#include "app/commands.h"
#include "app/startup.h"
#include "editor/command_run.h"
#include "editor/page_view.h"
#include "editor/render.h"
#include "editor/tile_view.h"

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

// The window's events that are no key or mouse action; those are the rows
// of the command table.
constexpr BindingRow kBindings[] = {
    {"Tavro", EventKind::kLoad, [](State& s, EventArgs&) { StartUp(s); }},
    {"Tavro", EventKind::kQueryClose, [](State& s, EventArgs& e) { e.handled = !Exit(s); }},
    {"VScroll1", EventKind::kChange,
     [](State& s, EventArgs& e) { editor::ScrollBarChange(s, e.value); }},
};

// While the tile view is shown, the hex pane's keys and presses are its.
bool TileViewTakes(State& s, EventKind kind, const EventArgs& e) {
  switch (kind) {
    case EventKind::kMouseDown:
    case EventKind::kMouseMove:
      return editor::TileViewPointer(s, e.buttons, e.x, e.y);
    case EventKind::kKeyDown:
    case EventKind::kKeyPress:
      return editor::TileViewKey(s, e.event);
    default:
      return false;
  }
}

// Every key and mouse event of the window and the panes goes to the
// command table, which finds the row it runs.
void BindKeys(host::Form& form, State& state) {
  form.Bind("Tavro", EventKind::kKeyPreview, [&state](EventArgs& e) {
    e.handled = RunKey(state, kWindow, EventKind::kKeyPreview, e);
  });
  constexpr EventKind kPaneEvents[] = {EventKind::kKeyDown, EventKind::kKeyPress,
                                       EventKind::kMouseDown, EventKind::kMouseMove,
                                       EventKind::kClick};
  for (const Where pane : {kOffsetPane, kHexPane, kTextPane}) {
    for (const EventKind kind : kPaneEvents) {
      form.Bind(PaneNames(pane).front(), kind, [&state, pane, kind](EventArgs& e) {
        if (pane != kHexPane || !TileViewTakes(state, kind, e)) {
          RunKey(state, pane, kind, e);
        }
      });
    }
  }
}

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
      if (command.key.kind == Key::Kind::kAlt && command.key.letter == entry.AccessKey()) {
        throw std::logic_error(command.key.Name() + " opens the menu " + entry.name);
      }
    }
    form.AddMenuEntry(entry);
    for (const Command& command : Commands()) {
      if (command.menu == title.name) {
        // Each item shows its key, so that the menus teach the keys.
        form.AddMenuEntry({.name = std::string(command.name),
                           .caption = std::string(command.caption),
                           .parent = std::string(command.menu),
                           .key_hint = command.key.Name()});
      }
    }
  }
  for (const Command& command : Commands()) {
    if (!command.name.empty() && command.run) {
      form.Bind(command.name, EventKind::kClick, [&state, run = command.run](EventArgs& e) {
        editor::RunCommand(state, [&] { run(state, e); });
      });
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
  BindKeys(form, state);
  form.SetRenderer([&state] { editor::Render(state); });
}

}  // namespace tavro::app
