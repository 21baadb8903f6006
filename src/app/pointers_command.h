#pragma once

namespace tavro::app {

// `tavro pointers [-t TABLE] [--end XX]... [--size 2|3|4] [--endian le|be]
// [--map MAP] [--header N] FILE`: lists candidate pointer tables of FILE,
// the most likely first. `argv` holds the arguments after the command's
// name. Returns the exit code: 0 candidates found, 1 none, 2 an error.
int RunPointersCommand(int argc, char** argv);

}  // namespace tavro::app
