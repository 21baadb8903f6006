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
  ChangeWriter writer(path, old, ops);
  if (const Output& out = writer.output(); out.kind() == Output::Kind::kInPlace) {
    // A file with a second link, or in a folder that takes no new file:
    // locked, so that no other program takes its journal for a dead one,
    // then read whole for the journal. Flushed by the journalled write
    // itself; the file closes with the writer.
    const WriteLock lock(out.fd(), out.name());
    std::vector<uint8_t> buffer;
    const std::span<const uint8_t> all = old.Read(0, old.size(), buffer);
    WriteInPlaceJournalled(out.path(), lock, all, changes, ops);
    return;
  }
  for (const Change& change : changes) {
    writer.Add(change);
  }
  writer.Commit();
}

namespace {

// The old bytes between the changes and the changes are gathered this many
// at a time: a write for each small change and each gap would cost more
// than the bytes themselves.
constexpr size_t kPiece = size_t{1} << 20;

constexpr OutputRule kChangesRule = {.in_place_when_rename_loses = true};

}  // namespace

ChangeWriter::ChangeWriter(const std::string& path, const FileBytes& old, const FileOps& ops)
    : path_(path), old_(old), ops_(ops), window_(old) {
  out_.emplace(path_, kChangesRule, ops_);
}

void ChangeWriter::Put(std::span<const uint8_t> bytes) {
  if (piece_.size() + bytes.size() > kPiece) {
    out_->Write(piece_);
    piece_.clear();
  }
  if (bytes.size() >= kPiece) {
    out_->Write(bytes);
  } else {
    if (piece_.capacity() < kPiece) {
      piece_.reserve(kPiece);
    }
    piece_.insert(piece_.end(), bytes.begin(), bytes.end());
  }
}

void ChangeWriter::CopyTo(int64_t to) {
  for (int64_t n = 0; at_ < to; at_ += n) {
    n = std::min(static_cast<int64_t>(kPiece), to - at_);
    Put(window_.Read(at_, n));
  }
}

void ChangeWriter::Add(const Change& change) {
  CopyTo(change.offset);
  Put(change.bytes);
  at_ = change.offset + std::ssize(change.bytes);
}

void ChangeWriter::Restart() {
  out_.reset();  // uncommitted: its new file goes
  piece_.clear();
  at_ = 0;
  out_.emplace(path_, kChangesRule, ops_);
}

void ChangeWriter::Commit() {
  CopyTo(old_.size());
  out_->Write(piece_);
  piece_.clear();
  out_->Commit();
}

}  // namespace tavro::files
