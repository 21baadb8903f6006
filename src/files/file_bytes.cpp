#include "files/file_bytes.h"

#include <algorithm>

#include "base/error.h"

namespace tavro::files {

std::span<const uint8_t> FileBytes::Read(int64_t at,
                                         int64_t n,
                                         std::vector<uint8_t>& buffer) const {
  n = std::max<int64_t>(0, std::min(n, size_ - at));
  if (!read_) {
    return all_.subspan(static_cast<size_t>(at), static_cast<size_t>(n));
  }
  buffer.resize(static_cast<size_t>(n));
  if (read_(at, buffer) != buffer.size()) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError, "the file changed while it was read");
  }
  return buffer;
}

base::ReadData FileBytes::Reader() const {
  if (read_) {
    return read_;
  }
  return [all = all_](int64_t at, std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), all.size() - static_cast<size_t>(at));
    std::copy_n(all.begin() + at, n, out.begin());
    return n;
  };
}

std::span<const uint8_t> FileWindow::Read(int64_t at, int64_t n) {
  constexpr int64_t kWindow = int64_t{1} << 18;
  n = std::max<int64_t>(0, std::min(n, bytes_.size() - at));
  if (at < window_at_ || at + n > window_at_ + std::ssize(window_)) {
    std::vector<uint8_t> buffer;
    buffer.swap(window_);
    const std::span<const uint8_t> read = bytes_.Read(at, std::max(n, kWindow), buffer);
    if (read.data() != buffer.data()) {
      return read.first(static_cast<size_t>(n));  // in memory: nothing to keep
    }
    buffer.swap(window_);
    window_at_ = at;
  }
  return std::span<const uint8_t>(window_).subspan(static_cast<size_t>(at - window_at_),
                                                   static_cast<size_t>(n));
}

}  // namespace tavro::files
