#pragma once

namespace tavro::app {

// `tavro dte [-t TABLE] --free FROM-TO... [--min N] [--max N] [--encode-all]
// [--list] [-o NEW_TABLE] SCRIPT...`: chooses entries for the table's free
// codes from the scripts' texts. `argv` holds the arguments after the
// command's name. Returns the exit code: 0 done; 1 nothing to choose from,
// or strings that the table cannot spell (told on standard error); 2 a
// usage or file error.
int RunDteCommand(int argc, char** argv);

}  // namespace tavro::app
