#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro tiles [OPTIONS] -o OUT.png FILE`: the tiles of FILE as a PNG
// picture. Its exit code: 0 when written, 2 for a usage error or a file that
// cannot be read or written (told on standard error).
extern const Subcommand kTilesCommand;

}  // namespace tavro::app
