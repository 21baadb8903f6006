#include "files/working_copy.h"

#include <utility>

namespace tavro::files {

namespace {

constexpr int64_t kPageLength = 192;

}  // namespace

int64_t LastPage(int64_t length) {
  return length / kPageLength;
}

WorkingCopy::WorkingCopy(std::string path) : path_(std::move(path)) {}

void WorkingCopy::Open() {
  file_.Open(path_, {.create = true, .follow_links = false, .regular_only = true});
}

void WorkingCopy::WriteAt(int64_t position, std::span<const uint8_t> data) {
  file_.WriteAt(position, data);
  modified_ = true;
}

}  // namespace tavro::files
