#include "files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/signal_cleanup.h"
#include "files/write_all.h"

namespace tavro::files {

namespace {

using base::ErrorCode;
using base::RuntimeError;

constexpr std::string_view kMagic = "TAVRO JOURNAL 2\n";
// What earlier versions wrote: the old bytes alone, nothing to check them by.
constexpr std::string_view kOldMagic = "TAVRO JOURNAL 1\n";
// Changes closer than this are written as one, old bytes and all.
constexpr size_t kJoinGap = 16;

[[noreturn]] void Distrust(const std::string& message) {
  throw RuntimeError(ErrorCode::kPathFileAccessError, message);
}

// Low byte first on every machine, as Reader::Number expects: 258 is stored as 02 01 and six zero
// bytes.
void PutNumber(std::vector<uint8_t>& out, uint64_t value) {
  for (int k = 0; k < 8; ++k) {
    out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }
}

// Reads the journal's numbers and ranges in order.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<uint64_t> Number() {
    if (bytes_.size() - at_ < 8) {
      return std::nullopt;
    }
    uint64_t value = 0;
    for (int k = 0; k < 8; ++k) {
      value |= static_cast<uint64_t>(bytes_[at_ + static_cast<size_t>(k)]) << (8 * k);
    }
    at_ += 8;
    return value;
  }
  std::optional<std::span<const uint8_t>> Bytes(uint64_t size) {
    // The size comes from the file and may be huge, so it is compared with what is left; at_ +
    // size could wrap round. at_ never passes the end, so the subtraction cannot.
    if (bytes_.size() - at_ < size) {
      return std::nullopt;
    }
    const auto out = bytes_.subspan(at_, static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return out;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

struct Range {
  int64_t offset = 0;
  std::span<const uint8_t> old;
  std::span<const uint8_t> now;  // the new bytes, as long as the old
};

struct Journal {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t length = 0;
  uint64_t kept_sum = 0;      // the CRC-32 of the bytes outside the ranges
  std::vector<Range> ranges;  // into the journal's own bytes
};

// The CRC-32 of the bytes of `data` outside `ranges` (in order).
uint32_t KeptSum(std::span<const uint8_t> data, std::span<const Range> ranges) {
  uint32_t sum = 0;
  size_t at = 0;
  for (const Range& range : ranges) {
    const auto from = static_cast<size_t>(range.offset);
    sum = base::Crc32(data.subspan(at, from - at), sum);
    at = from + range.old.size();
  }
  return base::Crc32(data.subspan(at), sum);
}

// The journal's contents, or nothing when it is cut short, damaged or not
// a journal of this version.
std::optional<Journal> ParseJournal(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMagic.size() + 4 ||
      std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return std::nullopt;
  }
  const auto body = bytes.first(bytes.size() - 4);
  uint32_t sum = 0;
  for (int k = 0; k < 4; ++k) {
    sum |= static_cast<uint32_t>(bytes[body.size() + static_cast<size_t>(k)]) << (8 * k);
  }
  if (base::Crc32(body) != sum) {
    return std::nullopt;
  }
  Reader reader(body.subspan(kMagic.size()));
  Journal journal;
  const auto device = reader.Number();
  const auto inode = reader.Number();
  const auto length = reader.Number();
  const auto kept_sum = reader.Number();
  const auto count = reader.Number();
  if (!device || !inode || !length || !kept_sum || !count) {
    return std::nullopt;
  }
  journal.device = *device;
  journal.inode = *inode;
  journal.length = *length;
  journal.kept_sum = *kept_sum;
  uint64_t end = 0;  // of the range before: they come in order, apart
  for (uint64_t k = 0; k < *count; ++k) {
    const auto offset = reader.Number();
    const auto size = reader.Number();
    if (!offset || !size || *offset < end || *size > *length || *offset > *length - *size) {
      return std::nullopt;
    }
    const auto old = reader.Bytes(*size);
    const auto now = old ? reader.Bytes(*size) : std::nullopt;
    if (!now) {
      return std::nullopt;
    }
    journal.ranges.push_back({static_cast<int64_t>(*offset), *old, *now});
    end = *offset + *size;
  }
  if (!reader.AtEnd()) {
    return std::nullopt;
  }
  return journal;
}

// Flushes the folder's entries, so that a name just made or removed is still so after a crash. A
// folder that cannot be opened or flushed is passed over without an error.
void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Makes `folder` and the folders above it that are missing, for the user alone.
void MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      FailErrno(errno, part);
    }
    if (slash == std::string::npos) {
      return;
    }
  }
}

