#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/journal.h"
#include "files/output.h"

namespace tavro::script {

// The whole of the regular file `path`, read (never mapped, so that neither
// a hole on a full disk nor a file cut short by another program can end the
// program). Throws base::RuntimeError, also for a file whose size changes
// while it is read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
std::string ReadWholeText(const std::string& path);

// The file `path`, whose bytes are `old`, with `changes` made (by offset,
// none overlapping, none past its end), as Save writes a file: a new file
// beside it, flushed and renamed over it (a link followed, the permissions
// kept). Where a rename would lose something (a second hard link, a folder
// that may not be written) the changes are written into the file in place,
// all or nothing under a journal beside it (files::WriteInPlaceJournalled).
void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const files::Change> changes,
                  const files::FileOps& ops = files::SystemFileOps());

}  // namespace tavro::script
