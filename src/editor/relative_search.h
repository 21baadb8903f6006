#pragma once

#include <cstddef>

#include "editor/progress.h"
#include "editor/state.h"

namespace tavro::editor {

// The hits a relative search lists at most; a scan that finds more stops
// there and says so in the list's title.
inline constexpr size_t kMostRelativeHits = 10000;

// Translation, Relative search...: asks for a word (letters of one case or
// kana, a blank or ? for any character) and the unit its letters are stored
// in, lists every hit from the first byte of the page shown to the end of
// the working copy, and on Enter places the cursor on the hit chosen. T in
// the list writes the table the hit implies, loads it and goes to the hit.
void TransRelative(State& s, const ProgressTiming& timing = {});

}  // namespace tavro::editor
