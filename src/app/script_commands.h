#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro dump ...` and `tavro insert ...`. Their exit code: 0 done, 1
// nothing written for errors in the script, 2 a usage or file error (told on
// standard error).
extern const Subcommand kDumpCommand;
extern const Subcommand kInsertCommand;

}  // namespace tavro::app
