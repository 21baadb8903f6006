#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro relative [--unit 8|16le|16be] WORD FILE...`: prints every hit of
// the relative search for WORD in each FILE, one a line. Its exit code: 0
// when something was found, 1 when nothing was, 2 for a usage error or a
// file that cannot be read (told on standard error).
extern const Subcommand kRelativeCommand;

}  // namespace tavro::app
