#include "app/startup.h"

#include "editor/file_commands.h"
#include "editor/page_view.h"
#include "editor/set_table.h"
#include "table/table_file.h"

namespace tavro::app {

namespace {

// Apart from StartUp, so that the table loaded (8 KiB, on the stack until it
// is moved into the state) is gone from the stack before the first page is
// drawn, which would else run that much deeper in it.
[[gnu::noinline]] void LoadStartupTable(State& s) {
  std::optional<std::string> problem;
  table::TableNotes notes;
  s.table = table::LoadStartupTable(*s.startup_table, &problem, &notes);
  if (problem) {
    s.boxes.Message(*problem);
  }
  editor::ShowTableNotes(s, *s.startup_table, notes);
}

}  // namespace

void StartUp(State& s) {
  if (s.startup_table) {
    LoadStartupTable(s);
  } else {
    editor::ShowTableNotes(s, s.table_name, s.startup_table_notes);
  }
  // A FILE that cannot be read, or whose copy Esc stopped, has been told;
  // the working copy serves as it is. The window shows while it is copied,
  // with the copy's progress.
  bool opened_file = false;
  if (s.startup_file) {
    s.form.Show();
    opened_file = editor::OpenFile(s, *s.startup_file, *s.startup_file);
  }
  if (!editor::OpenWorkingCopy(s, /*empty_is_missing=*/!opened_file)) {
    return;
  }
  editor::ShowPage(s, 0);
}

}  // namespace tavro::app
