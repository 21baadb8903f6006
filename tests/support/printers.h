#pragma once

// How the tests print the program's values when an expectation fails. They
// live here, not beside the types: the program never prints them, and a
// stream in the program would link the C++ library's locales into it.
#include <ostream>

#include "host/event.h"
#include "relsearch/scan.h"
#include "search/scanner.h"

namespace tavro::host {
std::ostream& operator<<(std::ostream& os, const Event& event);
}  // namespace tavro::host

namespace tavro::search {
std::ostream& operator<<(std::ostream& out, const SearchResult& result);
}  // namespace tavro::search

namespace tavro::relsearch {
std::ostream& operator<<(std::ostream& out, const Hit& hit);
}  // namespace tavro::relsearch
