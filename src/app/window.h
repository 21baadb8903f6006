#pragma once

#include <string>

#include "editor/state.h"
#include "host/form.h"

namespace tavro::app {

// The window's outer rectangle on the screen.
inline constexpr host::Rect kWindowRect{0, 2, 80, 19};

// Creates the window `Tavro` with its controls and menus, hidden, each
// placed, coloured and captioned as kControls says, binds the window's
// events and every row of the command table,
// and sets the render step to run before every screen. Throws
// std::logic_error when a binding names no control or a command's key is
// taken by a menu title.
void BuildWindow(host::Form& form, State& state);

// The About box's text: seven lines joined by character 13.
std::string AboutText();

}  // namespace tavro::app
