#pragma once

#include <cstdint>
#include <span>

#include "edit/history.h"
#include "editor/state.h"

namespace tavro::editor {

// Every write of the program to the working copy goes through here, so that
// Undo can take it back: writes `bytes` at `offset`, records what they
// replaced and the length before, and raises the scroll range to cover the
// file. Keys typed at consecutive bytes pass edit::Kind::kTyped and make one
// step; anything else (an insert) is a step of its own. False, after telling
// the user why, when the write failed; nothing is recorded then.
bool WriteBytes(State& s,
                int64_t offset,
                std::span<const uint8_t> bytes,
                edit::Kind kind = edit::Kind::kStep);

// The cursor was put somewhere by the user: the next typed key starts a new
// undo step, and a hex digit there is a high digit.
void EndTyping(State& s);

// The history belongs to the working copy it was made on: Open and Close
// start another.
void ForgetEdits(State& s);

// Edit, Undo (Alt+U): restores the bytes and the length from before the last
// step and puts the cursor on the first byte restored. Edit, Redo (Alt+R)
// writes the step undone last again. Either says so in `Status` when there
// is nothing to do; a failed write is reported and leaves the history as it
// was.
void EditUndo(State& s);
void EditRedo(State& s);

}  // namespace tavro::editor
