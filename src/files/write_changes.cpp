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
  // The old bytes between the changes, a piece at a time, and the changes.
  constexpr int64_t kPiece = int64_t{1} << 20;
  int64_t at = 0;
  const auto copy_to = [&](int64_t to) {
    for (; at < to; at += std::min(kPiece, to - at)) {
      out.Write(old.Read(at, std::min(kPiece, to - at), buffer));
    }
  };
  for (const Change& change : changes) {
    copy_to(change.offset);
    out.Write(change.bytes);
    at = change.offset + std::ssize(change.bytes);
  }
  copy_to(old.size());
  out.Commit();
}

}  // namespace tavro::files
