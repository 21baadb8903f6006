#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/state.h"

namespace tavro::editor {

// Opens the working copy and sets the scroll range from its length. False,
// after telling the user why, when it cannot be opened, or when it is empty
// and `empty_is_missing` ("File not found", as at start-up without a FILE);
// the caller then draws nothing. An empty file the user opened is an empty
// working copy, open for typing.
bool OpenWorkingCopy(State& s, bool empty_is_missing = true);

// Whether the working copy may be replaced: yes when it holds nothing that
// is not saved (in this run or one before it), or when the user agrees to
// lose it.
bool MayDiscardChanges(State& s);

// Copies the user's file `path` onto the working copy and makes it the file
// that Save writes and `Filename` shows as `name`. The working copy is left
// closed, to be opened again. False, after telling the user the reason and
// the name, when the copy failed or Esc stopped it; the working copy (open
// or not) and `Filename` are then as they were. Used by Open and by start-up
// with a FILE.
// `name` is UTF-8 (bytes that are not show as the replacement character).
bool CopyFileIn(State& s, const std::string& name, const std::string& path);

// Before the program ends: when the working copy holds edits not saved to
// the file that `Filename` names, asks "Save changes to NAME?". True to go on
// ending: after No, or after Yes once the save has worked; false after
// Cancel, Esc or a save that failed.
bool SaveBeforeExit(State& s);

// Open's steps after its box, and start-up's with a FILE: makes the user's
// file `path`, shown as `name`, the one the working copy holds, and true when
// it does. The working copy's own name keeps it as it is (and says so in
// `Status`); any other file is copied in after MayDiscardChanges, and the
// working copy is then left closed, to be opened again.
bool OpenFile(State& s, const std::string& name, const std::string& path);

// The File menu.
void FileOpen(State& s);
void FileSave(State& s);
void FileSaveAs(State& s);
void FileClose(State& s);

}  // namespace tavro::editor
