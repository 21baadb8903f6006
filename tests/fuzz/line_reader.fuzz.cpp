// Feeds the table loader any bytes. It must end with a table or with a
// TableError. A line-format table must write back out as lines that read as
// the same table, and decoding the input with it must give tokens that
// follow one another without gap or overlap, with UTF-8 texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/line_table.h"
#include "table/line_reader.h"
#include "table/table_file.h"
#include "view/decode.h"

namespace {

using tavro::base::ErrorCode;
using tavro::base::RuntimeError;
using tavro::table::EntryKind;
using tavro::table::LineEntry;
using tavro::table::LineTable;
using tavro::table::LineTables;

using tavro::fuzzing::AsText;
using tavro::fuzzing::Check;
using tavro::testing::KeyDigits;

std::string TrimmedId(const std::string& id) {
  const size_t first = id.find_first_not_of(" \t");
  const size_t last = id.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : id.substr(first, last - first + 1);
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

std::string WriteOut(const LineTable& table, const LineTables& tables) {
  std::string out;
  for (const LineEntry& e : table.entries()) {
    switch (e.kind) {
      case EntryKind::kPlain:
        out += KeyDigits(e) + "=" + Escaped(e.text);
        break;
      case EntryKind::kEnd:
        out += "/" + KeyDigits(e) + "=" + Escaped(e.text);
        break;
      case EntryKind::kLineBreak:
        // *KEY alone is a line break; *KEY=text the text, then the break.
        out += "*" + KeyDigits(e);
        if (e.text != "\n") {
          out += "=" + Escaped(e.text.substr(0, e.text.size() - 1));
        }
        break;
      case EntryKind::kLinked:
        out += "$" + KeyDigits(e) + "=" + Escaped(e.text) + "," + std::to_string(e.linked_count);
        break;
      case EntryKind::kSwitch:
        out += "!" + KeyDigits(e) + "=" + Escaped(e.text) + ",@" + tables.ids[e.switch_table] +
               ":" + std::to_string(e.switch_count);
        break;
    }
    out += "\n";
  }
  return out;
}

std::string WriteOut(const LineTables& tables) {
  std::string out;
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    if (t > 0 || !tables.ids[t].empty()) {
      out += "@" + tables.ids[t] + "\n";
    }
    out += WriteOut(tables.tables[t], tables);
  }
  return out;
}

// Whether the written lines can give the tables back: names a switch line
// can hold, and no @ line that would read as a bookmark or a comment.
bool Writable(const LineTables& tables) {
  for (const std::string& id : tables.ids) {
    if (id.find_first_of(",:[](){}#\r\n") != std::string::npos || id != TrimmedId(id)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = AsText(data, size);
  tavro::table::TranslationTable table;
  try {
    table = tavro::table::ParseAnyTable(bytes, "fuzz.tbl");
  } catch (const tavro::table::TableError&) {
    return 0;
  } catch (const RuntimeError& error) {
    // The 256-field format's own errors.
    Check(error.code() == ErrorCode::kInputPastEndOfFile ||
          error.code() == ErrorCode::kIllegalFunctionCall);
    return 0;
  }
  if (!table.is_line_format()) {
    return 0;
  }
  const LineTables& tables = *table.line_tables();
  size_t entries = 0;
  for (const LineTable& lines : tables.tables) {
    for (const LineEntry& e : lines.entries()) {
      Check(e.key_length >= 1 && e.key_length <= LineTable::kMaxKeyLength);
      Check(tavro::table::IsUtf8(e.text));
      Check(e.kind != EntryKind::kSwitch || e.switch_table < tables.tables.size());
      ++entries;
    }
  }
  if (entries > 0 && Writable(tables)) {
    Check(tavro::table::ParseLineTable(WriteOut(tables), "again.tbl") == tables);
  }
  tavro::view::Tokens tokens;
  const auto* first = reinterpret_cast<const uint8_t*>(data);
  tavro::view::Decode(table, std::span(first, size), 0, static_cast<int64_t>(size),
                      tavro::view::DataEnd::kHere, tokens);
  int64_t next = 0;
  for (const auto& token : tokens.list()) {
    Check(token.offset == next && token.length >= 1);
    next += token.length;
  }
  Check(next == static_cast<int64_t>(size));
  Check(tavro::table::IsUtf8(tokens.text()));
  return 0;
}
