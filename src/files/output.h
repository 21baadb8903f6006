#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/file.h"

namespace tavro::base {
class RemoveOnSignal;
}

namespace tavro::files {

// The calls through which a write changes the disk: base's two writes and
// these. Each mirrors the system call it is named after and reports failure
// the same way (-1 and errno). Production code uses SystemFileOps(); tests
// derive from it to make one step fail or come up short.
class FileOps : public base::WriteCalls {
 public:
  // open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode): readable too,
  // for a result that reads back what it wrote.
  virtual int CreateNew(const char* path, mode_t mode) const;
  // copy_file_range with explicit offsets.
  virtual ssize_t CopyRange(int in,
                            off_t* in_offset,
                            int out,
                            off_t* out_offset,
                            size_t size) const;
  // ftruncate
  virtual int Truncate(int fd, off_t length) const;
  // fsync
  virtual int Sync(int fd) const;
  // rename
  virtual int Rename(const char* from, const char* to) const;
  // renameat2 with RENAME_EXCHANGE: swaps the two names atomically.
  virtual int Exchange(const char* a, const char* b) const;
  // open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW): an existing file written in place.
  virtual int OpenExisting(const char* path) const;
};

const FileOps& SystemFileOps();

// How a named file is put in place.
struct OutputRule {
  // A symbolic link at the name is followed to the file it names. Off for
  // the working copy, where a link planted there is replaced, never
  // written through.
  bool follow_links = true;
  // The new file is flushed before it is renamed, and its folder after.
  bool sync = true;
  // Where a rename would lose something, the file is written in place
  // instead: when it has a second hard link (which would keep the old
  // data), and when its folder may not be written while the file may.
  bool in_place_when_rename_loses = false;
  // The new file is swapped with the old one, which then goes, rather than
  // renamed over it: ext4 flushes a file renamed over another at once,
  // which would cost an unflushed copy as much as a flushed one.
  bool exchange = false;
  // A regular file replaced by a new one has its cached pages let go of
  // first, for a large result written beside a large old one that is not
  // read meanwhile: the system then takes the pages just freed for the new
  // file rather than memory long unused, which costs far more to set up
  // (in a virtual machine the host may have taken it back). The old file is
  // not changed.
  bool release_old_pages = false;
  // A device, a pipe or a terminal is written into directly; otherwise it
  // is refused as not a regular file.
  bool into_devices = true;
  // A pipe with no reader yet is waited for (a command line's output); the
  // window, which cannot wait, says so instead.
  bool wait_for_reader = true;
};

// One named file being written, by the rule every file the program writes
// follows. A regular file, or a name not yet taken, is replaced by a new
// file written beside it (beside the file a link names, when links are
// followed) and renamed over it once complete, taking the old file's owner
// and permissions; or it is written in place, where the rule says so. A
// device, a pipe or a terminal, and "-" for standard output, is written
// into directly. A folder or a socket is refused. Until Commit the old file
// is whole, and an Output that goes uncommitted leaves no new file behind,
// nor does a signal that ends the program meanwhile. Failures throw
// base::RuntimeError naming the file as it was given.
class Output {
 public:
  enum class Kind {
    kNewFile,  // beside the target, renamed over it by Commit
    kInPlace,  // the target itself, opened for writing
    kDirect,   // a device, a pipe, a terminal, or standard output
  };

  explicit Output(const std::string& target,
                  const OutputRule& rule = {},
                  const FileOps& ops = SystemFileOps());
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Kind kind() const { return kind_; }
  // A new file's may be read as well as written.
  int fd() const { return fd_; }
  // The name as given, for messages; the file that is written (a link's
  // target); what stood there before (st_nlink 0 when nothing did).
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  const struct stat& old() const { return old_; }
  const FileOps& ops() const { return ops_; }

  // Writes all of `bytes` after what was written so far (a new file, or a
  // device), as many writes as it takes. "Disk full" when it cannot.
  void Write(std::span<const uint8_t> bytes);
  // Fills `out` with the bytes written from `at` on (a new file's).
  void ReadBack(int64_t at, std::span<uint8_t> out) const;
  // Puts the file in place: flushes it where the rule says so, and renames
  // a new file over the target. In place, cuts the file to `length` first
  // when one is given.
  void Commit(std::optional<int64_t> length = std::nullopt);

 private:
  void OpenNewFile();
  void OpenInPlace();
  void OpenDirect();

  std::string name_;
  std::string path_;
  std::string temp_;  // kNewFile: the new file's name until Commit
  OutputRule rule_;
  const FileOps& ops_;
  Kind kind_ = Kind::kNewFile;
  int fd_ = -1;
  bool own_fd_ = true;
  bool committed_ = false;
  int64_t written_ = 0;
  struct stat old_ {};
  std::unique_ptr<base::RemoveOnSignal> on_signal_;
};

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

// Follows `path` while it names a symbolic link and returns the name of what
// the last link points to, which need not exist yet. `name` names the file
// in a failure.
std::string ResolveLinks(const std::string& path, const std::string& name);

}  // namespace tavro::files
