#include "app/window.h"

#include "app/startup.h"
#include "base/text.h"
#include "editor/cursor.h"
#include "editor/file_commands.h"
#include "editor/find.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/relative_search.h"
#include "editor/set_table.h"
#include "editor/type_through.h"
#include "editor/undo.h"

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

struct MenuRow {
  const char* name;
  const char* caption;
  const char* under;
};

constexpr MenuRow kMenus[] = {
    {"MenuFile", "&File", ""},
    {"FileNew", "&New", "MenuFile"},
    {"FileOpen", "&Open", "MenuFile"},
    {"FileClose", "&Close", "MenuFile"},
    {"FileSave", "&Save", "MenuFile"},
    {"FileSaveAs", "Save &As...", "MenuFile"},
    {"Sep1", "-", "MenuFile"},
    {"FileExit", "E&xit", "MenuFile"},
    {"MenuEdit", "&Edit", ""},
    {"EditFind", "&Find", "MenuEdit"},
    {"Sep2", "-", "MenuEdit"},
    {"Sep3", "-", "MenuEdit"},
    {"EditGoTo", "&Go to offset...", "MenuEdit"},
    {"EditUndo", "&Undo", "MenuEdit"},
    {"EditRedo", "&Redo", "MenuEdit"},
    {"EditHexDigits", "&Hex digits", "MenuEdit"},
    {"MenuTrans", "&Translation", ""},
    {"TransSet", "&Set Translation table", "MenuTrans"},
    {"TransType", "&Type through table", "MenuTrans"},
    {"TransRelative", "&Relative search...", "MenuTrans"},
    {"MenuHelp", "&Help", ""},
    {"HelpAbout", "&About", "MenuHelp"},
};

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

// Exit, and the window closed from its control menu or with Alt+F4: edits
// not saved are asked about first. False when the program goes on.
bool Exit(State& s) {
  if (!editor::SaveBeforeExit(s)) {
    return false;
  }
  s.working_copy.Close();
  s.form.End();
  return true;
}

void About(State& s) {
  s.form.MessageBox(AboutText());
}

// The offset pane has no cursor: only the page keys work there.
void PageKey(State& s, const host::Event& key) {
  using host::KeyName;
  if (key.key == KeyName::kPageUp || key.key == KeyName::kPageDown ||
      ((key.key == KeyName::kHome || key.key == KeyName::kEnd) && (key.mods & host::kCtrl))) {
    editor::PaneKey(s, key);
  }
}

bool GlobalKey(State& s, const host::Event& key) {
  if (key.IsSpecial(host::KeyName::kF1)) {
    s.form.MessageBox(HelpText());
    return true;
  }
  if (key.IsSpecial(host::KeyName::kF3)) {
    editor::FindNext(s);
    return true;
  }
  // Alt+G, Alt+U and Alt+R, as no pane writes them: every key code, Ctrl+G
  // (07) and Ctrl+Z (26) among them, is a byte the text pane writes.
  if (key.type != host::Event::Type::kAlt) {
    return false;
  }
  switch (key.code) {
    case 'g':
    case 'G':
      editor::GoToOffset(s);
      return true;
    case 'u':
    case 'U':
      editor::EditUndo(s);
      return true;
    case 'r':
    case 'R':
      editor::EditRedo(s);
      return true;
    default:
      return false;
  }
}

