#pragma once

#include "app/command_line.h"

namespace tavro::app {

// `tavro patch [--format ips|bps] ORIGINAL MODIFIED PATCH` and
// `tavro apply [-o OUT] PATCH FILE`. Their exit code: 0 done; 1 (patch) the
// files are identical, no patch written; 2 a usage, file or patch error
// (told on standard error).
extern const Subcommand kPatchCommand;
extern const Subcommand kApplyCommand;

}  // namespace tavro::app
