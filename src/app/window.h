#pragma once

#include "editor/state.h"
#include "host/form.h"

namespace tavro::app {

// The window's outer rectangle on the screen.
inline constexpr host::Rect kWindowRect{0, 2, 80, 19};

// Creates the window `Tavro` with its controls and menus, hidden, with
// their design-time properties, and binds the handlers.
void BuildWindow(host::Form& form, State& state);

// The About box's text: seven lines joined by character 13.
std::string AboutText();

// The F1 box: every key and mouse action.
std::string HelpText();

}  // namespace tavro::app
