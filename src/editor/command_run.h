#pragma once

#include <functional>

#include "editor/state.h"

namespace tavro::editor {

// Runs a row of the command table: a menu item, a key or a mouse action. One that changed the file,
// the page, the cursor or the table and said nothing of its own leaves
// "Ready" in `Status`, so that no word about the file before it stays.
void RunCommand(State& s, const std::function<void()>& run);

}  // namespace tavro::editor