// Reads the whole of `fd` (a file of `size` bytes, or one that changed).
std::optional<std::vector<uint8_t>> ReadAllOf(int fd, int64_t size, const std::string& name) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      FailErrno(errno, name);
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done != static_cast<size_t>(size)) {
    return std::nullopt;  // it changed while it was read
  }
  bytes.resize(done);
  return bytes;
}

std::string JournalName(uint64_t device, uint64_t inode) {
  const std::string folder = JournalFolder();
  if (folder.empty()) {
    return {};
  }
  return folder + "/" + std::to_string(device) + "-" + std::to_string(inode) + ".journal";
}

// Where a journal is written before it is renamed into place whole.
std::string TempJournalPath(const std::string& journal_path) {
  return journal_path + ".tmp";
}

// The file's write lock for a recovery: taken where the file may be written,
// else only looked at (the old bytes could not go back anyway).
class RecoveryLock {
 public:
  RecoveryLock(const std::string& path, const std::string& name) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) {
      try {
        lock_.emplace(fd_, name);
      } catch (...) {
        ::close(fd_);
        throw;
      }
      return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      FailErrno(errno, name);
    }
    if (const std::optional<pid_t> holder = LockHolder(fd_)) {
      ::close(fd_);
      throw FileBusy(name, *holder);
    }
  }
  ~RecoveryLock() {
    lock_.reset();
    ::close(fd_);
  }
  RecoveryLock(const RecoveryLock&) = delete;
  RecoveryLock& operator=(const RecoveryLock&) = delete;
  int fd() const { return fd_; }
  bool writable() const { return lock_.has_value(); }

 private:
  int fd_ = -1;
  std::optional<WriteLock> lock_;
};

std::optional<std::vector<uint8_t>> ReadJournal(const std::string& journal_path) {
  const int fd = ::open(journal_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    FailErrno(errno, journal_path);
  }
  struct stat st {};
  std::optional<std::vector<uint8_t>> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    try {
      bytes = ReadAllOf(fd, st.st_size, journal_path);
    } catch (const RuntimeError&) {
      ::close(fd);
      throw;
    }
  }
  ::close(fd);
  if (!bytes) {
    bytes.emplace();  // not a file we could have written: damaged
  }
  return bytes;
}

void RemoveJournal(const std::string& journal_path) {
  ::unlink(journal_path.c_str());
  SyncFolderOf(journal_path);
}

