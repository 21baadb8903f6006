/*
 * Overwrites parts of a file in place while a journal beside it holds the old bytes of those
 * parts. Differences finds the ranges to write, and WriteInPlaceJournalled saves what they
 * replace, flushes that, changes the file and then removes the journal. A journal still there
 * later means the write did not finish: RecoverJournal checks it with ParseJournal and writes the
 * old bytes back through the same Apply. The order carries the guarantee: journal to disk first,
 * then the file, and the journal goes only once the file is flushed.
 */
#include "files/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"

namespace tavro::files {

namespace {

using base::ErrorCode;
using base::RuntimeError;

constexpr std::string_view kMagic = "TAVRO JOURNAL 1\n";
// Changes closer than this are written as one, old bytes and all.
constexpr size_t kJoinGap = 16;

[[noreturn]] void FailErrno(int err, const std::string& name) {
  const ErrorCode code = base::ErrorFromErrno(err);
  throw RuntimeError(code, std::string(base::ErrorMessage(code)) + ": " + name);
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

// `length` is the file's length before the write. The ranges in `old` are views, so the buffer
// given to ParseJournal must outlive this and stay unchanged, as `bytes` does in RecoverJournal.
struct Journal {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t length = 0;
  std::vector<Change> old;  // into the journal's own bytes
};

// The journal's contents, or nothing when it is cut short or damaged.
std::optional<Journal> ParseJournal(std::span<const uint8_t> bytes) {
  // The 4 is the sum at the end: with a 16-byte magic, anything under 20 bytes is turned down
  // before memcmp or the sum could read past it.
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
  const auto count = reader.Number();
  if (!device || !inode || !length || !count) {
    return std::nullopt;
  }
  journal.device = *device;
  journal.inode = *inode;
  journal.length = *length;
  // Nothing is reserved from the count, so a false one costs no memory: the loop ends at the first
  // number or range that is not there.
  for (uint64_t k = 0; k < *count; ++k) {
    const auto offset = reader.Number();
    const auto size = reader.Number();
    if (!offset || !size) {
      return std::nullopt;
    }
    const auto old = reader.Bytes(*size);
    if (!old) {
      return std::nullopt;
    }
    journal.old.push_back({static_cast<int64_t>(*offset), *old});
  }
  // Bytes left over mean that the count and the ranges disagree, so the whole journal is refused.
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

// Writes all of `bytes` at `offset` of `fd`.
void WriteAll(const FileOps& ops,
              int fd,
              int64_t offset,
              std::span<const uint8_t> bytes,
              const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ops.WriteAt(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      FailErrno(errno, name);
    }
    // Zero bytes written sets no errno and would repeat for ever, so it is reported as a full
    // disk.
    if (n == 0) {
      FailErrno(ENOSPC, name);
    }
    done += static_cast<size_t>(n);
  }
}

// Writes the changes, cuts the file to `length` and flushes it.
void Apply(const FileOps& ops,
           int fd,
           std::span<const Change> changes,
           int64_t length,
           const std::string& name) {
  for (const Change& change : changes) {
    WriteAll(ops, fd, change.offset, change.bytes, name);
  }
  // Cutting comes after the writes, and the flush last, so it covers both. Callers remove the
  // journal only after this has returned.
  if (ops.Truncate(fd, static_cast<off_t>(length)) != 0 || ops.Sync(fd) != 0) {
    FailErrno(errno, name);
  }
}

}  // namespace

// The writer and RecoverJournal must both get the name from here, or a journal would never be
// found. For "data/a.bin" it ends in "/.a.bin.tavro-journal".
std::string JournalPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return FolderOf(path) + "/." + base + ".tavro-journal";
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

// `old` must be what `fd` holds now: the journal and the way back are both made from it, not from
// the file.
void WriteInPlaceJournalled(const std::string& path,
                            int fd,
                            std::span<const uint8_t> old,
                            std::span<const Change> changes,
                            int64_t length,
                            const FileOps& ops) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    FailErrno(errno, path);
  }
  // The journal: where the file is, its old length and the old bytes of
  // every range that changes, summed so that one cut short is known.
  std::vector<uint8_t> journal(kMagic.begin(), kMagic.end());
  PutNumber(journal, static_cast<uint64_t>(st.st_dev));
  PutNumber(journal, static_cast<uint64_t>(st.st_ino));
  PutNumber(journal, old.size());
  PutNumber(journal, changes.size());
  std::vector<Change> restore;
  restore.reserve(changes.size());
  for (const Change& change : changes) {
    // A range may reach past the old end, where there is nothing to keep. With 100 old bytes, a
    // change of 20 at 90 keeps 90 to 100; one that starts at 100 keeps none, and cutting to the
    // old length takes it back.
    const auto from = static_cast<size_t>(std::min<int64_t>(change.offset, std::ssize(old)));
    const auto to = static_cast<size_t>(
        std::min<int64_t>(change.offset + std::ssize(change.bytes), std::ssize(old)));
    PutNumber(journal, static_cast<uint64_t>(change.offset));
    PutNumber(journal, to - from);
    journal.insert(journal.end(), old.begin() + static_cast<ptrdiff_t>(from),
                   old.begin() + static_cast<ptrdiff_t>(to));
    restore.push_back({change.offset, old.subspan(from, to - from)});
  }
  const uint32_t sum = base::Crc32(journal);
  for (int k = 0; k < 4; ++k) {
    journal.push_back(static_cast<uint8_t>(sum >> (8 * k)));
  }

