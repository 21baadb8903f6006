#pragma once

#include "editor/state.h"

namespace tavro::editor {

// Translation, Find pointers to here...: lists the places whose value, read
// as a file offset or a SNES or Game Boy address, points at the cursor's
// byte, nearest first; Enter goes to one.
void TransFindPointers(State& s);

}  // namespace tavro::editor
