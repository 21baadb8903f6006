#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro find [-t TABLE] [-c] TEXT FILE...`: the window's Find over files,
// each match printed as FILE:0xOFFSET (or each file's count with -c). Its
// exit code, as grep's: 0 something matched, 1 nothing did, 2 an error.
extern const Subcommand kFindCommand;

}  // namespace tavro::app
