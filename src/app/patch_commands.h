#pragma once

namespace tavro::app {

// `tavro patch [--format ips|bps] ORIGINAL MODIFIED PATCH` and
// `tavro apply [-o OUT] PATCH FILE`: `argv` holds the arguments after the
// command's name. Each returns the exit code: 0 done; 1 (patch) the files
// are identical, no patch written; 2 a usage, file or patch error (told on
// standard error).
int RunPatchCommand(int argc, char** argv);
int RunApplyCommand(int argc, char** argv);

}  // namespace tavro::app
