#include "files/write_changes.h"

#include <algorithm>
#include <vector>

#include "files/journal.h"

namespace tavro::files {

void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const Change> changes,
                  const FileOps& ops) {
  WriteChanges(path, FileBytes(old), changes, ops);
}

void WriteChanges(const std::string& path,
                  const FileBytes& old,
                  std::span<const Change> changes,
                  const FileOps& ops) {
  Output out(path, {.in_place_when_rename_loses = true}, ops);
  std::vector<uint8_t> buffer;
  if (out.kind() == Output::Kind::kInPlace) {
    // A file with a second link, or in a folder that takes no new file:
    // locked, so that no other program takes its journal for a dead one,
    // then read whole for the journal. Flushed by the journalled write
    // itself; the file closes with `out`.
    const WriteLock lock(out.fd(), out.name());
    const std::span<const uint8_t> all = old.Read(0, old.size(), buffer);
    WriteInPlaceJournalled(out.path(), lock, all, changes, ops);
    return;
  }
  // The old bytes between the changes and the changes, gathered a piece at
  // a time: a write for each small change and each gap would cost more
  // than the bytes themselves.
  constexpr size_t kPiece = size_t{1} << 20;
  std::vector<uint8_t> piece;
  piece.reserve(kPiece);
  const auto put = [&](std::span<const uint8_t> bytes) {
    if (piece.size() + bytes.size() > kPiece) {
      out.Write(piece);
      piece.clear();
    }
    if (bytes.size() >= kPiece) {
      out.Write(bytes);
    } else {
      piece.insert(piece.end(), bytes.begin(), bytes.end());
    }
  };
  FileWindow window(old);
  int64_t at = 0;
  const auto copy_to = [&](int64_t to) {
    for (int64_t n = 0; at < to; at += n) {
      n = std::min(static_cast<int64_t>(kPiece), to - at);
      put(window.Read(at, n));
    }
  };
  for (const Change& change : changes) {
    copy_to(change.offset);
    put(change.bytes);
    at = change.offset + std::ssize(change.bytes);
  }
  copy_to(old.size());
  out.Write(piece);
  out.Commit();
}

}  // namespace tavro::files
