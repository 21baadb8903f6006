#pragma once

#include <string>

#include "editor/progress.h"
#include "editor/state.h"
#include "search/text_search.h"

namespace tavro::editor {

// Edit, Find: ask for a text and show its first occurrence from the page shown on.
void EditFind(State& s);
// F3: search again for the last text, from the byte after the cursor.
void FindNext(State& s);

// What both commands do once they have a text (UTF-8, not empty): look for it in
// what the text pane shows for the working copy's bytes from
// range.decode_from on (range.length is read here), and place the cursor on
// the match's first byte as a press on it would, or say "NOT FOUND!". A scan
// stopped with Esc changes nothing and says nothing.
void SearchAndShow(State& s,
                   const std::string& text,
                   const search::TextRange& range,
                   const ProgressTiming& timing = {});

}  // namespace tavro::editor
