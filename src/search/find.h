#pragma once

#include "app/state.h"

namespace tavro::search {

// Edit, Find: ask for a text and show its first occurrence from the page shown on.
void EditFind(State& s);
// F3: search again for the last text, from the byte after the cursor.
void FindNext(State& s);

}  // namespace tavro::search
