#include "app/commands.h"

#include <array>

#include "app/window.h"
#include "editor/cursor.h"
#include "editor/file_commands.h"
#include "editor/find.h"
#include "editor/find_pointers.h"
#include "editor/make_patch.h"
#include "editor/navigation.h"
#include "editor/relative_search.h"
#include "editor/set_table.h"
#include "editor/type_through.h"
#include "editor/undo.h"

namespace tavro::app {

namespace {

using host::KeyName;

void About(State& s) {
  s.boxes.Message(AboutText());
}

void Help(State& s) {
  s.boxes.List("Keys and mouse", HelpLines(), "Esc closes", "");
}

constexpr MenuTitle kTitles[] = {
    {"MenuFile", "&File"},
    {"MenuEdit", "&Edit"},
    {"MenuTrans", "&Translation"},
    {"MenuHelp", "&Help"},
};

// clang-format off
constexpr Command kCommands[] = {
    // name            menu         caption                    key
    {"FileNew",        "MenuFile",  "&New",                    {}, "", nullptr},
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
    {"Sep1",           "MenuFile",  "-",                       {}, "", nullptr},
    {"FileExit",       "MenuFile",  "E&xit",                   {},
     "end, after asking about edits not saved", [](State& s) { Exit(s); }},
    {"EditFind",       "MenuEdit",  "&Find",                   {},
     "find the text the text pane shows, from this page", editor::EditFind},
    {"Sep2",           "MenuEdit",  "-",                       {}, "", nullptr},
    {"Sep3",           "MenuEdit",  "-",                       {}, "", nullptr},
    {"EditGoTo",       "MenuEdit",  "&Go to offset...",        Shortcut::Alt('g'),
     "go to an offset: decimal, or hex after 0x or $", editor::GoToOffset},
    {"EditUndo",       "MenuEdit",  "&Undo",                   Shortcut::Alt('u'),
     "take the last edit back", editor::EditUndo},
    {"EditRedo",       "MenuEdit",  "&Redo",                   Shortcut::Alt('r'),
     "write the edit undone last again", editor::EditRedo},
    {"EditHexDigits",  "MenuEdit",  "&Hex digits",             {},
     "the hex pane takes hex digits: high, then low", editor::ToggleHexDigits},
    {"TransSet",       "MenuTrans", "&Set Translation table",  {},
     "read another table", editor::TransSet},
    {"TransType",      "MenuTrans", "&Type through table",     {},
     "type text, written as the table's bytes", editor::TransTypeThrough},
    {"TransRelative",  "MenuTrans", "&Relative search...",     {},
     "find a word without a table",
     [](State& s) { editor::TransRelative(s); }},
    {"TransPointers",  "MenuTrans", "Find &pointers to here...", {},
     "the places that point at this byte", editor::TransFindPointers},
    {"HelpAbout",      "MenuHelp",  "&About",                  {},
     "who made Tavro", About},
    {"",               "",          "",                        Shortcut::Function(KeyName::kF1),
     "this list", Help},
    {"",               "",          "",                        Shortcut::Function(KeyName::kF3),
     "find again, from the byte after the cursor", editor::FindNext},
};
// clang-format on

// The mouse and the keys of the panes, which are no commands of their own.
constexpr std::string_view kPaneKeys[] = {
    "Left button         place the cursor in the hex or text pane; drag",
    "Offset pane click   draw the page again (removes the cursor marks)",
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
    "F10, Alt+letter     open the menus (Esc closes them); Alt+Space the",
    "                    control menu",
};

constexpr size_t kHelpColumn = 20;

// The caption as the menu shows it, without the ampersand and the dots.
std::string Shown(std::string_view caption) {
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
      return Shown(title.caption);
    }
  }
  return {};
}

}  // namespace

bool Shortcut::Matches(const host::Event& e) const {
  switch (kind) {
    case Kind::kNone:
      return false;
    case Kind::kAlt:
      return e.type == host::Event::Type::kAlt &&
             (e.code == letter || e.code == letter - 'a' + 'A');
    case Kind::kFunction:
      return e.IsSpecial(function);
  }
  return false;
}

std::string Shortcut::Name() const {
  switch (kind) {
    case Kind::kNone:
      return {};
    case Kind::kAlt:
      return std::string("Alt+") + static_cast<char>(letter - 'a' + 'A');
    case Kind::kFunction:
      return host::KeyNameText(function);
  }
  return {};
}

std::span<const MenuTitle> MenuTitles() {
  return kTitles;
}

std::span<const Command> Commands() {
  return kCommands;
}

std::vector<std::string> HelpLines() {
  std::vector<std::string> lines(std::begin(kPaneKeys), std::end(kPaneKeys));
  for (const Command& c : kCommands) {
    if (c.help.empty()) {
      continue;
    }
    std::string left = c.key.kind != Shortcut::Kind::kNone
                           ? c.key.Name()
                           : TitleCaption(c.menu) + ", " + Shown(c.caption);
    // A name too long for the column has its help on the next line, so that
    // every help text starts in the one column.
    if (left.size() >= kHelpColumn) {
      lines.push_back(left);
      left.clear();
    }
    left.resize(kHelpColumn, ' ');
    lines.push_back(left + std::string(c.help));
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
