#pragma once

#include "editor/state.h"

namespace tavro::editor {

// File, Make patch...: a patch from the file that Filename names, as it is
// on disk, to the working copy with its edits. It asks for the patch's name
// (offering NAME.bps beside the file; .ips for an IPS patch) and before
// replacing a file; the work shows its progress and Esc stops it.
void FileMakePatch(State& s);

}  // namespace tavro::editor