// An earlier version's journal beside the file: kept, and said.
void RefuseOldJournal(const std::string& path, const std::string& name) {
  const std::string old_path = OldJournalPath(path);
  struct stat st {};
  if (::lstat(old_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return;
  }
  char magic[kOldMagic.size()] = {};
  const int fd = ::open(old_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  const bool journal = fd >= 0 && ::pread(fd, magic, sizeof magic, 0) == std::ssize(magic) &&
                       std::string_view(magic, sizeof magic) == kOldMagic;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!journal) {
    return;  // a file of that name, but no journal
  }
  Distrust(name + " may be half-written: " + old_path +
           " is the journal of a write an earlier version cut short, which cannot be checked "
           "against the file; nothing was changed, and the journal is kept");
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// How the file open as `fd` (`st`) stands to the journal's write: not begun,
// done, or part done; nothing when it is not the file the journal was
// written for, or has changed since.
std::optional<Recovery> WhatToDo(const Journal& journal,
                                 const struct stat& st,
                                 int fd,
                                 const std::string& name) {
  // Not the device: its number may change from one boot to the next.
  if (journal.inode != static_cast<uint64_t>(st.st_ino) ||
      static_cast<uint64_t>(st.st_size) != journal.length) {
    return std::nullopt;
  }
  const std::optional<std::vector<uint8_t>> now =
      ReadAllOf(fd, static_cast<int64_t>(journal.length), name);
  if (!now || KeptSum(*now, journal.ranges) != journal.kept_sum) {
    return std::nullopt;
  }
  // Each byte of a range holds its old value or its new one: a write cut in
  // the middle of a range leaves some of each.
  bool any_old = false;
  bool any_new = false;
  for (const Range& range : journal.ranges) {
    const auto held = std::span(*now).subspan(static_cast<size_t>(range.offset), range.old.size());
    for (size_t k = 0; k < held.size(); ++k) {
      if (range.old[k] == range.now[k]) {
        continue;
      }
      if (held[k] == range.old[k]) {
        any_old = true;
      } else if (held[k] == range.now[k]) {
        any_new = true;
      } else {
        return std::nullopt;
      }
    }
  }
  if (!any_new) {
    return Recovery::kUnstarted;
  }
  return any_old ? Recovery::kRestored : Recovery::kFinished;
}

// The journal of a write of `ranges` into the file `st` that holds `old`:
// which file, in what state, and every range's old and new bytes, summed so
// that a damaged one is known.
std::vector<uint8_t> JournalBytes(const struct stat& st,
                                  std::span<const uint8_t> old,
                                  std::span<const Range> ranges) {
  std::vector<uint8_t> journal(kMagic.begin(), kMagic.end());
  PutNumber(journal, static_cast<uint64_t>(st.st_dev));
  PutNumber(journal, static_cast<uint64_t>(st.st_ino));
  PutNumber(journal, old.size());
  PutNumber(journal, KeptSum(old, ranges));
  PutNumber(journal, ranges.size());
  for (const Range& range : ranges) {
    PutNumber(journal, static_cast<uint64_t>(range.offset));
    PutNumber(journal, range.old.size());
    journal.insert(journal.end(), range.old.begin(), range.old.end());
    journal.insert(journal.end(), range.now.begin(), range.now.end());
  }
  const uint32_t sum = base::Crc32(journal);
  for (int k = 0; k < 4; ++k) {
    journal.push_back(static_cast<uint8_t>(sum >> (8 * k)));
  }
  return journal;
}

// Puts `journal` at `journal_path`, flushed, for the file `path`, whose lock
// the caller holds. Written under another name and renamed into place
// whole, so that a journal under its own name is never one cut short. A
// temporary file there already is a dead writer's: a live one would hold
// the lock.
void PlaceJournal(const FileOps& ops,
                  std::span<const uint8_t> journal,
                  const std::string& journal_path,
                  const std::string& path) {
  try {
    MakeFolders(FolderOf(journal_path));
  } catch (const RuntimeError& e) {
    throw RuntimeError(e.code(), path + ": no folder for its journal: " + e.what());
  }
  if (Exists(journal_path)) {
    Distrust(path + ": the journal of an earlier write is still there: " + journal_path);
  }
  const std::string temp = TempJournalPath(journal_path);
  ::unlink(temp.c_str());
  const int fd = ops.CreateNew(temp.c_str(), 0600);
  if (fd < 0) {
    FailErrno(errno, temp);
  }
  const base::RemoveOnSignal remove_temp(temp);
  try {
    WriteAll(ops, fd, 0, journal, temp);
    if (ops.Sync(fd) != 0) {
      FailErrno(errno, temp);
    }
    if (ops.Rename(temp.c_str(), journal_path.c_str()) != 0) {
      FailErrno(errno, journal_path);
    }
  } catch (const RuntimeError&) {
    ::close(fd);
    ::unlink(temp.c_str());  // the file has not been touched
    throw;
  }
  ::close(fd);
  SyncFolderOf(journal_path);
}

// The journal of the file `st`: the one named by its device and inode,
// else one of the same inode under another device number (a disk that
// came up as another device after the crash), else the name it would have.
std::string FindJournal(const struct stat& st) {
  std::string exact =
      JournalName(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  if (exact.empty() || Exists(exact)) {
    return exact;
  }
  const std::string ending = "-" + std::to_string(st.st_ino) + ".journal";
  DIR* folder = ::opendir(FolderOf(exact).c_str());
  if (folder == nullptr) {
    return exact;
  }
  std::string found = exact;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() > ending.size() && name.ends_with(ending)) {
      found = FolderOf(exact) + "/" + std::string(name);
      break;
    }
  }
  ::closedir(folder);
  return found;
}

}  // namespace

