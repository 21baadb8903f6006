#pragma once

#include "editor/state.h"

namespace tavro::editor {

// Translation, Find pointers to here...: lists the places that point at the
// cursor's byte: first the pointers of the tables the finder finds in the
// file through the table, each as its table reads it, then, nearest first,
// those in no table whose value, read as a file offset or a SNES or Game
// Boy address, points there; Enter goes to one.
void TransFindPointers(State& s);

}  // namespace tavro::editor
