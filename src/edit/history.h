#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro::edit {

// How a write joins the history.
enum class Kind {
  kStep,   // a step of its own (an insert, a paste)
  kTyped,  // a typed key: joins a run of keys typed at consecutive bytes
};

// What Undo or Redo writes: `bytes` at `offset`, then the file is cut back
// to `length` when it is longer.
struct Change {
  int64_t offset = 0;
  std::span<const uint8_t> bytes;
  int64_t length = 0;
};

// The undo history of one file: each step keeps the bytes a write replaced
// and the length before it, so that undoing restores the file exactly, and
// the bytes written, for redo. Steps before the position are done, those
// after it undone. The history costs what the edits wrote, not the file's
// size: every step's bytes live in two shared buffers, old and new.
class History {
 public:
  // A write of `written` at `offset` to a file that was `length_before`
  // bytes long; `replaced` holds what lay at `offset` within that length
  // (shorter than `written` when the write reached past the end). Drops the
  // steps undone. A typed write joins the last step when that one is typed
  // too and the write starts within it or just after it, unless a run was
  // ended or the file was saved since.
  void Record(int64_t offset,
              int64_t length_before,
              std::span<const uint8_t> replaced,
              std::span<const uint8_t> written,
              Kind kind);
  // The next typed write starts a step of its own (the cursor moved).
  void EndRun() { run_open_ = false; }

  bool CanUndo() const { return position_ > 0; }
  bool CanRedo() const { return position_ < steps_.size(); }
  // What undoing the last step done, or redoing the first undone, writes.
  // Only when CanUndo() / CanRedo(). Valid until the history changes.
  Change UndoChange() const;
  Change RedoChange() const;
  // Moves the position once the change has been written.
  void Undone();
  void Redone();

  // Forgets every step: another file is being edited.
  void Clear();
  // The file as it is now is saved: AtSaved() holds here until the next
  // write, and again when undo or redo come back here.
  void MarkSaved();
  bool AtSaved() const { return saved_ == position_; }

  size_t steps() const { return steps_.size(); }

 private:
  struct Step {
    int64_t offset;
    int64_t length_before;
    int64_t size;      // bytes written
    size_t old_start;  // into old_: the replaced bytes, OldSize() of them
    size_t new_start;  // into new_: the written bytes, `size` of them
    int64_t End() const { return offset + size; }
    // The bytes replaced are those within the length before.
    int64_t OldSize() const;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  bool Joins(int64_t offset, Kind kind) const;
  void Join(int64_t offset, std::span<const uint8_t> replaced, std::span<const uint8_t> written);
  void DropUndone();

  std::vector<Step> steps_;
  std::vector<uint8_t> old_;
  std::vector<uint8_t> new_;
  size_t position_ = 0;
  size_t saved_ = kNone;  // none: the file held unsaved edits when the history began
  bool run_open_ = false;
};

}  // namespace tavro::edit
