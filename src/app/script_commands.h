#pragma once

#include <string_view>

namespace tavro::app {

// Whether `name` is one of the script subcommands, "dump" or "insert".
bool IsScriptCommand(std::string_view name);

// Runs `tavro dump ...` or `tavro insert ...`; argv[0] is the subcommand's
// name. Returns the exit code: 0 done, 1 nothing written for errors in the
// script, 2 a usage or file error.
int RunScriptCommand(int argc, char** argv);

}  // namespace tavro::app
