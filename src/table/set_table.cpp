#include "table/set_table.h"

namespace tavro::table {

void TransSet(State&) {}

}  // namespace tavro::table
