#pragma once

namespace tavro::app {

// `tavro find [-t TABLE] [-c] TEXT FILE...`: the window's Find over files,
// each match printed as FILE:0xOFFSET (or each file's count with -c).
// `argv` holds the arguments after the command's name. Returns the exit
// code, as grep's: 0 something matched, 1 nothing did, 2 an error.
int RunFindCommand(int argc, char** argv);

}  // namespace tavro::app
