#pragma once

#include <string>

#include "editor/state.h"
#include "table/line_reader.h"

namespace tavro::editor {

// Translation, Set Translation table: read another table file and show the
// page with it.
void TransSet(State& s);

// After a load that found keys defined more than once, `Status` says how
// many and where the first repeat is; otherwise it is left as it is.
void ShowTableNotes(State& s, const table::TableNotes& notes);

// Reads the table file `name` (as typed) and puts it in use, its name in the
// `ASCIITable` label, with a fresh drawing of the page. A failure is told in
// a message box and changes nothing; returns whether the table was loaded.
bool UseTableFile(State& s, const std::string& name);

}  // namespace tavro::editor
