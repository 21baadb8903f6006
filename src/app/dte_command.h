#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro dte [-t TABLE] --free FROM-TO... [--min N] [--max N] [--encode-all]
// [--list] [-o NEW_TABLE] SCRIPT...`: chooses entries for the table's free
// codes from the scripts' texts. Its exit code: 0 done; 1 nothing to choose
// from, or strings that the table cannot spell (told on standard error); 2 a
// usage or file error.
extern const Subcommand kDteCommand;

}  // namespace tavro::app