// The design's 17 bindings, then those added for keyboard use; a pair that is
// not listed does nothing.
constexpr BindingRow kBindings[] = {
    {"Tavro", EventKind::kLoad, [](State& s, EventArgs&) { StartUp(s); }},
    {"VScroll1", EventKind::kChange, [](State& s, EventArgs&) { editor::ScrollBarChange(s); }},
    {"Picture1", EventKind::kClick, [](State& s, EventArgs&) { editor::OffsetPaneClick(s); }},
    {"Picture2", EventKind::kMouseDown,
     [](State& s, EventArgs& e) { editor::HexPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture2", EventKind::kMouseMove,
     [](State& s, EventArgs& e) { editor::HexPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture2", EventKind::kKeyPress,
     [](State& s, EventArgs& e) { editor::HexPaneKey(s, e.key_code); }},
    {"Picture3", EventKind::kMouseDown,
     [](State& s, EventArgs& e) { editor::TextPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture3", EventKind::kMouseMove,
     [](State& s, EventArgs& e) { editor::TextPanePointer(s, e.buttons, e.x, e.y); }},
    {"Picture3", EventKind::kKeyPress,
     [](State& s, EventArgs& e) { editor::TextPaneKey(s, e.key_code); }},
    {"FileOpen", EventKind::kClick, [](State& s, EventArgs&) { editor::FileOpen(s); }},
    {"FileClose", EventKind::kClick, [](State& s, EventArgs&) { editor::FileClose(s); }},
    {"FileSave", EventKind::kClick, [](State& s, EventArgs&) { editor::FileSave(s); }},
    {"FileSaveAs", EventKind::kClick, [](State& s, EventArgs&) { editor::FileSaveAs(s); }},
    {"FileExit", EventKind::kClick, [](State& s, EventArgs&) { Exit(s); }},
    {"Tavro", EventKind::kQueryClose, [](State& s, EventArgs& e) { e.handled = !Exit(s); }},
    {"EditFind", EventKind::kClick, [](State& s, EventArgs&) { editor::EditFind(s); }},
    {"TransSet", EventKind::kClick, [](State& s, EventArgs&) { editor::TransSet(s); }},
    {"TransRelative", EventKind::kClick, [](State& s, EventArgs&) { editor::TransRelative(s); }},
    {"HelpAbout", EventKind::kClick, [](State& s, EventArgs&) { About(s); }},
    // Keyboard use that needs no mouse: cursor and page keys in the panes,
    // Edit, Go to offset, Undo, Redo and Hex digits, and F1, F3, Alt+G,
    // Alt+U and Alt+R wherever the focus is.
    {"EditGoTo", EventKind::kClick, [](State& s, EventArgs&) { editor::GoToOffset(s); }},
    {"EditUndo", EventKind::kClick, [](State& s, EventArgs&) { editor::EditUndo(s); }},
    {"EditRedo", EventKind::kClick, [](State& s, EventArgs&) { editor::EditRedo(s); }},
    {"EditHexDigits", EventKind::kClick, [](State& s, EventArgs&) { editor::ToggleHexDigits(s); }},
    {"TransType", EventKind::kClick, [](State& s, EventArgs&) { editor::TransTypeThrough(s); }},
    {"Picture1", EventKind::kKeyDown, [](State& s, EventArgs& e) { PageKey(s, e.event); }},
    {"Picture2", EventKind::kKeyDown, [](State& s, EventArgs& e) { editor::PaneKey(s, e.event); }},
    {"Picture3", EventKind::kKeyDown,
     [](State& s, EventArgs& e) {
       if (!editor::TypeThroughCharacter(s, e.event)) {
         editor::TextPaneKeyDown(s, e.event);
       }
     }},
    {"Tavro", EventKind::kKeyPreview,
     [](State& s, EventArgs& e) { e.handled = GlobalKey(s, e.event); }},
};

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

std::string HelpText() {
  const char* const lines[] = {
      "Keys and mouse",
      "Mouse, left button  place the cursor in the hex or text pane; drag",
      "Click offset pane   draw the page again (removes the cursor marks)",
      "Scroll bar, wheel   turn the pages (hold an arrow or the trough)",
      "Tab, Shift+Tab      move between the panes and the scroll bar",
      "Arrows              move the cursor (turning pages at the edges)",
      "Home, End           first or last byte of the row",
      "PgUp, PgDn          previous, next page; Ctrl+Home, Ctrl+End: first, last",
      "Typing (hex pane)   writes the table's text for the key; with Edit, Hex",
      "                    digits checked, hex digits: the high, then the low",
      "Typing (text pane)  writes the key's own byte; with Translation, Type",
      "                    through table checked, the table's bytes for the",
      "                    text typed (Enter: now, Backspace, Esc: drop it)",
      "Alt+G; Alt+U, Alt+R go to an offset (decimal, 0x.., $..); undo, redo",
      "F3                  find again; Translation, Relative search: no table yet",
      "F1; F10, Alt+letter this help; open the menus (Esc closes them)",
  };
  return JoinLines(lines);
}

void BuildWindow(host::Form& form, State& state) {
  form.CreateWindow({"Tavro", "Tavro 2", kWindowRect, host::kBlue, host::kBlack});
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
  for (const MenuRow& m : kMenus) {
    form.AddMenuEntry({m.name, m.caption, m.under});
  }
  for (const BindingRow& b : kBindings) {
    HandlerFn fn = b.handler;
    form.Bind(b.control, b.event, [&state, fn](EventArgs& e) { fn(state, e); });
  }
}

}  // namespace tavro::app
