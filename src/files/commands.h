#pragma once

#include "app/state.h"

namespace tavro::files {

// Opens the working copy and sets the scroll range from its length. False,
// after telling the user why, when it is empty ("File not found") or cannot
// be opened; the caller then draws nothing.
bool OpenWorkingCopy(State& s);

// The File menu.
void FileOpen(State& s);
void FileSave(State& s);
void FileSaveAs(State& s);
void FileClose(State& s);

}  // namespace tavro::files
