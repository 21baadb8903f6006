#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/command_line.h"

namespace tavro::app {

// Every subcommand, in the order `tavro --help` lists them: a new one is a
// row here and its own file.
std::span<const Subcommand* const> Subcommands();

// The subcommand called `name`, or null.
const Subcommand* FindSubcommand(std::string_view name);

// `tavro --help`'s lines of the subcommands, one each, made from their rows:
// "       tavro NAME [OPTIONS] SYNOPSIS  (tavro NAME --help)", the pointers
// to their help lined up.
std::string SubcommandLines();

}  // namespace tavro::app
