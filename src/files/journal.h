#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/output.h"

namespace tavro::files {

// A change to make in a file: `bytes` at `offset`.
struct Change {
  int64_t offset = 0;
  std::span<const uint8_t> bytes;
};

// The folder every journal lives in, one for all the user's files:
// $XDG_STATE_HOME/tavro/journals, else ~/.local/state/tavro/journals. A
// journal is named by the device and inode of its file, so that every name,
// hard link or symbolic link of the file finds the same one; one under
// another device number is found by the inode, as a disk may come up as
// another device after a crash.
std::string JournalFolder();

// The journal of the file `path` names now (links followed):
// JournalFolder()/DEVICE-INODE.journal; empty when `path` names no file.
std::string JournalPath(const std::string& path);

// Where earlier versions put a file's journal: ".NAME.tavro-journal" beside
// the file a link names. Such a journal is still found, and reported, but
// never replayed: it lacks what the checks need.
std::string OldJournalPath(const std::string& path);

// Thrown when another process holds the write lock of a file.
class FileBusy : public base::RuntimeError {
 public:
  FileBusy(const std::string& name, pid_t pid);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The process holding the write lock of the open file `fd`, if one does.
std::optional<pid_t> LockHolder(int fd);
// The same for the regular file `path` names; nothing for any other.
std::optional<pid_t> WriterOf(const std::string& path);

// The write lock of a whole file, held while it lives: an fcntl record lock
// on the file itself, so every name of the file meets it, and the system
// drops it with the process, so a journal whose file is unlocked belongs to
// a write that is over. A record lock goes when the process closes any
// descriptor of the file: keep every other one open while the lock is held.
// Throws FileBusy naming the holder, or base::RuntimeError.
class WriteLock {
 public:
  // `fd` is open for writing. The lock keeps a descriptor of its own, which
  // it writes through (fd()).
  WriteLock(int fd, const std::string& name);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Writes `changes` (by offset, none overlapping, all inside the file) into
// the file `path` in place, through the descriptor `lock` holds; all or
// nothing, and the file keeps its length. First a journal goes to
// JournalFolder(), flushed to disk: what identifies the file (its device,
// inode and length, the sum of the bytes the write leaves alone) and, for
// every range, its old and its new bytes. The changes follow, flushed too,
// and only then does the journal go. A write cut short by a crash or a signal
// leaves the journal, from which RecoverJournal makes the file whole; one
// that fails (a full disk) puts the old bytes back at once, where it can.
// `old` is what the file holds now. Throws base::RuntimeError naming `path`.
void WriteInPlaceJournalled(const std::string& path,
                            const WriteLock& lock,
                            std::span<const uint8_t> old,
                            std::span<const Change> changes,
                            const FileOps& ops = SystemFileOps());

// What RecoverJournal found.
enum class Recovery {
  kNone,       // no journal
  kRestored,   // the write was part done: the old bytes are back, the journal gone
  kUnstarted,  // the write had not begun: the file is as it was, the journal gone
  kFinished,   // the write was done but for the journal's removal: the journal gone
};

// Looks for the journal that a write in place cut short left for the file
// `path` names, and makes the file whole from it, under the file's write
// lock. Touches nothing and throws base::RuntimeError (FileBusy while
// another process writes the file) when the journal cannot be trusted: a
// journal that cannot be read whole, one that is not this file's (a range
// holds neither its old nor its new bytes, or the bytes it leaves alone have
// changed), one of an earlier version. The journal then stays, and the
// message says where it is.
Recovery RecoverJournal(const std::string& path);

// The sentence that tells the user of a recovery, naming the file; empty for
// kNone.
std::string RecoveryNote(Recovery recovery, const std::string& name);

// The ranges where `after` differs from `before`, as changes to make; runs
// closer than a few bytes are one change. Bytes past `before`'s end are a
// change too.
std::vector<Change> Differences(std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace tavro::files
