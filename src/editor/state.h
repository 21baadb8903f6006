#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/history.h"
#include "editor/shown_page.h"
#include "editor/tile_view.h"
#include "files/working_copy.h"
#include "host/boxes.h"
#include "host/form.h"
#include "script/pointers.h"
#include "table/line_reader.h"
#include "table/translation_table.h"
#include "view/page_layout.h"

namespace tavro {

struct TypingTables;

// The program's name and version: the title of every input box, and what the
// About box welcomes the user to.
inline constexpr std::string_view kProductTitle = "Tavro 2.0 BETA 2";

// The window's controls that the render step draws, looked up once when the
// window is built, so that a wrong name fails there and not later. Each
// comment names the control as the form knows it.
struct Controls {
  host::PictureBox* offset_pane = nullptr;  // Picture1
  host::PictureBox* hex_pane = nullptr;     // Picture2
  host::PictureBox* text_pane = nullptr;    // Picture3
  host::ScrollBar* scroll_bar = nullptr;    // VScroll1
  host::Label* filename_label = nullptr;    // Filename
  host::Label* offset_label = nullptr;      // Offset
  host::Label* status_label = nullptr;      // Status
  host::Label* table_label = nullptr;       // ASCIITable
};

// A label's caption: UTF-8, or code page 437 for the raw bytes that a walk
// of the text pane reads, which UTF-8 could not give back byte for byte.
struct Caption {
  std::string text;
  bool utf8 = true;
  // Said before the command now running, which has said nothing yet
  // (editor::RunCommand).
  bool earlier = false;

  static Caption Cp437(std::string text) { return {std::move(text), false}; }
  bool operator==(const Caption&) const = default;
};

// The cursor marks: two over the hex digits of byte `column` (0 to 16; 16
// lies right of the pane) of pane row `row`, only over the low digit with
// `low_digit`, and one in the text pane, placed as `text` says.
struct Marks {
  enum class Text : uint8_t {
    kByteColumn,  // at the byte column itself (a press in the hex pane)
    kPointer,     // at cell `pointer_x`, where the pointer pressed
    kByteText,    // where the byte's text begins: the widths before it
    kToken,       // over the first character of the token that holds the byte
  };
  int64_t row = 0;
  int64_t column = 0;
  Text text = Text::kByteColumn;
  int64_t pointer_x = 0;
  bool low_digit = false;

  bool operator==(const Marks&) const = default;
};

// A key typed in the hex pane: its code echoed over byte `column` of `row`.
struct Echo {
  int64_t row = 0;
  int64_t column = 0;
  int key_code = 0;

  bool operator==(const Echo&) const = default;
};

// What stands over the page as it was last drawn: the cursor marks and the
// echoes of keys typed in the hex pane since. The hex pane's keys do not
// draw the page again, so while echoes stand the panes show the page as it
// was before them (`page_under_echoes`). A fresh drawing has none of these.
struct Overlays {
  std::optional<Marks> marks;
  std::vector<Echo> echoes;
  std::optional<PageKey> page_under_echoes;

  bool operator==(const Overlays&) const = default;
};

// What the handlers share: the window, the translation table, the working
// copy, the page number, the cursor, and what the labels say. One instance
// lives in main and is handed to every handler. Handlers change it; the
// render step (editor::Render) draws the panes and labels from it before
// each screen is presented.
struct State {
  explicit State(host::Form& f) : form(f), boxes(f) {}
  // With boxes answered by someone other than the form (a test).
  State(host::Form& f, host::Boxes& b) : form(f), boxes(b) {}

  host::Form& form;
  host::Boxes& boxes;
  Controls ui;
  table::TranslationTable table;
  files::WorkingCopy working_copy;
  // The page shown: bytes page_number * 192 to page_number * 192 + 191, and
  // the last page the scroll bar offers (the pages run from 0). The scroll
  // bar draws them; a page is turned through editor::ShowPage or
  // editor::TurnPage, the last page set through editor::SetLastPage.
  int64_t page_number = 0;
  int64_t last_page = 0;
  // The cursor's place within the page; typing may carry it past 191.
  int64_t cursor_index = 0;
  // Offsets counted from 0 of the page's first byte and of the cursor's byte.
  int64_t page_start() const { return view::PageStart(page_number); }
  int64_t cursor_offset() const { return view::OffsetPlus(page_start(), cursor_index); }

  Overlays overlays;
  // What `Offset` shows: the offset the cursor was put on, typed on to or
  // the page turned at; nothing at first.
  std::optional<int64_t> offset_shown;
  Caption status{"Ready", false};
  // What `Filename` shows: the user's file as typed, or the working copy.
  std::string filename_caption = "temp.dat";
  // What `ASCIITable` shows: the name a table was loaded by, if any.
  std::string table_name;

  // The user's file that Save writes, as the file system names it, byte for
  // byte, whatever `Filename` can show of it. None while the working copy is
  // the file (the start-up caption "temp.dat") and after Close: Save then
  // asks for a name.
  std::optional<std::string> file;
  // The undo history of the working copy's edits since it was opened.
  edit::History history;
  // Edit, Hex digits: the hex pane takes hex digits, the high digit of a
  // byte and then its low digit. `low_digit_at` is the byte whose low digit
  // is next; any other cursor place takes the high digit.
  bool hex_digits = false;
  std::optional<int64_t> low_digit_at;
  // The text of the last Find, for Find next.
  std::optional<std::string> last_search;
  // Translation, Type through table: while on, keys typed in the text pane
  // are text, gathered in `typed_pending` (UTF-8) until they spell an entry.
  bool type_through_table = false;
  std::string typed_pending;
  // What typing needs of the table, made the first time it is needed.
  std::shared_ptr<TypingTables> typing;
  // Translation, Tiles...: the hex pane's tiles and the table made from them.
  TileView tiles;
  // The pointer tables Find pointers to here... found, kept while the
  // working copy and the table are as they were then (their serial and
  // version): any edit, undo, open or table load makes it stale.
  struct FoundPointers {
    uint64_t copy_serial = 0;
    uint64_t table_version = 0;
    std::vector<script::PointerTable> tables;
  };
  std::optional<FoundPointers> found_pointers;

  // The pages read for the panes and the cursor.
  mutable PageCache pages;
  // What the render step drew into the panes last, so that an unchanged page
  // is not drawn again.
  struct Rendered {
    bool panes_blank = true;
    PageKey page;
    Overlays overlays;
    bool operator==(const Rendered&) const = default;
  };
  std::optional<Rendered> rendered;

  // Start-up: the table file to read (none when the command line gave a
  // table already), what the load of a table named on the command line
  // found, and a file to open.
  std::optional<std::string> startup_table = "ASCII.TBL";
  table::TableNotes startup_table_notes;
  std::optional<std::string> startup_file;
};

}  // namespace tavro
