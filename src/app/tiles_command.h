#pragma once

namespace tavro::app {

// `tavro tiles [OPTIONS] -o OUT.png FILE`: the tiles of FILE as a PNG
// picture. `argv` holds the arguments after "tiles". Returns the exit code:
// 0 when written, 2 for a usage error or a file that cannot be read or
// written (told on standard error).
int RunTilesCommand(int argc, char** argv);

}  // namespace tavro::app
