#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/script_format.h"
#include "table/translation_table.h"

namespace tavro::script {

// Where strings too long for their place may go: [from, to).
struct FreeSpace {
  int64_t from = 0;
  int64_t to = 0;
};

struct InsertOptions {
  std::optional<uint8_t> pad;  // the table's single blank, else 00, without it
  std::vector<FreeSpace> space;
};

// A string that cannot be written, with the script line (and column, 0 for
// none) that it concerns.
struct InsertError {
  int64_t line = 0;
  int64_t column = 0;
  std::string message;
};

// Writes the strings of `script` into `data` through `table`: each text
// encoded, padded to its old length, or moved into the free space with its
// pointers rewritten when longer. All or nothing: when any string fails,
// `data` is left as it was and every failure is returned, in script order.
// The same a string at a time, so that a long script need not be held whole:
// each string is encoded as it is added; Finish places them and writes
// `data`, or returns the failures with `data` as it was.
class ScriptInserter {
 public:
  ScriptInserter(const table::TranslationTable& table,
                 const std::optional<PointerTable>& pointers,
                 const InsertOptions& options,
                 std::vector<uint8_t>& data);
  ~ScriptInserter();
  ScriptInserter(const ScriptInserter&) = delete;
  ScriptInserter& operator=(const ScriptInserter&) = delete;

  void Add(const ScriptString& string);
  std::vector<InsertError> Finish();

 private:
  struct Impl;
  std::optional<PointerTable> pointers_;
  int64_t data_size_ = 0;
  std::unique_ptr<Impl> impl_;
};

std::vector<InsertError> InsertScript(const table::TranslationTable& table,
                                      const Script& script,
                                      const InsertOptions& options,
                                      std::vector<uint8_t>& data);

}  // namespace tavro::script
