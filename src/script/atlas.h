#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_format.h"
#include "table/translation_table.h"

namespace tavro::script {

// Atlas scripts, as many translation projects keep them: commands on lines
// of their own (#VAR, #ADDTBL, #ACTIVETBL, #JMP, #HDR, #SMA, #W16, #W24,
// #W32, #CREATEPTR, #PTRTBL, #WRITE), // comments, and text between them,
// written through the active table from the place #JMP gives, the bytes
// <$XX> as they are. A line end in the text is no text, except after the
// text of a line-break entry that has one (*0A=[line]), which it completes.

// Whether `bytes` hold an Atlas script: the first line that is neither blank
// nor a // comment is one of its commands.
bool IsAtlasScript(std::string_view bytes);

// One run of bytes an Atlas script writes.
struct AtlasWrite {
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
  int64_t line = 0;  // the script line that wrote it
};

// Runs an Atlas script over a file of `file_size` bytes: the writes it makes,
// sorted by offset, or, when any line fails (an unknown or malformed
// command, text no entry spells, a write past the file's end or the end
// #JMP gives, two writes over the same bytes), every failure and no write.
// `load_table` gives the table a #ADDTBL names (throwing base::RuntimeError
// when it cannot); `default_table`, when given, is active until the script
// activates another.
std::vector<AtlasWrite> RunAtlasScript(
    std::string_view bytes,
    int64_t file_size,
    const std::function<table::TranslationTable(const std::string&)>& load_table,
    const table::TranslationTable* default_table,
    std::vector<ScriptError>& errors);

// An Atlas script that writes the strings of `script` (as dump made it) the
// way insert would write them unchanged: a #JMP to each string, its pointers
// written by #WRITE through a custom pointer for each pointer table, then its
// text and end. `table_name` is the table #ADDTBL loads; `file_size` the
// file's, for a SNES copier header. Nothing, with the reason in `why`, for
// what Atlas cannot express (big-endian or length-prefixed pointers, the
// Game Boy's banks, a line break no line-break entry of `table` spells).
// `stored_value` gives the value a pointer holds in the file (by its index),
// for the SNES bank bits it keeps.
std::optional<std::string> AtlasOfScript(const Script& script,
                                         const table::TranslationTable& table,
                                         std::string_view table_name,
                                         int64_t file_size,
                                         const std::function<int64_t(int64_t)>& stored_value,
                                         std::string* why);

}  // namespace tavro::script
