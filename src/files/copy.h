#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/progress.h"

namespace tavro::files {

// A copy tells how far it has got between chunks of about 8 MiB and once at
// the end. `done` counts the bytes of the source passed so far, holes
// included; for a file that turns out longer than its size said, `total`
// grows with it. A callback that returns false stops the copy, which then
// changes nothing and throws CopyStopped.
using Progress = base::Progress;

// Thrown by a copy that its progress callback stopped (Esc).
struct CopyStopped : std::exception {
  const char* what() const noexcept override { return "Copy stopped"; }
};

// The calls through which a copy changes the disk. Each mirrors the system
// call it is named after and reports failure the same way (-1 and errno).
// Production code uses SystemFileOps(); tests derive from it to make one
// step fail or come up short.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)
  virtual int CreateNew(const char* path, mode_t mode) const;
  // copy_file_range with explicit offsets.
  virtual ssize_t CopyRange(int in,
                            off_t* in_offset,
                            int out,
                            off_t* out_offset,
                            size_t size) const;
  // pwrite
  virtual ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) const;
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

// Open's copy: replaces the working copy with the user's file `source`, named
// exactly as typed (no shell, nothing trimmed or quoted). The new content is
// written to a temporary file beside the working copy and renamed over it
// only when complete, so a failure (no such file, a directory, no permission,
// the disk full) throws RuntimeError with the reason and the name and leaves
// the working copy as it was. A working copy that is a symbolic link is
// replaced by a regular file, never written through. A source that is the
// working copy itself is left alone: the data is already there. A source
// whose size the system does not know in advance (files under /proc report
// 0) is read to its end, not to its reported size.
void CopyIntoWorkingCopy(const std::string& source,
                         const std::string& working_copy_path,
                         const Progress& progress = {},
                         const FileOps& ops = SystemFileOps());

// Save's and Save As's copy: writes the working copy, read through its open
// descriptor `working_copy` (so that the data saved is the data shown, even
// when another process has removed or replaced the file of that name), to
// `target`. The data goes to a new temporary file in the target's directory,
// is flushed to disk and renamed over the target, so the target is either
// the old file or the complete new one. An existing target keeps its
// permissions (and its owner where the system allows); a symbolic link is
// followed, so that the file it points to is replaced and the link stays.
//
// Where a rename would lose something, the target is written in place
// instead, then cut to the new length and flushed: when it has other hard
// links (which would keep the old data), and when its folder may not be
// written while the file may. A failure or a crash in the middle of such a
// save can leave the target part-written; Esc does not stop it.
//
// A target that is the working copy itself (by any name, a link or a hard
// link) is not copied and false is returned: nothing was saved anywhere
// else. A failure throws RuntimeError with the reason and the name (the
// working copy's as `working_copy_name`); the target is then unchanged and
// the temporary file gone. While the temporary file exists, a signal that
// ends the program removes it (host/signal_cleanup.h).
bool SaveWorkingCopy(int working_copy,
                     const std::string& working_copy_name,
                     const std::string& target,
                     const Progress& progress = {},
                     const FileOps& ops = SystemFileOps());

// Writes `data` as the whole of the file `target` the way Save writes a
// file: into a new temporary file in the target's directory, flushed to disk
// and renamed over the target, so the target is either the old file or the
// complete new one. An existing target keeps its permissions; a symbolic
// link is followed; a directory or anything else that is not a regular file
// is refused. A failure throws RuntimeError with the reason and the name and
// leaves the target unchanged and no temporary file.
void WriteWholeFile(const std::string& target,
                    std::string_view data,
                    const FileOps& ops = SystemFileOps());

}  // namespace tavro::files
