#include "script/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/file.h"
#include "base/thread_pool.h"

namespace tavro::script {

namespace {

constexpr const char* kChanged = "it changed while it was read";

// Reads the `size` bytes of `file` into `out`. A long file is read a piece
// a thread: the pages it fills are made ready on all of them.
void ReadAll(const base::InputFile& file, int64_t size, char* out) {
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
  if (error.load() < 0 || pread(file.fd(), &extra, 1, static_cast<off_t>(size)) != 0) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError, kChanged);
  }
}

// Reads what is left of `file` to the end of its data into `out`.
template <typename Bytes>
void ReadToEnd(base::InputFile& file, Bytes& out) {
  constexpr size_t kFirst = size_t{64} << 10;
  out.clear();
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      out.resize(std::max(kFirst, out.size() * 2));
    }
    const size_t n = file.Read(reinterpret_cast<char*>(out.data()) + have, out.size() - have);
    if (n == 0) {
      break;
    }
    have += n;
  }
  out.resize(have);
}

// Reads the whole of `file` into `out`, a container of bytes.
template <typename Bytes>
void ReadOpenInto(base::InputFile& file, Bytes& out) {
  if (!file.size_known()) {
    // A pipe, or a file under /proc that says it holds 0 bytes.
    ReadToEnd(file, out);
    return;
  }
  const int64_t size = file.Length();
  out.reserve(static_cast<size_t>(size));
  base::PreferLargePages(out.data(), out.capacity());
  out.resize(static_cast<size_t>(size));
  ReadAll(file, size, reinterpret_cast<char*>(out.data()));
}

template <typename Bytes>
void ReadInto(const std::string& path, base::InputFile::Options options, Bytes& out) {
  base::InputFile file;
  file.Open(path, options);  // the checks and messages of any file read
  ReadOpenInto(file, out);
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
  ReadOpenInto(file, data);
  return data;
}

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

view::ReadData FileBytes::Reader() const {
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

void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const files::Change> changes,
                  const files::FileOps& ops) {
  WriteChanges(path, FileBytes(old), changes, ops);
}

void WriteChanges(const std::string& path,
                  const FileBytes& old,
                  std::span<const files::Change> changes,
                  const files::FileOps& ops) {
  files::Output out(path, {.in_place_when_rename_loses = true}, ops);
  std::vector<uint8_t> buffer;
  if (out.kind() == files::Output::Kind::kInPlace) {
    // A file with a second link, or in a folder that takes no new file:
    // locked, so that no other program takes its journal for a dead one,
    // then read whole for the journal. Flushed by the journalled write
    // itself; the file closes with `out`.
    const files::WriteLock lock(out.fd(), out.name());
    const std::span<const uint8_t> all = old.Read(0, old.size(), buffer);
    files::WriteInPlaceJournalled(out.path(), lock, all, changes, ops);
    return;
  }
  // The old bytes between the changes, a piece at a time, and the changes.
  constexpr int64_t kPiece = int64_t{1} << 20;
  int64_t at = 0;
  const auto copy_to = [&](int64_t to) {
    for (; at < to; at += std::min(kPiece, to - at)) {
      out.Write(old.Read(at, std::min(kPiece, to - at), buffer));
    }
  };
  for (const files::Change& change : changes) {
    copy_to(change.offset);
    out.Write(change.bytes);
    at = change.offset + std::ssize(change.bytes);
  }
  copy_to(old.size());
  out.Commit();
}

}  // namespace tavro::script
