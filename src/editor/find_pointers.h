#pragma once

#include "editor/state.h"

namespace tavro::editor {

// Translation, Find pointers to here...: lists the places that point at the
// cursor's byte: first the pointers of the tables the finder finds in the
// file through the table, each as its table reads it, then, nearest first,
// those in no table whose value, read as a file offset or a SNES or Game
// Boy address, points there; Enter goes to one. The tables found are kept
// in `s.found_pointers` until the copy or the table changes, so that the
// next call need not look again.
void TransFindPointers(State& s);

}  // namespace tavro::editor
