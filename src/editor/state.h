#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "edit/history.h"
#include "files/working_copy.h"
#include "host/form.h"
#include "table/line_reader.h"
#include "table/translation_table.h"
#include "view/page_layout.h"

namespace tavro {

// The program's name and version: the title of every input box, and what the
// About box welcomes the user to.
inline constexpr std::string_view kProductTitle = "Tavro 2.0 BETA 2";

// The window's controls that the handlers work on, looked up once when the
// window is built, so that a wrong name fails there and not in a handler.
// The design's names are in the comments.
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

// What the handlers share: the window, the translation table, the working
// copy, the page number and the cursor index. One instance lives in main and
// is handed to every handler.
struct State {
  explicit State(host::Form& f) : form(f) {}

  host::Form& form;
  Controls ui;
  table::TranslationTable table;
  files::WorkingCopy working_copy;
  // The page shown: bytes page_number * 192 to page_number * 192 + 191. It is
  // the scroll bar's value; only the scroll bar's change handler writes it
  // (editor::ScrollBarChange), and a page change goes through editor::ShowPage.
  int64_t page_number = 0;
  // The cursor's place within the page; typing may carry it past 191.
  int64_t cursor_index = 0;
  // Offsets counted from 0 of the page's first byte and of the cursor's byte.
  int64_t page_start() const { return view::PageStart(page_number); }
  int64_t cursor_offset() const { return view::OffsetPlus(page_start(), cursor_index); }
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

  // Start-up: the table file to read (none when the command line gave a
  // table already), the file name of a table the command line gave, which
  // the `ASCIITable` label shows as after Set Translation table, and a file
  // to open.
  std::optional<std::string> startup_table = "ASCII.TBL";
  std::optional<std::string> command_line_table;
  // What the load of a table named on the command line found.
  table::TableNotes startup_table_notes;
  std::optional<std::string> startup_file;
};

}  // namespace tavro
