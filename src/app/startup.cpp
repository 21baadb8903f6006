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
  // A FILE that cannot be read has been told; the working copy serves as it is.
  if (s.startup_file) {
    // The command line names the file as the file system does.
    editor::CopyFileIn(s, host::TextFromPath(*s.startup_file), *s.startup_file);
  }
  if (!editor::OpenWorkingCopy(s)) {
    return;
  }
  editor::ShowPage(s, 0);
}

}  // namespace tavro::app
