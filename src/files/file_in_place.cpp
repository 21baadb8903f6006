#include "files/file_in_place.h"

#include <algorithm>

#include "files/holes.h"
#include "files/whole_file.h"

namespace tavro::files {

FileInPlace::FileInPlace(const std::string& path, base::InputFile::Options options) {
  // A device has no end to read to: refused with the messages of any file
  // read.
  file_.Open(path, options);
  size_ = file_.Length();
  if (!file_.size_known()) {
    held_ = ReadWholeFile(file_);
    size_ = std::ssize(*held_);
  }
}

base::ReadData FileInPlace::reader() {
  if (held_) {
    return [this](int64_t offset, std::span<uint8_t> out) {
      if (offset >= size_) {
        return size_t{0};
      }
      const size_t n = std::min(out.size(), static_cast<size_t>(size_ - offset));
      std::copy_n(held_->begin() + offset, n, out.begin());
      return n;
    };
  }
  return [this](int64_t offset, std::span<uint8_t> out) -> size_t {
    int error = 0;
    const size_t done = base::ReadFully(file_.fd(), offset, out, error);
    if (error != 0) {
      int none = 0;
      read_error_.compare_exchange_strong(none, error);
    }
    return done;
  };
}

int64_t FileInPlace::NextData(int64_t offset) const {
  return files::NextData(file_.fd(), offset);
}

int64_t FileInPlace::NextHole(int64_t offset) const {
  return files::NextHole(file_.fd(), offset);
}

}  // namespace tavro::files
