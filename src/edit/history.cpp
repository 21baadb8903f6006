#include "edit/history.h"

#include <algorithm>

namespace tavro::edit {

int64_t History::Step::OldSize() const {
  return std::clamp<int64_t>(length_before - offset, 0, size);
}

bool History::Joins(int64_t offset, Kind kind) const {
  if (kind != Kind::kTyped || !run_open_ || position_ == 0 || AtSaved()) {
    return false;
  }
  const Step& last = steps_.back();
  return offset >= last.offset && offset <= last.End();
}

void History::Record(int64_t offset,
                     int64_t length_before,
                     std::span<const uint8_t> replaced,
                     std::span<const uint8_t> written,
                     Kind kind) {
  if (written.empty()) {
    return;
  }
  DropUndone();
  if (Joins(offset, kind)) {
    Join(offset, replaced, written);
    return;
  }
  Step step{.offset = offset,
            .length_before = length_before,
            .size = static_cast<int64_t>(written.size()),
            .old_start = old_.size(),
            .new_start = new_.size()};
  old_.insert(old_.end(), replaced.begin(), replaced.begin() + step.OldSize());
  new_.insert(new_.end(), written.begin(), written.end());
  steps_.push_back(step);
  position_ = steps_.size();
  run_open_ = kind == Kind::kTyped;
}

// The last step grows to cover the write too. Its old bytes are the file as
// it was before the step, so of what this write replaced only the bytes past
// the step's old end are new to it, and only those within its length before.
void History::Join(int64_t offset,
                   std::span<const uint8_t> replaced,
                   std::span<const uint8_t> written) {
  Step& last = steps_.back();
  const int64_t end = std::max(last.End(), offset + static_cast<int64_t>(written.size()));
  const int64_t kept_to = std::min(last.End(), last.length_before);
  const int64_t old_to = std::min(end, last.length_before);
  for (int64_t p = std::max(kept_to, last.offset); p < old_to; ++p) {
    old_.push_back(replaced[static_cast<size_t>(p - offset)]);
  }
  last.size = end - last.offset;
  new_.resize(last.new_start + static_cast<size_t>(last.size));
  std::copy(written.begin(), written.end(),
            new_.begin() + static_cast<ptrdiff_t>(last.new_start) + (offset - last.offset));
}

void History::DropUndone() {
  if (position_ == steps_.size()) {
    return;
  }
  old_.resize(steps_[position_].old_start);
  new_.resize(steps_[position_].new_start);
  steps_.resize(position_);
  if (saved_ != kNone && saved_ > position_) {
    saved_ = kNone;  // that state can no longer be reached
  }
}

Change History::UndoChange() const {
  const Step& step = steps_[position_ - 1];
  return {.offset = step.offset,
          .bytes = std::span(old_).subspan(step.old_start, static_cast<size_t>(step.OldSize())),
          .length = step.length_before};
}

Change History::RedoChange() const {
  const Step& step = steps_[position_];
  return {.offset = step.offset,
          .bytes = std::span(new_).subspan(step.new_start, static_cast<size_t>(step.size)),
          .length = std::max(step.length_before, step.End())};
}

void History::Undone() {
  --position_;
  run_open_ = false;
}

void History::Redone() {
  ++position_;
  run_open_ = false;
}

void History::Clear() {
  steps_.clear();
  old_.clear();
  new_.clear();
  position_ = 0;
  saved_ = kNone;
  run_open_ = false;
}

void History::MarkSaved() {
  saved_ = position_;
  run_open_ = false;
}

}  // namespace tavro::edit
