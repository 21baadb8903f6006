#pragma once

#include <string>

#include "editor/state.h"

namespace tavro::editor {

// File, Make patch...: a patch from the file that Filename names, as it is
// on disk, to the working copy with its edits. It asks for the patch's name
// (offering NAME.bps beside the file; .ips for an IPS patch) and before
// replacing a file; the work shows its progress and Esc stops it.
void FileMakePatch(State& s);

// The name offered for a patch of `file`: NAME.bps for NAME.EXT or NAME, in
// the same folder. The extension is what follows the name's last dot, unless
// that dot begins the name (".profile").
std::string OfferedPatchName(const std::string& file);

}  // namespace tavro::editor
