#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "editor/state.h"

namespace tavro::editor {

// Edit, Find: ask for a text and show its first occurrence from the page shown on.
void EditFind(State& s);
// F3: search again for the last text, from the byte after the cursor.
void FindNext(State& s);

// When a scan starts to show its progress in the `Status` label (and to look
// for Esc), and how often after that.
struct ProgressTiming {
  std::chrono::milliseconds delay{200};
  std::chrono::milliseconds interval{50};
};

// What both commands do once they have a text (UTF-8, not empty): encode it through
// the table, scan the working copy from `start` (counted from 0) to its end
// and show the match with the cursor on its first byte, or say "NOT FOUND!".
// A scan stopped with Esc changes nothing and says nothing.
void SearchAndShow(State& s,
                   const std::string& text,
                   int64_t start,
                   const ProgressTiming& timing = {});

}  // namespace tavro::editor
