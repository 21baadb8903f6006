#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_bytes.h"
#include "files/journal.h"
#include "files/whole_file.h"
#include "files/write_changes.h"
#include "script/script_format.h"
#include "script/widths.h"
#include "table/translation_table.h"
#include "view/token_starts.h"

namespace tavro::script {

// Where strings too long for their place may go: [from, to).
struct FreeSpace {
  int64_t from = 0;
  int64_t to = 0;
};

struct InsertOptions {
  std::optional<uint8_t> pad;  // the table's single blank, else 00, without it
  std::vector<FreeSpace> space;
  // Fills what the strings after a moved one leave unused of its old place.
  std::optional<uint8_t> blank;
  // Every string encoded, also one whose text is as it was, whose bytes are
  // otherwise kept.
  bool encode_all = false;
  // Every string with pointers written one after another over the places
  // the strings held (merged where they touch), then the free space.
  bool pack = false;
  // The ranges the script was dumped from (its "@@ dumped" lines); with
  // the places its pointers point at (else, with none, its strings'
  // places) and the free space, the only bytes a string may be written to.
  std::vector<ByteRange> dumped;
  // The lines and boxes of the game's text that changed strings must fit,
  // and whether too wide lines are broken at a blank to fit.
  Layout layout;
  // InsertScriptText reads a script this many bytes a thread, and given a
  // ChangeSink, settles the strings it keeps once there are this many.
  size_t part_size = size_t{1} << 20;
  size_t settle_strings = size_t{1} << 14;
};

// A string that cannot be written, with the script line (and column, 0 for
// none) that it concerns.
struct InsertError {
  int64_t line = 0;
  int64_t column = 0;
  std::string message;
};

// What an insert did, for its summary.
struct InsertSummary {
  struct Space {
    FreeSpace range;
    int64_t used = 0;  // from its start
  };
  int64_t strings = 0;  // in the script
  int64_t changed = 0;  // whose bytes are written anew
  int64_t moved = 0;    // whose pointers now point at another place
  bool packed = false;
  std::vector<Space> space;  // each --space range
  // Each string that wrapping changed: its header's script line and its
  // text lines as they were written ("> " lines).
  struct Wrapped {
    int64_t line = 0;
    std::string text;
  };
  std::vector<Wrapped> wrapped;
};

// Where an insert's changes go as they are made, by offset, before the
// script is read to its end: a failure further on means none is to be kept.
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  // The change after those before; its bytes may go once it returns.
  virtual void Add(const files::Change& change) = 0;
  // Forgets every change: the insert begins again.
  virtual void Restart() = 0;
};

// Turns the strings of a script into the bytes to write into `data` (the
// file) through `table`. A string whose text is the one its bytes show is
// left as it is; any other is encoded (the shortest bytes that read back as
// it), its end after it, padded to its old length, or, when longer, moved
// into the free space with its pointers rewritten, its old place then free
// for the strings after it. All or nothing: the changes to make (by offset,
// none overlapping), or every failure, in script order, and no change.
// The script is read and encoded a part a thread where it lies, in memory
// that grows with the strings that change rather than with the file or the
// script. Its lines that cannot be
// read are failures too. The pointer tables it names go to `pointers`; the
// changes point into `written`.
std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          const ScriptSource& script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          std::vector<files::Change>& changes,
                                          std::vector<uint8_t>& written,
                                          InsertSummary* summary = nullptr);
// The same, the changes given to `sink` as they are made, in offset order,
// rather than gathered: in memory bounded by the strings of a few parts
// where the script is in offset order and no pointers or free space are in
// play, and else all at once at the end. With any failure, what `sink` was
// given is not to be written.
std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          const ScriptSource& script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          ChangeSink& sink,
                                          InsertSummary* summary = nullptr);
// The same for a script in memory.
std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          std::string_view script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          std::vector<files::Change>& changes,
                                          std::vector<uint8_t>& written,
                                          InsertSummary* summary = nullptr);

}  // namespace tavro::script
