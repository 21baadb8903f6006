#pragma once

namespace tavro::app {

// `tavro relative [--unit 8|16le|16be] WORD FILE`: prints every hit of the
// relative search for WORD in FILE, one a line ("0x1A2B A=41"). `argv` holds
// the arguments after "relative". Returns the exit code: 0 when something
// was found, 1 when nothing was, 2 for a usage error or a file that cannot
// be read (told on standard error).
int RunRelativeCommand(int argc, char** argv);

}  // namespace tavro::app
