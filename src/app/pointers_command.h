#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro pointers [-t TABLE] [--end XX]... [--size 2|3|4] [--endian le|be]
// [--map MAP] [--header N] FILE`: lists candidate pointer tables of FILE,
// the most likely first. Its exit code: 0 candidates found, 1 none, 2 an
// error.
extern const Subcommand kPointersCommand;

}  // namespace tavro::app