  const std::string journal_path = JournalPath(path);
  // The journal holds the file's data, so only its owner may read it.
  const int journal_fd = ops.CreateNew(journal_path.c_str(), 0600);
  if (journal_fd < 0) {
    FailErrno(errno, journal_path);  // a folder that takes no new file takes no journal either
  }
  try {
    WriteAll(ops, journal_fd, 0, journal, path);
    if (ops.Sync(journal_fd) != 0) {
      FailErrno(errno, path);
    }
  } catch (const RuntimeError&) {
    ::close(journal_fd);
    ::unlink(journal_path.c_str());  // the file has not been touched
    throw;
  }
  ::close(journal_fd);
  // The journal's name has to last as well as its bytes before the file is touched; a crash could
  // otherwise leave a half-written file with no journal to find.
  SyncFolderOf(journal_path);

  try {
    Apply(ops, fd, changes, length, path);
  } catch (const RuntimeError&) {
    // The old bytes back at once where they can be; else the journal stays
    // for the next program that meets the file.
    try {
      Apply(ops, fd, restore, std::ssize(old), path);
      ::unlink(journal_path.c_str());
      SyncFolderOf(journal_path);
    } catch (const RuntimeError&) {
    }
    // Passes on the error of the write itself; one from putting the old bytes back was dropped
    // above.
    throw;
  }
  ::unlink(journal_path.c_str());
  // A journal that came back after a crash would make RecoverJournal undo a finished write, so its
  // removal is flushed too.
  SyncFolderOf(journal_path);
}

// Belongs before the file is read, as it may change the contents. Where it throws, the journal
// stays and a later call can try again; writing the same old bytes twice gives the same result.
Recovery RecoverJournal(const std::string& name) {
  // The journal lies beside the file a link names, as the write's did.
  const std::string path = ResolveLinks(name, name);
  const std::string journal_path = JournalPath(path);
  struct stat journal_st {};
  // lstat looks at the name itself, so a link there counts as no journal; O_NOFOLLOW below refuses
  // one that appears in between.
  if (::lstat(journal_path.c_str(), &journal_st) != 0 || !S_ISREG(journal_st.st_mode)) {
    return Recovery::kNone;  // none there, or none we could have written
  }
  const int journal_fd = ::open(journal_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (journal_fd < 0) {
    FailErrno(errno, journal_path);
  }
  std::vector<uint8_t> bytes;
  uint8_t block[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(journal_fd, block, sizeof block);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      // Kept because close may change errno.
      const int err = errno;
      ::close(journal_fd);
      FailErrno(err, journal_path);
    }
    if (n == 0) {
      break;
    }
    bytes.insert(bytes.end(), block, block + n);
  }
  ::close(journal_fd);
  const std::optional<Journal> journal = ParseJournal(bytes);
  if (!journal) {
    // Cut short while it was written: the file was not touched yet.
    ::unlink(journal_path.c_str());
    SyncFolderOf(journal_path);
    return Recovery::kDiscarded;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    FailErrno(errno, path);
  }
  // A file replaced by a rename has the same name but another inode; old bytes written into it
  // would spoil data they never belonged to.
  if (static_cast<uint64_t>(st.st_dev) != journal->device ||
      static_cast<uint64_t>(st.st_ino) != journal->inode) {
    throw RuntimeError(ErrorCode::kPathFileAccessError,
                       journal_path + " holds the old bytes of another file than " + path +
                           " is now; nothing was changed");
  }
  // Opened without O_TRUNC: only the journal's ranges are rewritten, and everything between them
  // must stay.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    FailErrno(errno, path);
  }
  try {
    Apply(SystemFileOps(), fd, journal->old, static_cast<int64_t>(journal->length), path);
  } catch (const RuntimeError&) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  ::unlink(journal_path.c_str());
  SyncFolderOf(journal_path);
  return Recovery::kRestored;
}

// Gives an empty string for kNone, when there is nothing to tell the user.
std::string RecoveryNote(Recovery recovery, const std::string& name) {
  switch (recovery) {
    case Recovery::kNone:
      return {};
    case Recovery::kRestored:
      return name + ": a write in place was cut short; its old bytes are back";
    case Recovery::kDiscarded:
      return name + ": a write in place was cut short before it began; nothing was changed";
  }
  return {};
}

}  // namespace tavro::files
