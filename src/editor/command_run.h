#pragma once

#include "editor/state.h"

namespace tavro::editor {

// Runs a command of the menus or a command key. One that changed the file,
// the page, the cursor or the table and said nothing of its own leaves
// "Ready" in `Status`, so that no word about the file before it stays.
void RunCommand(State& s, void (*run)(State&));

}  // namespace tavro::editor
