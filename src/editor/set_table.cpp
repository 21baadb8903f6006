#include "editor/set_table.h"

#include <string>

#include "base/error.h"
#include "editor/page_view.h"
#include "table/table_file.h"

namespace tavro::editor {

void ShowTableNotes(State& s, const table::TableNotes& notes) {
  if (notes.repeated_keys > 0) {
    s.status = {table::RepeatedKeysNote(notes)};
  }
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
  ShowTableNotes(s, notes);
  FreshDrawing(s);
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
