#pragma once

#include <cstdint>
#include <optional>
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

// A text file read for a reader with a limit on what it takes (a table).
struct LimitedText {
  std::string text;
  // The size of a regular file larger than the limit, of which nothing was
  // read; 0 where the file was read.
  int64_t too_large = 0;
};

// The whole of the file `path` where it holds at most `most` bytes. A
// regular file larger than that is not read (`too_large` says its size,
// for the reader's own message); one whose size the system does not know
// (under /proc, a pipe where `options` allow one) is cut at `most`, and one
// that grows while it is read gives what it held before. Throws
// base::RuntimeError as ReadWholeText does.
LimitedText ReadTextUpTo(const std::string& path,
                         int64_t most,
                         base::InputFile::Options options = {});
// The same, or nothing, and no error, where the file is missing and its
// folder is there: for a file that is looked for rather than asked for.
std::optional<LimitedText> ReadTextUpToIfPresent(const std::string& path, int64_t most);

}  // namespace tavro::files
