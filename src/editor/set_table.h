#pragma once

#include "editor/state.h"

namespace tavro::editor {

// Translation, Set Translation table: read another table file and show the
// page with it.
void TransSet(State& s);

}  // namespace tavro::editor
