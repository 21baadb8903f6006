#pragma once

namespace tavro::app {

// `tavro dump ...` and `tavro insert ...`: `argv` holds the arguments after
// the command's name. Each returns the exit code: 0 done, 1 nothing written
// for errors in the script, 2 a usage or file error (told on standard error).
int RunDumpCommand(int argc, char** argv);
int RunInsertCommand(int argc, char** argv);

}  // namespace tavro::app
