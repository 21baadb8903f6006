#include "app/commands.h"

#include <algorithm>
#include <array>
#include <bit>

#include "app/window.h"
#include "editor/command_run.h"
#include "editor/cursor.h"
#include "editor/file_commands.h"
#include "editor/find.h"
#include "editor/find_pointers.h"
#include "editor/make_patch.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/relative_search.h"
#include "editor/set_table.h"
#include "editor/tile_view.h"
#include "editor/type_through.h"
#include "editor/undo.h"

namespace tavro::app {

namespace {

using host::EventArgs;
using host::EventKind;
using host::KeyName;

void About(State& s) {
  s.boxes.Message(AboutText());
}

void Help(State& s) {
  s.boxes.List("Keys and mouse", HelpLines(), "Esc closes", "");
}

void FileExit(State& s) {
  Exit(s);
}

void TransRelative(State& s) {
  editor::TransRelative(s);
}

void HexPointer(State& s, const EventArgs& e) {
  editor::HexPanePointer(s, e.buttons, e.x, e.y);
}

void TextPointer(State& s, const EventArgs& e) {
  editor::TextPanePointer(s, e.buttons, e.x, e.y);
}

void TypeHex(State& s, const EventArgs& e) {
  editor::TypeInHexPane(s, e.key_code);
}

void TypeText(State& s, const EventArgs& e) {
  editor::TypeInTextPane(s, e.key_code);
}

void TypeCharacter(State& s, const EventArgs& e) {
  editor::TypeThroughCharacter(s, e.event);
}

constexpr MenuTitle kTitles[] = {
    {"MenuFile", "&File"},
    {"MenuEdit", "&Edit"},
    {"MenuTrans", "&Translation"},
    {"MenuHelp", "&Help"},
};

// The F1 lines of keys that several rows share, or that the run time
// handles itself (the rows with no handler).
constexpr Doc kLeftButton{"Left button", "place the cursor in the hex or text pane; drag"};
constexpr Doc kOffsetClick{"Offset pane click", "draw the page again (removes the cursor marks)"};
constexpr Doc kScrollBar{"Scroll bar, wheel", "turn the pages (hold an arrow or the trough)"};
constexpr Doc kFocus{"Tab, Shift+Tab", "move between the panes and the scroll bar"};
constexpr Doc kArrows{"Arrows", "move the cursor (turning pages at the edges)"};
constexpr Doc kRowEnds{"Home, End", "first or last byte of the row"};
constexpr Doc kPages{"PgUp, PgDn", "previous, next page; Ctrl+Home, Ctrl+End: first, last"};
constexpr Doc kHexTyping{"Typing (hex pane)",
                         "writes the table's text for the key; with Edit, Hex\n"
                         "digits checked, hex digits: the high, then the low"};
constexpr Doc kTextTyping{"Typing (text pane)",
                          "writes the key's own byte; with Translation, Type\n"
                          "through table checked, the table's bytes for the\n"
                          "text typed (Enter: now, Backspace, Esc: drop it)"};
constexpr Doc kMenus{"F10, Alt+letter",
                     "open the menus (Esc closes them); Alt+Space the\n"
                     "control menu"};

constexpr Where kCursorPanes = kHexPane | kTextPane;
constexpr Where kAllPanes = kOffsetPane | kHexPane | kTextPane;

// clang-format off
constexpr Command kCommands[] = {
    // The mouse and the keys of the panes.
    {"", "", "", Key::Pointer(),                        kLeftButton, HexPointer,  kHexPane},
    {"", "", "", Key::Pointer(),                        kLeftButton, TextPointer, kTextPane},
    {"", "", "", Key::Click(),                          kOffsetClick, editor::OffsetPaneClick, kOffsetPane},
    {"", "", "", {},                                    kScrollBar,  nullptr},
    {"", "", "", {},                                    kFocus,      nullptr},
    {"", "", "", Key::Pane(KeyName::kLeft),             kArrows,     editor::CursorLeft,   kHexPane},
    {"", "", "", Key::Pane(KeyName::kLeft),             kArrows,     editor::TokenLeft,    kTextPane},
    {"", "", "", Key::Pane(KeyName::kRight),            kArrows,     editor::CursorRight,  kHexPane},
    {"", "", "", Key::Pane(KeyName::kRight),            kArrows,     editor::TokenRight,   kTextPane},
    {"", "", "", Key::Pane(KeyName::kUp),               kArrows,     editor::CursorUp,     kCursorPanes},
    {"", "", "", Key::Pane(KeyName::kDown),             kArrows,     editor::CursorDown,   kCursorPanes},
    {"", "", "", Key::Pane(KeyName::kHome),             kRowEnds,    editor::RowStart,     kCursorPanes},
    {"", "", "", Key::Pane(KeyName::kEnd),              kRowEnds,    editor::RowEnd,       kCursorPanes},
    {"", "", "", Key::Pane(KeyName::kPageUp),           kPages,      editor::ToPreviousPage, kAllPanes},
    {"", "", "", Key::Pane(KeyName::kPageDown),         kPages,      editor::ToNextPage,   kAllPanes},
    {"", "", "", Key::Pane(KeyName::kHome, host::kCtrl), kPages,     editor::ToFirstPage,  kAllPanes},
    {"", "", "", Key::Pane(KeyName::kEnd, host::kCtrl),  kPages,     editor::ToLastPage,   kAllPanes},
    {"", "", "", Key::Typed(),                          kHexTyping,  TypeHex,              kHexPane},
    {"", "", "", Key::Typed(),                          kTextTyping, TypeText,             kTextPane},
    {"", "", "", Key::Character(),                      kTextTyping, TypeCharacter,        kTextPane},
    {"", "", "", {},                                    kMenus,      nullptr},

    // name            menu         caption                    key
    {"FileNew",        "MenuFile",  "&New",                    {}, {}, nullptr},
    {"FileOpen",       "MenuFile",  "&Open",                   {},
     "copy a file onto the working copy, Temp.dat", editor::FileOpen},
    {"FileClose",      "MenuFile",  "&Close",                  {},
     "close the working copy; the panes go blank", editor::FileClose},
    {"FileSave",       "MenuFile",  "&Save",                   {},
     "copy the working copy back onto the file", editor::FileSave},
    {"FileSaveAs",     "MenuFile",  "Save &As...",             {},
     "the same under another name", editor::FileSaveAs},
    {"FileMakePatch",  "MenuFile",  "Make &patch...",          {},
     "an IPS or BPS patch from the file to the working copy", editor::FileMakePatch},
    {"Sep1",           "MenuFile",  "-",                       {}, {}, nullptr},
    {"FileExit",       "MenuFile",  "E&xit",                   {},
     "end, after asking about edits not saved", FileExit},
    {"EditFind",       "MenuEdit",  "&Find",                   {},
     "find the text the text pane shows, from this page", editor::EditFind},
    {"Sep2",           "MenuEdit",  "-",                       {}, {}, nullptr},
    {"Sep3",           "MenuEdit",  "-",                       {}, {}, nullptr},
    {"EditGoTo",       "MenuEdit",  "&Go to offset...",        Key::Alt('g'),
     "go to an offset: decimal, or hex after 0x or $", editor::GoToOffset},
    {"EditUndo",       "MenuEdit",  "&Undo",                   Key::Alt('u'),
     "take the last edit back", editor::EditUndo},
    {"EditRedo",       "MenuEdit",  "&Redo",                   Key::Alt('r'),
     "write the edit undone last again", editor::EditRedo},
    {"EditHexDigits",  "MenuEdit",  "&Hex digits",             {},
     "the hex pane takes hex digits: high, then low", editor::ToggleHexDigits},
    {"TransSet",       "MenuTrans", "&Set Translation table",  {},
     "read another table", editor::TransSet},
    {"TransType",      "MenuTrans", "&Type through table",     {},
     "type text, written as the table's bytes", editor::TransTypeThrough},
    {"TransRelative",  "MenuTrans", "&Relative search...",     {},
     "find a word without a table", TransRelative},
    {"TransPointers",  "MenuTrans", "Find &pointers to here...", {},
     "the places that point at this byte", editor::TransFindPointers},
    {"TransTiles",     "MenuTrans", "T&iles...",               Key::Alt('i'),
     "the bytes as tiles; type a tile's character for a table", editor::TransTiles},
    {"HelpAbout",      "MenuHelp",  "&About",                  {},
     "who made Tavro", About},
    {"HelpKeys",       "MenuHelp",  "&Keys",                   Key::Function(KeyName::kF1),
     "this list", Help},
    {"",               "",          "",                        Key::Function(KeyName::kF3),
     "find again, from the byte after the cursor", editor::FindNext},
    {"",               "",          "",                        Key::Function(KeyName::kF5),
     "tiles: the next format", editor::NextTileFormat},
    {"",               "",          "",                        Key::Function(KeyName::kF6),
     "tiles: 1 to 4 a row", editor::NextTileColumns},
    {"",               "",          "",                        Key::Function(KeyName::kF7),
     "tiles: start a byte earlier", editor::TileStartBack},
    {"",               "",          "",                        Key::Function(KeyName::kF8),
     "tiles: start a byte later", editor::TileStartOn},
    {"",               "",          "",                        Key::Function(KeyName::kF9),
     "tiles: 8x8, 8x16 or 16x16", editor::NextTileSize},
};
// clang-format on

constexpr size_t kHelpColumn = 20;

// The caption as the menu shows it, without the ampersand and the dots.
std::string MenuText(std::string_view caption) {
  std::string out;
  for (char c : caption) {
    if (c != '&' && c != '.') {
      out += c;
    }
  }
  return out;
}

std::string TitleCaption(std::string_view name) {
  for (const MenuTitle& title : kTitles) {
    if (title.name == name) {
      return MenuText(title.caption);
    }
  }
  return {};
}

// What the F1 line names a row by: its keys, its key, or its menu item.
std::string HelpKeys(const Command& c) {
  if (!c.help.keys.empty()) {
    return std::string(c.help.keys);
  }
  if (c.key.kind != Key::Kind::kNone) {
    return c.key.Name();
  }
  return TitleCaption(c.menu) + ", " + MenuText(c.caption);
}

}  // namespace

bool Key::Matches(EventKind event, const host::Event& e) const {
  switch (kind) {
    case Kind::kNone:
      return false;
    case Kind::kAlt:
      return event == EventKind::kKeyPreview && e.type == host::Event::Type::kAlt &&
             (e.code == letter || e.code == letter - 'a' + 'A');
    case Kind::kSpecial:
      if (event != EventKind::kKeyPreview && event != EventKind::kKeyDown) {
        return false;
      }
      return e.type == host::Event::Type::kSpecial && e.key == special &&
             (other_mods_too ? (e.mods & mods) == mods : e.mods == mods);
    case Kind::kTyped:
      return event == EventKind::kKeyPress;
    case Kind::kCharacter:
      return event == EventKind::kKeyDown && e.type == host::Event::Type::kChar;
    case Kind::kPointer:
      return event == EventKind::kMouseDown || event == EventKind::kMouseMove;
    case Kind::kClick:
      return event == EventKind::kClick;
  }
  return false;
}

std::string Key::Name() const {
  switch (kind) {
    case Kind::kAlt:
      return std::string("Alt+") + static_cast<char>(letter - 'a' + 'A');
    case Kind::kSpecial: {
      std::string name = (mods & host::kCtrl) != 0 ? "Ctrl+" : "";
      if (special == KeyName::kPageUp) {
        return name + "PgUp";
      }
      if (special == KeyName::kPageDown) {
        return name + "PgDn";
      }
      return name + host::KeyNameText(special);
    }
    default:
      return {};
  }
}

std::span<const MenuTitle> MenuTitles() {
  return kTitles;
}

std::span<const Command> Commands() {
  return kCommands;
}

std::vector<std::string_view> PaneNames(Where where) {
  std::vector<std::string_view> names;
  constexpr std::pair<Where, std::string_view> kPanes[] = {
      {kOffsetPane, "Picture1"}, {kHexPane, "Picture2"}, {kTextPane, "Picture3"}};
  for (const auto& [pane, name] : kPanes) {
    if ((where & pane) != 0) {
      names.push_back(name);
    }
  }
  return names;
}

bool RunKey(State& s, Where where, EventKind kind, const EventArgs& e) {
  const Command* best = nullptr;
  for (const Command& c : kCommands) {
    const bool here = where == kWindow ? c.where == kWindow : (c.where & where) != 0;
    if (here && c.run && c.key.Matches(kind, e.event) &&
        (best == nullptr ||
         std::popcount(unsigned(c.key.mods)) > std::popcount(unsigned(best->key.mods)))) {
      best = &c;
    }
  }
  if (best == nullptr) {
    return false;
  }
  editor::RunCommand(s, [&] { best->run(s, e); });
  return true;
}

std::vector<std::string> HelpLines() {
  std::vector<std::string> lines;
  const Doc* listed = nullptr;
  for (const Command& c : kCommands) {
    if (c.help.text.empty() || (listed != nullptr && *listed == c.help)) {
      continue;
    }
    listed = &c.help;
    // The keys, then the first line of the text; its further lines below it.
    std::string left = HelpKeys(c);
    // Keys too long for the column have their text on the next line, so
    // that every text starts in the one column.
    if (left.size() >= kHelpColumn) {
      lines.push_back(left);
      left.clear();
    }
    left.resize(kHelpColumn, ' ');
    std::string_view text = c.help.text;
    size_t end = 0;
    while ((end = text.find('\n')) != std::string_view::npos) {
      lines.push_back(left + std::string(text.substr(0, end)));
      left.assign(kHelpColumn, ' ');
      text.remove_prefix(end + 1);
    }
    lines.push_back(left + std::string(text));
  }
  return lines;
}

bool Exit(State& s) {
  if (!editor::SaveBeforeExit(s)) {
    return false;
  }
  s.working_copy.Close();
  s.form.End();
  return true;
}

}  // namespace tavro::app
