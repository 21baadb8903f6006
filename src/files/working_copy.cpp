#include "files/working_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavro::files {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Only a regular file counts as the record: anything else in its place
// (a link, a folder) makes recording fail rather than stand for it.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes a change to the folder's entries durable.
void SyncFolder(const std::string& path) {
  int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

[[noreturn]] void FailRecord(int err, const std::string& record) {
  throw base::RuntimeError(base::ErrorFromErrno(err),
                           std::string("Cannot record the unsaved edits: ") +
                               base::ErrorMessage(base::ErrorFromErrno(err)) + ": " + record);
}

}  // namespace

WorkingCopy::WorkingCopy(std::string path) : path_(std::move(path)) {}

void WorkingCopy::Changed(int64_t from) {
  ++serial_;
  changes_[serial_ % changes_.size()] = {.serial = serial_, .from = from};
}

int64_t WorkingCopy::ChangedFrom(uint64_t since) const {
  if (since == serial_) {
    return INT64_MAX;
  }
  if (since > serial_ || serial_ - since > changes_.size()) {
    return 0;
  }
  int64_t from = INT64_MAX;
  for (uint64_t s = since + 1; s <= serial_; ++s) {
    const Change& change = changes_[s % changes_.size()];
    from = std::min(from, change.serial == s ? change.from : 0);
  }
  return from;
}

void WorkingCopy::Open() {
  Changed(0);
  file_.Open(path_, {.create = true, .follow_links = false, .regular_only = true});
  length_ = file_.Length();
  record_on_disk_ = Exists(record_path());
}

int64_t WorkingCopy::Length() const {
  if (!file_.is_open()) {
    file_.Length();  // says "Bad file name or number"
  }
  return length_;
}

int64_t WorkingCopy::LengthOnDisk() {
  const int64_t length = file_.Length();
  if (length != length_) {
    length_ = length;
    Changed(0);  // another program's change: anything may differ
  }
  return length_;
}

bool WorkingCopy::modified() const {
  // While the copy is open the record is the copy's own to make and remove.
  return modified_ || (file_.is_open() ? record_on_disk_ : Exists(record_path()));
}

void WorkingCopy::Record() {
  const std::string record = record_path();
  int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    FailRecord(errno, record);
  }
  // The record must be on disk before the edit can be.
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) {
    FailRecord(err, record);
  }
  SyncFolder(record);
  record_on_disk_ = true;
}

void WorkingCopy::ReadAt(int64_t offset, std::span<uint8_t> out) const {
  if (!HasPosition(offset)) {
    file_.Length();  // a closed copy still says so
    std::fill(out.begin(), out.end(), uint8_t{0});
    return;
  }
  file_.ReadAt(PositionOf(offset), out);
}

size_t WorkingCopy::ReadSome(int64_t offset, std::span<uint8_t> out) const {
  if (!HasPosition(offset)) {
    file_.Length();
    return 0;
  }
  return file_.ReadSome(PositionOf(offset), out);
}

void WorkingCopy::WriteAt(int64_t offset, std::span<const uint8_t> data) {
  if (!HasPosition(offset)) {
    base::ThrowErrno(EFBIG);  // past the largest file there can be
  }
  const bool first = !modified();
  std::vector<uint8_t> before;
  int64_t length_before = 0;
  Changed(offset);
  if (first) {
    Record();
    // What the write may change, so that a write that fails part way keeps
    // its record: only one that changed nothing may take it back.
    before.resize(data.size());
    before.resize(ReadSome(offset, before));
    length_before = Length();
  }
  try {
    file_.WriteAt(PositionOf(offset), data);
  } catch (const base::RuntimeError&) {
    length_ = file_.Length();  // a write that stopped part way may have lengthened it
    if (first) {
      if (Unchanged(offset, before, length_before)) {
        ::unlink(record_path().c_str());
        record_on_disk_ = false;
      } else {
        modified_ = true;
      }
    }
    throw;
  }
  length_ = std::max(length_, offset + static_cast<int64_t>(data.size()));
  modified_ = true;  // and no more records until the next save
}

bool WorkingCopy::Unchanged(int64_t offset,
                            std::span<const uint8_t> before,
                            int64_t length_before) const {
  try {
    std::vector<uint8_t> now(before.size());
    now.resize(ReadSome(offset, now));
    return Length() == length_before &&
           std::equal(now.begin(), now.end(), before.begin(), before.end());
  } catch (const base::RuntimeError&) {
    return false;  // cannot tell: keep the record
  }
}

void WorkingCopy::MarkSaved() {
  modified_ = false;
  const std::string record = record_path();
  if (Exists(record)) {
    // What made the edits safe (the save's rename, or Open's new working
    // copy) reaches the disk before the record goes.
    SyncFolder(path_);
    ::unlink(record.c_str());
  }
  record_on_disk_ = false;
}

WorkingCopyLock::WorkingCopyLock(const std::string& working_copy_path) {
  const std::string folder = FolderOf(working_copy_path);
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    const base::ErrorCode code = base::ErrorFromErrno(errno);
    throw base::RuntimeError(code, std::string("Cannot lock the folder of ") + working_copy_path +
                                       ": " + base::ErrorMessage(code));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw base::RuntimeError(base::ErrorCode::kPermissionDenied,
                               working_copy_path +
                                   " in this folder is in use by another Tavro; end that one "
                                   "first or start in another folder");
    }
    base::ThrowErrno(err);
  }
}

WorkingCopyLock::~WorkingCopyLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void WorkingCopy::Truncate(int64_t length) {
  const bool first = !modified();
  Changed(length);
  if (first) {
    Record();
  }
  try {
    file_.SetLength(length);
  } catch (const base::RuntimeError&) {
    if (first) {
      ::unlink(record_path().c_str());
      record_on_disk_ = false;
    }
    throw;
  }
  length_ = length;
  modified_ = true;
}

}  // namespace tavro::files
