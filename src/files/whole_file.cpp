#include "files/whole_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <span>

#include "base/error.h"
#include "base/thread_pool.h"

namespace tavro::files {

namespace {

constexpr const char* kChanged = "it changed while it was read";

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// Reads the `size` bytes of `file` into `out`: what the file holds, or when
// `cut` a limit's worth, any more left off. A long file is read a piece a
// thread: the pages it fills are made ready on all of them.
void ReadAll(const base::InputFile& file, int64_t size, bool cut, char* out) {
  constexpr int64_t kPiece = int64_t{4} << 20;
  const auto pieces = static_cast<size_t>((size + kPiece - 1) / kPiece);
  std::atomic<int> error = 0;
  base::ThreadPool::Shared().For(
      pieces,
      [&](size_t k) {
        const int64_t from = static_cast<int64_t>(k) * kPiece;
        const std::span<uint8_t> piece(reinterpret_cast<uint8_t*>(out) + from,
                                       static_cast<size_t>(std::min(size, from + kPiece) - from));
        int failed = 0;
        if (base::ReadFully(file.fd(), from, piece, failed) != piece.size()) {
          int none = 0;
          error.compare_exchange_strong(none, failed != 0 ? failed : -1);  // -1: cut short
        }
      },
      4);
  if (error.load() > 0) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError, std::strerror(error.load()));
  }
  // Cut short, or grown: one byte more than the size said tells.
  char extra = 0;
  if (error.load() < 0 || (!cut && pread(file.fd(), &extra, 1, static_cast<off_t>(size)) != 0)) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError, kChanged);
  }
}

// Reads what is left of `file` to the end of its data, or its first `most`
// bytes, into `out`.
template <typename Bytes>
void ReadToEnd(base::InputFile& file, int64_t most, Bytes& out) {
  constexpr size_t kFirst = size_t{64} << 10;
  const auto limit =
      static_cast<size_t>(std::min<int64_t>(most, std::numeric_limits<ssize_t>::max()));
  out.clear();
  size_t have = 0;
  for (;;) {
    if (have == limit) {
      break;
    }
    if (have == out.size()) {
      out.resize(std::min(limit, std::max(kFirst, out.size() * 2)));
    }
    const size_t n = file.Read(reinterpret_cast<char*>(out.data()) + have, out.size() - have);
    if (n == 0) {
      break;
    }
    have += n;
  }
  out.resize(have);
}

// Reads the whole of `file`, or its first `most` bytes, into `out`, a
// container of bytes.
template <typename Bytes>
void ReadOpenInto(base::InputFile& file, int64_t most, Bytes& out) {
  if (!file.size_known()) {
    // A pipe, or a file under /proc that says it holds 0 bytes.
    ReadToEnd(file, most, out);
    return;
  }
  const int64_t length = file.Length();
  const int64_t size = std::min(length, most);
  out.reserve(static_cast<size_t>(size));
  base::PreferLargePages(out.data(), out.capacity());
  out.resize(static_cast<size_t>(size));
  ReadAll(file, size, most != kNoLimit, reinterpret_cast<char*>(out.data()));
}

template <typename Bytes>
void ReadInto(const std::string& path, base::InputFile::Options options, Bytes& out) {
  base::InputFile file;
  file.Open(path, options);  // the checks and messages of any file read
  ReadOpenInto(file, kNoLimit, out);
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path, base::InputFile::Options options) {
  std::vector<uint8_t> data;
  ReadInto(path, options, data);
  return data;
}

std::string ReadWholeText(const std::string& path, base::InputFile::Options options) {
  std::string text;
  ReadInto(path, options, text);
  return text;
}

std::vector<uint8_t> ReadWholeFile(base::InputFile& file) {
  std::vector<uint8_t> data;
  ReadOpenInto(file, kNoLimit, data);
  return data;
}

namespace {

LimitedText ReadOpenUpTo(base::InputFile& file, int64_t most) {
  LimitedText read;
  if (file.size_known() && file.Length() > most) {
    read.too_large = file.Length();
    return read;
  }
  ReadOpenInto(file, most, read.text);
  return read;
}

}  // namespace

LimitedText ReadTextUpTo(const std::string& path, int64_t most, base::InputFile::Options options) {
  base::InputFile file;
  file.Open(path, options);
  return ReadOpenUpTo(file, most);
}

std::optional<LimitedText> ReadTextUpToIfPresent(const std::string& path, int64_t most) {
  base::InputFile file;
  if (!file.OpenIfPresent(path)) {
    return std::nullopt;
  }
  return ReadOpenUpTo(file, most);
}

}  // namespace tavro::files
