#include "files/working_copy.h"

#include <utility>

namespace tavro::files {

WorkingCopy::WorkingCopy(std::string path) : path_(std::move(path)) {}

void WorkingCopy::Open() {
  file_.Open(path_, {.create = true, .follow_links = false, .regular_only = true});
}

void WorkingCopy::WriteAt(int64_t offset, std::span<const uint8_t> data) {
  file_.WriteAt(PositionOf(offset), data);
  modified_ = true;
}

void WorkingCopy::Truncate(int64_t length) {
  file_.SetLength(length);
  modified_ = true;
}

}  // namespace tavro::files
