#pragma once

#include <string>

#include "editor/state.h"

namespace tavro::editor {

// Translation, Set Translation table: read another table file and show the
// page with it.
void TransSet(State& s);

// Reads the table file `name` (as typed) and puts it in use, its name in the
// `ASCIITable` label, and redraws the page. A failure is told in a message
// box and changes nothing; returns whether the table was loaded.
bool UseTableFile(State& s, const std::string& name);

}  // namespace tavro::editor
