#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file.h"

namespace tavro::files {

// The whole of the regular file `path` (or a pipe, where `options` say so),
// read (never mapped, so that neither a hole on a full disk nor a file cut
// short by another program can end the program). A file whose size the
// system does not know (0 under /proc, a pipe) is read to the end of its
// data. Throws base::RuntimeError, also for a file of a known size that
// changes while it is read.
std::vector<uint8_t> ReadWholeFile(const std::string& path, base::InputFile::Options options = {});
std::string ReadWholeText(const std::string& path, base::InputFile::Options options = {});
// The same of a file already open, from its start.
std::vector<uint8_t> ReadWholeFile(base::InputFile& file);
// The same as text, cut at `most` bytes: a file that holds more gives its
// first `most`, and one that grows while it is read what it held before.
std::string ReadWholeText(base::InputFile& file, int64_t most);

}  // namespace tavro::files