std::string JournalFolder() {
  std::string state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    state = std::string(home) + "/.local/state";
  } else if (const passwd* user = ::getpwuid(::getuid());
             user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    state = std::string(user->pw_dir) + "/.local/state";
  } else {
    return {};
  }
  return state + "/tavro/journals";
}

std::string JournalPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {};
  }
  return JournalName(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

std::string OldJournalPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return FolderOf(path) + "/." + base + ".tavro-journal";
}

FileBusy::FileBusy(const std::string& name, pid_t pid)
    : RuntimeError(ErrorCode::kPermissionDenied,
                   name + " is being written by " +
                       // A holder the system cannot name here (another
                       // namespace, a lock of another kind) has none.
                       (pid > 0 ? "process " + std::to_string(pid) : "another process") +
                       "; nothing was done: try again when it has finished"),
      pid_(pid) {}

std::optional<pid_t> LockHolder(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) {
    return std::nullopt;
  }
  return lock.l_pid;
}

WriteLock::WriteLock(int fd, const std::string& name) {
  // A descriptor of its own, closed last, so that the lock lasts while the
  // caller's does and goes with it.
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    FailErrno(errno, name);
  }
  // A holder that lets go between the two calls is asked again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_SETLK, &lock) == 0) {
      return;
    }
    const int err = errno;
    std::optional<pid_t> holder;
    if (err == EACCES || err == EAGAIN) {
      holder = LockHolder(fd_);
    }
    if (holder || (err != EACCES && err != EAGAIN)) {
      ::close(fd_);
      if (holder) {
        throw FileBusy(name, *holder);
      }
      FailErrno(err, name);
    }
  }
  ::close(fd_);
  FailErrno(EAGAIN, name);
}

WriteLock::~WriteLock() {
  ::close(fd_);  // the lock goes with it
}

std::optional<pid_t> WriterOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  const std::optional<pid_t> holder = LockHolder(fd);
  ::close(fd);
  return holder;
}

std::vector<Change> Differences(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  std::vector<Change> changes;
  const size_t common = std::min(before.size(), after.size());
  size_t k = 0;
  while (k < common) {
    if (before[k] == after[k]) {
      ++k;
      continue;
    }
    size_t end = k + 1;
    size_t same = 0;  // equal bytes since the last difference
    // `end` stays just past the last difference, so trailing equal bytes are left out. Differences
    // at 0 and 16 have 15 equal bytes between them and make one range of 17; at 0 and 17 there are
    // 16, the scan stops, and two ranges result.
    for (size_t j = end; j < common && same < kJoinGap; ++j) {
      if (before[j] == after[j]) {
        ++same;
      } else {
        end = j + 1;
        same = 0;
      }
    }
    changes.push_back({static_cast<int64_t>(k), after.subspan(k, end - k)});
    k = end;
  }
  if (after.size() > before.size()) {
    const size_t from = before.size();
    // Growth joins the last range when that ends within kJoinGap of the old end. With 100 old
    // bytes, a range ending at 84 is stretched to the new end; one ending at 83 stays, and a new
    // range starts at 100.
    if (!changes.empty() &&
        changes.back().offset + std::ssize(changes.back().bytes) + static_cast<int64_t>(kJoinGap) >=
            static_cast<int64_t>(from)) {
      const auto start = static_cast<size_t>(changes.back().offset);
      changes.back().bytes = after.subspan(start);
    } else {
      changes.push_back({static_cast<int64_t>(from), after.subspan(from)});
    }
  }
  return changes;
}

