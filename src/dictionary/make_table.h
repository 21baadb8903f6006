#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "files/file_bytes.h"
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
  // those that insert would write: see Script::file.
  bool encode_all = false;
  // Count each entry's saving and the running total through the encoder,
  // the whole script a table (what --list shows).
  bool measure_each = false;
};

struct Script {
  std::string name;
  script::Script script;
  // The file the strings go into, as it is now: a string counts when its
  // text is not what the file holds at its place (script::IsAsInFile). Null
  // where no file is named: then when its text is not the original kept in
  // the comment lines under its header.
  const files::FileBytes* file = nullptr;
};

struct NewEntry {
  uint8_t code = 0;
  std::string text;  // UTF-8
  // The bytes it saves given all the others: what the strings take through
  // the new table without it, less what they take with it. Counted through
  // the encoder with measure_each; otherwise the chooser's count of the same.
  int64_t saves = 0;
  // With measure_each: the bytes saved by the entries up to this one, in
  // the order listed (the old table with those added); the last one's is
  // the total saved.
  int64_t saved_so_far = 0;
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

// The bytes of the dictionary a game's text routine reads: a slot for each
// code from the lowest of `free` to the highest, each entry spelled through
// the old table. Plain DTE (entries of at most 2 characters, each entry
// two one-byte keys) takes two bytes a slot, no separator, 00 00 for a code
// left unused; otherwise each slot is the entry's bytes (none for a code
// left unused) and the table's first end code. `offsets` gets where each
// entry's slot begins, by the entries' order. Throws DictionaryError when
// the layout needs an end code and the table has none.
std::vector<uint8_t> DictionaryBytes(const table::TranslationTable& table,
                                     const Dictionary& dictionary,
                                     std::span<const uint8_t> free,
                                     size_t max_length,
                                     std::vector<int64_t>& offsets);

}  // namespace tavro::dictionary
