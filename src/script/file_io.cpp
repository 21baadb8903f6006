#include "script/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/error.h"
#include "base/file.h"

namespace tavro::script {

namespace {

constexpr const char* kChanged = "it changed while it was read";

// Reads the whole of `path` into `out`, a container of bytes.
template <typename Bytes>
void ReadInto(const std::string& path, Bytes& out) {
  base::InputFile file;
  file.Open(path);  // the checks and messages of any file read
  const int64_t size = file.Length();
  out.reserve(static_cast<size_t>(size));
  base::PreferLargePages(out.data(), out.capacity());
  out.resize(static_cast<size_t>(size));
  size_t have = 0;
  for (;;) {
    // One byte more than the size said, to see whether the file grew.
    const size_t want = out.size() - have;
    if (want == 0) {
      char extra = 0;
      if (file.Read(&extra, 1) != 0) {
        throw base::RuntimeError(base::ErrorCode::kDeviceIoError, kChanged);
      }
      break;
    }
    const size_t n = file.Read(reinterpret_cast<char*>(out.data()) + have, want);
    if (n == 0) {
      throw base::RuntimeError(base::ErrorCode::kDeviceIoError, kChanged);
    }
    have += n;
  }
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> data;
  ReadInto(path, data);
  return data;
}

std::string ReadWholeText(const std::string& path) {
  std::string text;
  ReadInto(path, text);
  return text;
}

void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const files::Change> changes,
                  const files::FileOps& ops) {
  files::Output out(path, {.in_place_when_rename_loses = true}, ops);
  if (out.kind() == files::Output::Kind::kInPlace) {
    // Flushed by the journalled write itself; the file closes with `out`.
    files::WriteInPlaceJournalled(out.path(), out.fd(), old, changes, std::ssize(old), ops);
    return;
  }
  // The old bytes between the changes, and the changes.
  int64_t at = 0;
  for (const files::Change& change : changes) {
    out.Write(old.subspan(static_cast<size_t>(at), static_cast<size_t>(change.offset - at)));
    out.Write(change.bytes);
    at = change.offset + std::ssize(change.bytes);
  }
  out.Write(old.subspan(static_cast<size_t>(at)));
  out.Commit();
}

}  // namespace tavro::script
