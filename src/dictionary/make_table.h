#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "script/script_format.h"
#include "table/translation_table.h"

namespace tavro::dictionary {

// A dictionary that cannot be made: the message says why, and nothing is
// written.
class DictionaryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DictionaryOptions {
  std::vector<uint8_t> free;  // the one-byte codes to give out, in order
  size_t min_length = 2;
  size_t max_length = 2;
  // Count every string, as insert --encode-all writes them; otherwise only
  // those whose text is not the original kept beside it.
  bool encode_all = false;
};

struct Script {
  std::string name;
  script::Script script;
};

struct NewEntry {
  uint8_t code = 0;
  std::string text;  // UTF-8
  int64_t saves = 0;
};

// A string that does not encode through the table, as insert would say it.
struct StringProblem {
  std::string script;
  int64_t line = 0;
  std::string message;
};

struct Dictionary {
  std::vector<NewEntry> entries;  // the most saving first, the lowest codes first
  std::string table_text;         // the old table's text, then a line an entry
  int64_t strings = 0;            // how many strings count
  // The bytes insert writes for those strings (text and end), through the
  // old table, through the new one, and through the old table with the
  // usual greedy pairs added instead (as many, in the same codes).
  int64_t old_size = 0;
  int64_t new_size = 0;
  int64_t greedy_pairs_size = 0;
};

// Chooses entries for the free codes from the scripts' texts and makes the
// new table's text. Throws DictionaryError for a table it cannot extend (not
// in the line format or in UTF-8, or with several tables) and for a free
// code the table uses or a script holds as a raw byte. Strings that do not
// encode through the old table are listed in `problems`, and nothing else
// is done.
Dictionary MakeDictionary(const table::TranslationTable& table,
                          std::string_view table_text,
                          std::span<const Script> scripts,
                          const DictionaryOptions& options,
                          std::vector<StringProblem>& problems,
                          const base::Progress& progress = {});

}  // namespace tavro::dictionary