void WriteInPlaceJournalled(const std::string& path,
                            const WriteLock& lock,
                            std::span<const uint8_t> old,
                            std::span<const Change> changes,
                            const FileOps& ops) {
  const int fd = lock.fd();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    FailErrno(errno, path);
  }
  if (st.st_size != std::ssize(old)) {
    throw RuntimeError(ErrorCode::kDeviceIoError, path + ": it changed while it was read");
  }
  std::vector<Range> ranges;
  ranges.reserve(changes.size());
  int64_t end = 0;
  for (const Change& change : changes) {
    if (change.offset < end || change.offset > std::ssize(old) - std::ssize(change.bytes)) {
      throw RuntimeError(ErrorCode::kIllegalFunctionCall,
                         path + ": changes out of order or past the end");
    }
    ranges.push_back({change.offset,
                      old.subspan(static_cast<size_t>(change.offset), change.bytes.size()),
                      change.bytes});
    end = change.offset + std::ssize(change.bytes);
  }

  const std::string journal_path =
      JournalName(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  if (journal_path.empty()) {
    throw RuntimeError(
        ErrorCode::kPathNotFound,
        path + ": no folder for its journal (neither XDG_STATE_HOME nor HOME is set)");
  }
  PlaceJournal(ops, JournalBytes(st, old, ranges), journal_path, path);

  const auto write = [&](bool forward) {
    for (const Range& range : ranges) {
      WriteAll(ops, fd, range.offset, forward ? range.now : range.old, path);
    }
    if (ops.Sync(fd) != 0) {
      FailErrno(errno, path);
    }
  };
  try {
    write(true);
  } catch (const RuntimeError&) {
    // The old bytes back at once where they can be; else the journal stays
    // for the next program that meets the file.
    try {
      write(false);
      RemoveJournal(journal_path);
    } catch (const RuntimeError&) {
    }
    throw;
  }
  RemoveJournal(journal_path);
}

Recovery RecoverJournal(const std::string& name) {
  const std::string path = ResolveLinks(name, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Recovery::kNone;  // no file: nothing to put back, and its reader says why
  }
  const std::string journal_path = FindJournal(st);
  if (journal_path.empty() || !Exists(journal_path)) {
    RefuseOldJournal(path, name);
    // A journal a killed writer did not finish: the file was not touched
    // yet. Removed under the lock, which a live writer would hold.
    if (const std::string temp = TempJournalPath(journal_path);
        !journal_path.empty() && Exists(temp)) {
      const RecoveryLock lock(path, name);
      ::unlink(temp.c_str());
    }
    return Recovery::kNone;
  }
  // Under the lock, so that a live write is never taken for a dead one, and
  // the journal read again: the write may have ended meanwhile.
  const RecoveryLock lock(path, name);
  RefuseOldJournal(path, name);
  const std::optional<std::vector<uint8_t>> bytes = ReadJournal(journal_path);
  if (!bytes) {
    return Recovery::kNone;
  }
  const std::optional<Journal> journal = ParseJournal(*bytes);
  if (!journal) {
    Distrust(name + " may be half-written: its journal " + journal_path +
             " cannot be read whole; nothing was changed, and the journal is kept");
  }
  if (::fstat(lock.fd(), &st) != 0) {
    FailErrno(errno, name);
  }
  const std::optional<Recovery> recovery = WhatToDo(*journal, st, lock.fd(), name);
  if (!recovery) {
    Distrust(journal_path + " is the journal of a write in place cut short, but " + name +
             " holds neither its old bytes nor its new ones (another file, or one changed "
             "since); nothing was changed, and the journal is kept");
  }
  if (*recovery == Recovery::kRestored) {
    if (!lock.writable()) {
      Distrust(name + " is half-written and may not be written to put its old bytes back; " +
               "its journal " + journal_path + " is kept");
    }
    for (const Range& range : journal->ranges) {
      WriteAll(SystemFileOps(), lock.fd(), range.offset, range.old, name);
    }
  }
  if (*recovery != Recovery::kUnstarted && ::fsync(lock.fd()) != 0) {
    FailErrno(errno, name);
  }
  RemoveJournal(journal_path);
  return *recovery;
}

std::string RecoveryNote(Recovery recovery, const std::string& name) {
  switch (recovery) {
    case Recovery::kNone:
      return {};
    case Recovery::kRestored:
      return name + ": a write in place was cut short; its old bytes are back";
    case Recovery::kUnstarted:
      return name + ": a write in place was cut short before it began; nothing was changed";
    case Recovery::kFinished:
      return name + ": a write in place was cut short as it ended; its new bytes are whole";
  }
  return {};
}

}  // namespace tavro::files
