#include "editor/set_table.h"

#include <string>
#include <vector>

#include "base/error.h"
#include "editor/page_view.h"
#include "table/table_file.h"

namespace tavro::editor {

void ShowTableNotes(State& s, const std::string& name, const table::TableNotes& notes) {
  const std::vector<std::string> lines = table::TableNoteLines(notes);
  if (lines.empty()) {
    return;
  }
  // A box, not the status line: a note must be read to its line number.
  std::string text = name;
  for (const std::string& line : lines) {
    text += '\r';
    text += line;
  }
  s.boxes.Message(text);
}

bool UseTableFile(State& s, const std::string& name) {
  // The new table is read whole before it replaces the old one, so a failed
  // load leaves the old table, and its name in the label, in use.
  table::TranslationTable loaded;
  table::TableNotes notes;
  try {
    loaded = table::LoadTableFile(name, &notes);
  } catch (const base::RuntimeError& error) {
    s.boxes.Message(table::LoadFailureMessage(error, name));
    return false;
  }
  s.table = std::move(loaded);
  s.table_name = name;
  FreshDrawing(s);
  ShowTableNotes(s, name, notes);
  return true;
}

void TransSet(State& s) {
  const std::string answer = s.boxes.Input("Open ASCII file...", kProductTitle);
  // Cancel and an empty answer mean "never mind", not a file named "".
  if (answer.empty()) {
    return;
  }
  UseTableFile(s, answer);
}

}  // namespace tavro::editor
