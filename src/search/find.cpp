#include "search/find.h"

namespace tavro::search {

void EditFind(State&) {}
void FindNext(State&) {}

}  // namespace tavro::search
