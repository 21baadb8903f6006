#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/working_copy.h"
#include "host/form.h"
#include "table/line_reader.h"
#include "table/translation_table.h"

namespace tavro {

// What the handlers share: the window, the translation table, the working
// copy, the page number and the cursor index. One instance lives in main and
// is handed to every handler.
struct State {
  explicit State(host::Form& f) : form(f) {}

  host::Form& form;
  table::TranslationTable table;
  files::WorkingCopy working_copy;
  // The page shown: bytes page_number * 192 to page_number * 192 + 191.
  int64_t page_number = 0;
  // The cursor's place within the page; typing may carry it past 191.
  int64_t cursor_index = 0;
  // The text of the last search::Find, for search::Find next.
  std::optional<std::string> last_search;

  // Start-up: the table file to read (none when the command line gave a
  // table already) and a file to open.
  std::optional<std::string> startup_table = "ASCII.TBL";
  // What the load of a table named on the command line found.
  table::TableNotes startup_table_notes;
  std::optional<std::string> startup_file;
};

}  // namespace tavro
