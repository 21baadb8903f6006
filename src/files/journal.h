#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/output.h"

namespace tavro::files {

// A change to make in a file: `bytes` at `offset`.
struct Change {
  int64_t offset = 0;
  std::span<const uint8_t> bytes;
};

// The journal of `path`: a file beside it, ".NAME.tavro-journal".
std::string JournalPath(const std::string& path);

// Writes `changes` into the file `path` in place, through `fd` (open for
// writing), then cuts it to `length`; all or nothing. First the old bytes of
// every range that changes, and the old length, go to a journal beside the
// file, flushed to disk; the changes follow, flushed too, and only then does
// the journal go. A write cut short by a crash or a signal leaves the journal,
// from which RecoverJournal puts the old bytes back; one that fails (a full
// disk) puts them back at once, where it can. `old` is what the file holds
// now. Throws base::RuntimeError naming `path`.
void WriteInPlaceJournalled(const std::string& path,
                            int fd,
                            std::span<const uint8_t> old,
                            std::span<const Change> changes,
                            int64_t length,
                            const FileOps& ops = SystemFileOps());

// What RecoverJournal found.
enum class Recovery {
  kNone,       // no journal
  kRestored,   // the old bytes are back, the journal gone
  kDiscarded,  // a journal cut short while it was written: the file had not been touched
};

// Looks for the journal of `path` that a write in place cut short left, and
// puts the file back as it was before that write. Throws base::RuntimeError
// when the old bytes cannot be written back (the journal then stays), or when
// the journal belongs to another file than the one `path` names now.
Recovery RecoverJournal(const std::string& path);

// The sentence that tells the user of a recovery, naming the file; empty for
// kNone.
std::string RecoveryNote(Recovery recovery, const std::string& name);

// The ranges where `after` differs from `before`, as changes to make; runs
// closer than a few bytes are one change. Bytes past `before`'s end are a
// change too.
std::vector<Change> Differences(std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace tavro::files
