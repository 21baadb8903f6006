#pragma once

#include <string>
#include <string_view>

namespace tavro::app {

// A command-line argument as an error message on standard error may show
// it: control characters and bytes that are not UTF-8 become \xHH, so that
// an argument cannot send commands to the terminal.
std::string Printable(std::string_view argument);

}  // namespace tavro::app
