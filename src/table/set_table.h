#pragma once

#include "app/state.h"

namespace tavro::table {

// Translation, Set Translation table: read another table file and show the
// page with it.
void TransSet(State& s);

}  // namespace tavro::table
