#pragma once

#include <string>

#include "editor/state.h"
#include "table/line_reader.h"

namespace tavro::editor {

// Translation, Set Translation table: read another table file and show the
// page with it.
void TransSet(State& s);

// After a load that found something to note (keys defined more than once,
// linked entries without a count), a message box names the table `name` and
// says what and where, a line each; otherwise nothing is shown.
void ShowTableNotes(State& s, const std::string& name, const table::TableNotes& notes);

// Reads the table file `name` (as typed) and puts it in use, its name in the
// `ASCIITable` label, with a fresh drawing of the page. A failure is told in
// a message box and changes nothing; returns whether the table was loaded.
bool UseTableFile(State& s, const std::string& name);

}  // namespace tavro::editor
