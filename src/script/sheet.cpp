#include "script/sheet.h"

#include <algorithm>
#include <charconv>

#include "base/hex.h"
#include "base/text.h"

namespace tavro::script {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kPointersRow = "pointers";

// A spreadsheet reads a cell that begins so as a formula; a ' in front keeps
// it text. A ' that the cell itself begins with before one of these is
// doubled, so that reading takes off exactly what writing put on.
bool LooksLikeFormula(std::string_view cell) {
  return !cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@');
}

bool NeedsGuard(std::string_view cell) {
  return LooksLikeFormula(cell) ||
         (cell.starts_with('\'') && (LooksLikeFormula(cell.substr(1)) || cell.starts_with("''")));
}

std::string Guarded(std::string_view cell) {
  std::string out;
  if (NeedsGuard(cell)) {
    out += '\'';
  }
  out.append(cell);
  return out;
}

std::string Unguarded(std::string cell) {
  if (cell.starts_with('\'') && NeedsGuard(std::string_view(cell).substr(1))) {
    cell.erase(0, 1);
  }
  return cell;
}

void AppendCsvCell(std::string_view cell, std::string& out) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(cell);
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

void AppendTsvCell(std::string_view cell, std::string& out) {
  for (char c : cell) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

void AppendRow(const std::vector<std::string>& cells, SheetFormat format, std::string& out) {
  for (size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) {
      out += format == SheetFormat::kCsv ? ',' : '\t';
    }
    const std::string cell = Guarded(cells[k]);
    if (format == SheetFormat::kCsv) {
      AppendCsvCell(cell, out);
    } else {
      AppendTsvCell(cell, out);
    }
  }
  out += format == SheetFormat::kCsv ? "\r\n" : "\n";
}

// A string's text as its "> " lines give it, joined by line breaks.
std::string TextCell(const ScriptText& text) {
  std::string lines;
  AppendTextLines(text, "", lines);
  if (!lines.empty()) {
    lines.pop_back();  // the last line's end
  }
  return lines;
}

std::string EndCell(const std::vector<uint8_t>& end) {
  std::string out;
  for (uint8_t b : end) {
    base::AppendHex2(out, b);
  }
  return out;
}

struct Row {
  int64_t line = 0;  // the sheet line it begins on
  std::vector<std::string> cells;
};

// The rows of a CSV sheet: quoted cells may hold commas, quotes ("") and
// line breaks; records end in CR LF or LF.
std::vector<Row> CsvRows(std::string_view bytes) {
  std::vector<Row> rows;
  int64_t line = 1;
  size_t pos = 0;
  while (pos < bytes.size()) {
    Row row{.line = line, .cells = {}};
    std::string cell;
    bool quoted = false;
    bool record_end = false;
    while (pos < bytes.size() && !record_end) {
      const char c = bytes[pos++];
      if (quoted) {
        if (c == '"') {
          if (pos < bytes.size() && bytes[pos] == '"') {
            cell += '"';
            ++pos;
          } else {
            quoted = false;
          }
          continue;
        }
        line += c == '\n' ? 1 : 0;
        cell += c;
        continue;
      }
      switch (c) {
        case '"':
          quoted = true;
          break;
        case ',':
          row.cells.push_back(std::move(cell));
          cell.clear();
          break;
        case '\r':
          if (pos < bytes.size() && bytes[pos] == '\n') {
            break;  // the LF ends it
          }
          cell += c;
          break;
        case '\n':
          ++line;
          record_end = true;
          break;
        default:
          cell += c;
      }
    }
    row.cells.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string TsvUnescaped(std::string_view cell) {
  std::string out;
  for (size_t k = 0; k < cell.size(); ++k) {
    if (cell[k] != '\\' || k + 1 == cell.size()) {
      out += cell[k];
      continue;
    }
    const char next = cell[++k];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

std::vector<Row> TsvRows(std::string_view bytes) {
  std::vector<Row> rows;
  base::TextLines lines(bytes, base::TextLines::Ends::kLineFeed);
  for (std::string_view text; lines.Next(text);) {
    Row row{.line = lines.number(), .cells = {}};
    size_t start = 0;
    for (;;) {
      const size_t tab = text.find('\t', start);
      row.cells.push_back(TsvUnescaped(text.substr(start, tab - start)));
      if (tab == std::string_view::npos) {
        break;
      }
      start = tab + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool IsColumnsRow(const std::vector<std::string>& cells) {
  return std::equal(cells.begin(), cells.end(), std::begin(kSheetColumns), std::end(kSheetColumns));
}

std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < text.size(); k += 2) {
    const int high = base::HexDigitValue(text[k]);
    const int low = base::HexDigitValue(text[k + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<int64_t> Decimal(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const size_t end = std::min(text.find(' ', pos), text.size());
    words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

void AppendCellLines(std::string_view cell,
                     std::string_view prefix,
                     int64_t row_line,
                     SheetScript& out) {
  if (cell.empty()) {
    return;
  }
  int64_t k = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = cell.find('\n', start);
    std::string_view line = cell.substr(start, end - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    out.script.append(prefix);
    out.script.append(line);
    out.script += '\n';
    out.script_line_rows.push_back(row_line + k++);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
}

}  // namespace

std::string SheetOfScript(const Script& script, SheetFormat format, bool bom) {
  std::string out(bom ? kBom : "");
  AppendRow({std::begin(kSheetColumns), std::end(kSheetColumns)}, format, out);
  for (const PointerTable& table : script.pointers.tables) {
    AppendRow({std::string(kPointersRow), "", "", "", PointerTableText(table), ""}, format, out);
  }
  for (const ScriptString& string : script.strings) {
    std::string pointers;
    for (const int64_t index : string.pointers) {
      if (!pointers.empty()) {
        pointers += ' ';
      }
      pointers.append(std::to_string(index));
    }
    AppendRow({OffsetText(string.offset), std::to_string(string.length), EndCell(string.end),
               pointers, TextCell(string.text), ""},
              format, out);
  }
  return out;
}

std::optional<SheetFormat> SheetFormatOf(std::string_view bytes) {
  if (bytes.starts_with(kBom)) {
    bytes.remove_prefix(kBom.size());
  }
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (first.ends_with('\r')) {
    first.remove_suffix(1);
  }
  for (const SheetFormat format : {SheetFormat::kCsv, SheetFormat::kTsv}) {
    const std::vector<Row> rows = format == SheetFormat::kCsv ? CsvRows(first) : TsvRows(first);
    if (!rows.empty() && IsColumnsRow(rows[0].cells)) {
      return format;
    }
  }
  return std::nullopt;
}

int64_t SheetScript::SheetLine(int64_t script_line) const {
  if (script_line < 1 || script_line > std::ssize(script_line_rows)) {
    return 0;
  }
  return script_line_rows[static_cast<size_t>(script_line - 1)];
}

SheetScript ScriptOfSheet(std::string_view bytes,
                          SheetFormat format,
                          std::vector<ScriptError>& errors) {
  if (bytes.starts_with(kBom)) {
    bytes.remove_prefix(kBom.size());
  }
  std::vector<Row> rows = format == SheetFormat::kCsv ? CsvRows(bytes) : TsvRows(bytes);
  SheetScript out;
  if (rows.empty() || !IsColumnsRow(rows[0].cells)) {
    errors.push_back({.line = 1,
                      .message = "the first row is not the columns offset, length, "
                                 "end, pointers, text, translation"});
    return out;
  }
  // Pointer tables first, wherever their rows stand: every string's header
  // names its pointers through them.
  PointerTables tables;
  for (Row& row : rows) {
    for (std::string& cell : row.cells) {
      cell = Unguarded(std::move(cell));
    }
    if (row.cells.size() >= 5 && row.cells[0] == kPointersRow) {
      std::string why;
      if (const std::optional<PointerTable> table = ParsePointerTable(row.cells[4], &why)) {
        tables.tables.push_back(*table);
        out.script += PointersLine(*table);
        out.script_line_rows.push_back(row.line);
      } else {
        errors.push_back({.line = row.line, .message = "the pointer table: " + why});
      }
    }
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (row.cells.size() == 1 && row.cells[0].empty()) {
      continue;  // an empty line
    }
    // Spreadsheets may leave off empty cells at a row's end.
    if (row.cells.size() < 5 || row.cells.size() > 6) {
      errors.push_back({.line = row.line,
                        .message = "a row has 6 cells: offset, length, end, pointers, text, "
                                   "translation; this one has " +
                                   std::to_string(row.cells.size())});
      continue;
    }
    if (row.cells[0] == kPointersRow) {
      continue;
    }
    ScriptString string;
    const std::optional<int64_t> offset = base::ParseNumber(row.cells[0]);
    const std::optional<int64_t> length = Decimal(row.cells[1]);
    const std::optional<std::vector<uint8_t>> end = HexBytes(row.cells[2]);
    if (!offset || *offset < 0 || !length || !end) {
      errors.push_back({.line = row.line,
                        .message = "the offset, length or end is not a number as dump writes it"});
      continue;
    }
    string.offset = *offset;
    string.length = *length;
    string.end = *end;
    bool pointers_ok = true;
    for (const std::string_view word : Words(row.cells[3])) {
      const std::optional<int64_t> index = Decimal(word);
      pointers_ok = pointers_ok && index && *index < tables.count();
      if (pointers_ok) {
        string.pointers.push_back(*index);
      }
    }
    if (!pointers_ok) {
      errors.push_back(
          {.line = row.line, .message = "the pointers are not indexes of the pointer tables"});
      continue;
    }
    AppendHeaderLine(string, tables, out.script);
    out.script_line_rows.push_back(row.line);
    const std::string& text = row.cells[4];
    const std::string& translation = row.cells.size() > 5 ? row.cells[5] : std::string();
    AppendCellLines(text, "# ", row.line, out);
    AppendCellLines(translation.empty() ? text : translation, "> ", row.line, out);
  }
  return out;
}

}  // namespace tavro::script
