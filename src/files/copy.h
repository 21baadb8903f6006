#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "files/output.h"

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
// `target` by the rule of Output. The data goes to a new temporary file in
// the target's directory, is flushed to disk and renamed over the target, so
// the target is either the old file or the complete new one. An existing
// target keeps its permissions (and its owner where the system allows); a
// symbolic link is followed, so that the file it points to is replaced and
// the link stays. A device, a pipe or a terminal is written into directly.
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
// ends the program removes it.
bool SaveWorkingCopy(int working_copy,
                     const std::string& working_copy_name,
                     const std::string& target,
                     const Progress& progress = {},
                     const FileOps& ops = SystemFileOps());

// Writes `data` as the whole of the file `target` by the rule of Output: a
// new file beside the target, flushed to disk and renamed over it, so the
// target is either the old file or the complete new one; a device or a pipe
// written into directly. A failure throws RuntimeError with the reason and
// the name and leaves the target unchanged and no temporary file.
void WriteWholeFile(const std::string& target,
                    std::string_view data,
                    const FileOps& ops = SystemFileOps());

}  // namespace tavro::files
