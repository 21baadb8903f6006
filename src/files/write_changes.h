#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/file_bytes.h"
#include "files/journal.h"
#include "files/output.h"

namespace tavro::files {

// The file `path`, whose bytes are `old`, with `changes` made (by offset,
// none overlapping, none past its end), as Save writes a file: a new file
// beside it, flushed and renamed over it (a link followed, the permissions
// kept). Where a rename would lose something (a second hard link, a folder
// that may not be written) the changes are written into the file in place,
// all or nothing under a journal, the file locked (WriteInPlaceJournalled).
void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const Change> changes,
                  const FileOps& ops = SystemFileOps());
// The same with the old bytes read where they lie, a piece at a time.
void WriteChanges(const std::string& path,
                  const FileBytes& old,
                  std::span<const Change> changes,
                  const FileOps& ops = SystemFileOps());

}  // namespace tavro::files
