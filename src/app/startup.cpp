#include "app/startup.h"

#include "editor/file_commands.h"
#include "editor/page_view.h"
#include "host/cp437.h"
#include "table/table_file.h"

namespace tavro::app {

void StartUp(State& s) {
  if (s.startup_table) {
    std::optional<std::string> problem;
    s.table = table::LoadStartupTable(*s.startup_table, &problem);
    if (problem) {
      s.form.MessageBox(*problem);
    }
  }
  if (s.command_line_table) {
    s.ui.table_label->SetCaption(host::TextFromPath(*s.command_line_table));
  }
  // A FILE that cannot be read, or whose copy Esc stopped, has been told;
  // the working copy serves as it is. The window shows while it is copied,
  // with the copy's progress.
  bool opened_file = false;
  if (s.startup_file) {
    s.form.Show();
    // The command line names the file as the file system does.
    opened_file = editor::OpenFile(s, host::TextFromPath(*s.startup_file), *s.startup_file);
  }
  if (!editor::OpenWorkingCopy(s, /*empty_is_missing=*/!opened_file)) {
    return;
  }
  editor::ShowPage(s, 0);
}

}  // namespace tavro::app
