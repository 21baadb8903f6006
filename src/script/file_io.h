#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/output.h"

namespace tavro::script {

// The whole of the regular file `path`, read (never mapped, so that neither
// a hole on a full disk nor a file cut short by another program can end the
// program). Throws base::RuntimeError, also for a file whose size changes
// while it is read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
std::string ReadWholeText(const std::string& path);

// Asks for large pages under the room `bytes` has reserved and not yet
// written: a buffer of tens of megabytes is then filled with a few hundred
// page faults rather than tens of thousands. Harmless where they are not to
// be had.
void PreferLargePages(std::vector<uint8_t>& bytes);

// The contents of `path` replaced with `bytes` as Save replaces a file: a
// new file beside it, flushed and renamed over it (a link followed, the
// permissions kept), or where a rename would lose something (a second hard
// link, a folder that may not be written) written into it in place.
void ReplaceFile(const std::string& path,
                 std::span<const uint8_t> bytes,
                 const files::FileOps& ops = files::SystemFileOps());

}  // namespace tavro::script
