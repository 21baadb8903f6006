#include "editor/undo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "editor/cursor.h"
#include "editor/navigation.h"
#include "editor/page_view.h"

namespace tavro::editor {

namespace {

// The history learns of a save here, before the next change: the working
// copy with nothing unsaved is the state that undo and redo can bring back
// as saved.
void NoteSaved(State& s) {
  if (!s.working_copy.modified()) {
    s.history.MarkSaved();
  }
}

// Writes an undo or redo change. False, after telling the user, when it
// failed; a retry writes the same bytes again, so a partial write does no
// lasting harm.
bool Apply(State& s, const edit::Change& change) {
  try {
    if (!change.bytes.empty()) {
      s.working_copy.WriteAt(change.offset, change.bytes);
    }
    if (s.working_copy.Length() > change.length) {
      s.working_copy.Truncate(change.length);
    }
  } catch (const base::RuntimeError& e) {
    s.boxes.Message(e.what());
    return false;
  }
  return true;
}

// After a step undone or redone: back at the saved state nothing is unsaved.
void AfterStep(State& s, int64_t offset) {
  if (s.history.AtSaved()) {
    s.working_copy.MarkSaved();
  }
  CoverWorkingCopy(s);
  PlaceCursor(s, offset);
}

// After a failed write: records it as a step of its own when the working
// copy shows that part of it was made after all.
void RecordIfChanged(State& s,
                     int64_t offset,
                     int64_t length,
                     std::span<const uint8_t> replaced,
                     std::span<const uint8_t> bytes) {
  try {
    std::vector<uint8_t> now(replaced.size());
    s.working_copy.ReadAt(offset, now);
    if (s.working_copy.Length() == length && std::ranges::equal(now, replaced)) {
      return;
    }
  } catch (const base::RuntimeError&) {
    // Unreadable: record it, as Undo writing the old bytes back is harmless.
  }
  s.history.Record(offset, length, replaced, bytes, edit::Kind::kStep);
}

// What a write at `offset` replaces: from the page read already where it
// holds those bytes.
void ReadReplaced(const State& s, int64_t offset, std::span<uint8_t> out) {
  const ShownPage& page = CurrentPage(s);
  const int64_t index = offset - page.key.first;
  if (index >= 0 && index + std::ssize(out) <= std::ssize(page.bytes())) {
    std::copy_n(page.bytes().begin() + index, out.size(), out.begin());
    return;
  }
  s.working_copy.ReadAt(offset, out);
}

}  // namespace

bool WriteBytes(State& s, int64_t offset, std::span<const uint8_t> bytes, edit::Kind kind) {
  if (bytes.empty()) {
    return true;
  }
  NoteSaved(s);
  int64_t length = 0;
  std::vector<uint8_t> replaced;
  bool writing = false;
  try {
    length = s.working_copy.Length();
    replaced.resize(
        static_cast<size_t>(std::clamp<int64_t>(length - offset, 0, std::ssize(bytes))));
    ReadReplaced(s, offset, replaced);
    writing = true;
    s.working_copy.WriteAt(offset, bytes);
  } catch (const base::RuntimeError& e) {
    // A write that stopped part way ("Disk full") changed some bytes: it is
    // recorded all the same, so that Undo can take those back.
    if (writing) {
      RecordIfChanged(s, offset, length, replaced, bytes);
    }
    s.boxes.Message(e.what());
    return false;
  }
  s.history.Record(offset, length, replaced, bytes, kind);
  CoverWorkingCopy(s);
  return true;
}

void EndTyping(State& s) {
  s.low_digit_at.reset();
  s.history.EndRun();
}

void ForgetEdits(State& s) {
  s.history.Clear();
  s.low_digit_at.reset();
}

void EditUndo(State& s) {
  if (!s.working_copy.is_open() || !s.history.CanUndo()) {
    s.status = {"Nothing to undo"};
    return;
  }
  NoteSaved(s);
  const edit::Change change = s.history.UndoChange();
  if (!Apply(s, change)) {
    return;
  }
  s.history.Undone();
  s.status = {"Undone"};
  AfterStep(s, change.offset);
}

void EditRedo(State& s) {
  if (!s.working_copy.is_open() || !s.history.CanRedo()) {
    s.status = {"Nothing to redo"};
    return;
  }
  NoteSaved(s);
  const edit::Change change = s.history.RedoChange();
  if (!Apply(s, change)) {
    return;
  }
  s.history.Redone();
  s.status = {"Redone"};
  AfterStep(s, change.offset);
}

}  // namespace tavro::editor
