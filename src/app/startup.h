#pragma once

#include "editor/state.h"

namespace tavro::app {

// The window's load handler: read the default table, open the working copy,
// set the scroll range and the page number, draw the first page.
void StartUp(State& s);

}  // namespace tavro::app
