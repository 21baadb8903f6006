#pragma once

#include <optional>
#include <string>

#include "editor/state.h"

namespace tavro::editor {

// Which of the files being edited `name` names, by any name or link, as the
// user knows it: "the working copy", or the Filename caption for the file
// the working copy was opened from; nothing for neither. A command that
// writes a file of its own (Make patch, the table relative search makes) is
// refused there, so that it never replaces what it reads.
std::optional<std::string> EditedFileAt(const State& s, const std::string& name);

}  // namespace tavro::editor
