#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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
  // InsertScriptText reads a script this many bytes a thread.
  size_t part_size = size_t{1} << 20;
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

// Turns the strings of a script into the bytes to write into `data` (the
// file) through `table`. A string whose text is the one its bytes show is
// left as it is; any other is encoded (the shortest bytes that read back as
// it), its end after it, padded to its old length, or, when longer, moved
// into the free space with its pointers rewritten, its old place then free
// for the strings after it. A string at a time: each is encoded as it is
// added. All or nothing: Finish places them and gives the changes to make
// (by offset, none overlapping, valid while the inserter lives), or returns
// every failure, in script order, and no change.
class ScriptInserter {
 public:
  ScriptInserter(const table::TranslationTable& table,
                 const PointerTables& pointers,
                 const InsertOptions& options,
                 const files::FileBytes& data);
  ~ScriptInserter();
  ScriptInserter(const ScriptInserter&) = delete;
  ScriptInserter& operator=(const ScriptInserter&) = delete;

  void Add(const ScriptString& string);
  std::vector<InsertError> Finish(std::vector<files::Change>& changes,
                                  InsertSummary* summary = nullptr);

 private:
  struct Impl;
  PointerTables pointers_;
  int64_t data_size_ = 0;
  std::unique_ptr<Impl> impl_;
};

// A whole script, as ScriptInserter takes its strings, read and encoded a
// part a thread where it lies, in memory that grows with the strings that
// change rather than with the file or the script. Its lines that cannot be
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
// The same for a script in memory.
std::vector<InsertError> InsertScriptText(const table::TranslationTable& table,
                                          std::string_view script,
                                          const InsertOptions& options,
                                          const files::FileBytes& data,
                                          PointerTables& pointers,
                                          std::vector<files::Change>& changes,
                                          std::vector<uint8_t>& written,
                                          InsertSummary* summary = nullptr);

// Makes the changes in `data`.
void ApplyChanges(std::span<const files::Change> changes, std::vector<uint8_t>& data);

// The whole script at once, its changes made in `data`; `data` is left as it
// was when any string fails.
std::vector<InsertError> InsertScript(const table::TranslationTable& table,
                                      const Script& script,
                                      const InsertOptions& options,
                                      std::vector<uint8_t>& data);

}  // namespace tavro::script
