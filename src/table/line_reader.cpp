#include "table/line_reader.h"

#include "base/escape.h"
#include "base/text.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavro::table {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.starts_with(kBom)) {
    bytes.remove_prefix(kBom.size());
  }
  return bytes;
}

using Lines = base::TextLines;

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Bookmarks that table files carry for other tools: (8000h)Name,
// [8000h-8450h]Name, {...}.
bool IsBookmark(std::string_view line) {
  return line.front() == '(' || line.front() == '[' || line.front() == '{';
}

// A comment: "#", and the "//" and ";" other tools write. No entry begins
// so: an end entry's key after "/" is hexadecimal.
bool IsComment(std::string_view line) {
  return line.front() == '#' || line.front() == ';' || line.starts_with("//");
}

// Blank lines, comments, table names (@ID) and bookmarks carry no entry.
bool IsSkipped(std::string_view line) {
  return IsBlank(line) || IsComment(line) || line.front() == '@' || IsBookmark(line);
}

// The ID of a table name line "@ID", trimmed.
std::string_view TableId(std::string_view line) {
  line.remove_prefix(1);
  const size_t first = line.find_first_not_of(" \t");
  const size_t last = line.find_last_not_of(" \t");
  return first == std::string_view::npos ? std::string_view()
                                         : line.substr(first, last - first + 1);
}

// A switch's count: a whole number from -1 up.
std::optional<int32_t> SwitchCount(std::string_view text) {
  if (text == "-1") {
    return kReturnAtOnce;
  }
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool AllHex(std::string_view s) {
  for (char c : s) {
    if (!IsHexDigit(c)) {
      return false;
    }
  }
  return true;
}

bool AllDecimal(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return !s.empty();
}

// The line's entry kind from its first character, and the rest of the line.
EntryKind KindOf(std::string_view& line) {
  switch (line.front()) {
    case '/':
      line.remove_prefix(1);
      return EntryKind::kEnd;
    case '*':
      line.remove_prefix(1);
      return EntryKind::kLineBreak;
    case '$':
    case '!':
      line.remove_prefix(1);
      return EntryKind::kLinked;
    default:
      return EntryKind::kPlain;
  }
}

// A line's key and text: "KEY=text", or "KEY = text" as some tables are
// written, where the blanks before the = are no part of the key and one
// blank after it belongs to the separator too ("20= " is still a blank).
struct EntryParts {
  std::string_view key;
  bool has_text = false;
  std::string_view text;
};

EntryParts SplitEntry(std::string_view line) {
  const size_t equals = line.find('=');
  EntryParts parts{
      .key = line.substr(0, equals), .has_text = equals != std::string_view::npos, .text = {}};
  const size_t last = parts.key.find_last_not_of(" \t");
  const bool spaced = last != std::string_view::npos && last + 1 < parts.key.size();
  if (spaced) {
    parts.key = parts.key.substr(0, last + 1);
  }
  if (parts.has_text) {
    parts.text = line.substr(equals + 1);
    if (spaced && parts.text.starts_with(' ')) {
      parts.text.remove_prefix(1);
    }
  }
  return parts;
}

bool HasEntryForm(std::string_view line) {
  const EntryKind kind = KindOf(line);
  const EntryParts parts = SplitEntry(line);
  if (parts.key.empty() || !AllHex(parts.key)) {
    return false;
  }
  return kind == EntryKind::kEnd || kind == EntryKind::kLineBreak || parts.has_text;
}

// "\n" in a text stands for a line break.
std::string EntryText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == 'n') {
      out += '\n';
      ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

// The tables of a file by ID, for the switch entries that name them.
using TableIds = std::unordered_map<std::string, uint16_t>;

class LineParser {
 public:
  LineParser(const std::string& name, int64_t number, const TableIds& ids)
      : name_(name), number_(number), ids_(ids) {}

  LineEntry Parse(std::string_view line) {
    LineEntry entry;
    const bool bang = line.front() == '!';
    entry.kind = KindOf(line);
    const EntryParts parts = SplitEntry(line);
    ReadKey(parts.key, entry);
    const bool has_text = parts.has_text;
    std::string_view text = parts.text;
    switch (entry.kind) {
      case EntryKind::kPlain:
        if (!has_text) {
          Fail("no = after the key");
        }
        break;
      case EntryKind::kEnd:
      case EntryKind::kSwitch:  // read from a ! line, below
        break;
      case EntryKind::kLineBreak:
        // *0A=[line]: the text shows, and the line breaks after it.
        entry.text = EntryText(text);
        if (!entry.text.ends_with('\n')) {
          entry.text += '\n';
        }
        return entry;
      case EntryKind::kLinked:
        if (!has_text) {
          Fail("no = after the key");
        }
        if (bang && ReadSwitch(text, entry)) {
          return entry;
        }
        if (size_t comma = text.rfind(',');
            comma != std::string_view::npos && AllDecimal(text.substr(comma + 1))) {
          entry.linked_count = Count(text.substr(comma + 1));
          text = text.substr(0, comma);
        } else {
          entry.kind = EntryKind::kPlain;  // no ",N": an entry like any other
          countless_ = true;
        }
        break;
    }
    entry.text = EntryText(text);
    return entry;
  }

  // Whether the line was a linked entry without a count, read as plain.
  bool countless() const { return countless_; }

  // !KEY=ID,N, !KEY=[ID],N, !KEY=label,@ID:N or !KEY=label,<@ID>:N (the
  // label may be empty), ID naming a table of the file: a switch. Anything else is a linked entry,
  // as it always was.
  bool ReadSwitch(std::string_view text, LineEntry& entry) const {
    const size_t comma = text.rfind(',');
    if (comma == std::string_view::npos) {
      return false;
    }
    std::string_view before = text.substr(0, comma);
    std::string_view after = text.substr(comma + 1);
    std::string_view id;
    std::string_view count;
    std::string label;
    if (const size_t colon = after.rfind(':'); colon != std::string_view::npos) {
      id = after.substr(0, colon);
      if (id.size() >= 2 && id.front() == '<' && id.back() == '>') {
        id = id.substr(1, id.size() - 2);  // label,<@ID>:N
      }
      if (id.starts_with('@')) {
        id.remove_prefix(1);
      }
      count = after.substr(colon + 1);
      label = EntryText(before);
    } else {
      id = before;
      if (id.size() >= 2 && id.front() == '[' && id.back() == ']') {
        id = id.substr(1, id.size() - 2);
      }
      count = after;
    }
    const auto table = ids_.find(std::string(id));
    if (table == ids_.end()) {
      return false;
    }
    const std::optional<int32_t> n = SwitchCount(count);
    if (!n) {
      Fail("a switch to " + std::string(id) + " reads -1, 0 or a count of tokens, not \"" +
           std::string(count) + "\"");
    }
    entry.kind = EntryKind::kSwitch;
    entry.switch_table = table->second;
    entry.switch_count = *n;
    entry.text = std::move(label);
    return true;
  }

  [[noreturn]] void Fail(std::string_view what) const {
    throw TableError(name_ + " line " + std::to_string(number_) + ": " + std::string(what));
  }

 private:
  void ReadKey(std::string_view key, LineEntry& entry) const {
    if (key.empty()) {
      Fail("key is empty");
    }
    if (!AllHex(key)) {
      Fail("key is not hexadecimal");
    }
    if (key.size() > 2 * LineTable::kMaxKeyLength) {
      Fail("key is longer than 16 hex digits");
    }
    uint64_t value = 0;
    std::from_chars(key.data(), key.data() + key.size(), value, 16);
    entry.key = value;
    // An odd digit count has a leading 0: "a" is the byte 0A.
    entry.key_length = static_cast<uint8_t>((key.size() + 1) / 2);
  }

  uint32_t Count(std::string_view digits) const {
    uint64_t value = 0;
    for (char c : digits) {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > LineTable::kMaxLinkedCount) {
        Fail("linked count is larger than " + std::to_string(LineTable::kMaxLinkedCount));
      }
    }
    return static_cast<uint32_t>(value);
  }

  const std::string& name_;
  int64_t number_;
  const TableIds& ids_;
  bool countless_ = false;
};

// The number of the line that holds the byte at `offset`.
int64_t LineNumberAt(std::string_view text, size_t offset) {
  int64_t line = 1;
  for (size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// Shift-JIS (code page 932) to UTF-8. Throws TableError naming the line of
// the first byte that is neither.
std::string FromShiftJis(std::string_view bytes, const std::string& name) {
  iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw TableError(name + ": the text is not UTF-8, and Shift-JIS cannot be read here");
  }
  std::string out(bytes.size() * 3 / 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* to = out.data();
  size_t to_left = out.size();
  while (in_left > 0) {
    if (::iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1)) {
      break;
    }
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(to - out.data());
      out.resize(out.size() * 2);
      to = out.data() + used;
      to_left = out.size() - used;
      continue;
    }
    ::iconv_close(cd);
    size_t bad = static_cast<size_t>(in - bytes.data());
    throw TableError(name + " line " + std::to_string(LineNumberAt(bytes, bad)) +
                     ": the text is neither UTF-8 nor Shift-JIS");
  }
  ::iconv_close(cd);
  out.resize(static_cast<size_t>(to - out.data()));
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  size_t k = 0;
  const size_t n = bytes.size();
  while (k < n) {
    const auto c = static_cast<unsigned char>(bytes[k]);
    if (c < 0x80) {
      ++k;
      continue;
    }
    size_t extra = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (n - k <= extra) {
      return false;
    }
    for (size_t m = 1; m <= extra; ++m) {
      const auto t = static_cast<unsigned char>(bytes[k + m]);
      if ((t & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    k += extra + 1;
  }
  return true;
}

std::string WhyNotLineFormat(std::string_view bytes) {
  Lines lines(WithoutBom(bytes));
  std::string_view line;
  while (lines.Next(line)) {
    if (!IsSkipped(line)) {
      constexpr size_t kShown = 40;
      std::string shown(line.substr(0, kShown));
      if (line.size() > kShown) {
        shown += "...";
      }
      return "line " + std::to_string(lines.number()) + " \"" + base::EscapeControls(shown) +
             "\" is not KEY=text with KEY in hexadecimal";
    }
  }
  return "it holds no KEY=text line";
}

bool IsLineFormat(std::string_view bytes) {
  Lines lines(WithoutBom(bytes));
  std::string_view line;
  while (lines.Next(line)) {
    if (!IsSkipped(line)) {
      return HasEntryForm(line);
    }
  }
  return false;
}

namespace {

// The entries of a table file in UTF-8. With `ids`, each @ID line begins a
// table of its own (`leading`: the entries before the first @ line make a
// table with no ID); without, the file is one table.
LineTables ReadEntries(std::string_view bytes,
                       const std::string& name,
                       const TableIds& ids,
                       const std::vector<std::string>& names,
                       bool leading,
                       TableNotes& found) {
  LineTables tables;
  tables.tables.resize(names.size());
  tables.ids = names;
  // Keys seen twice or more in a table, so that a key defined three times
  // counts once.
  std::vector<LineTable> repeated(names.size());
  Lines lines(bytes);
  std::string_view line;
  size_t current = 0;
  size_t named = 0;  // @ lines so far
  while (lines.Next(line)) {
    if (IsBlank(line) || IsComment(line)) {
      continue;
    }
    if (IsBookmark(line)) {
      ++found.bookmarks;
      continue;
    }
    if (line.front() == '@') {
      if (names.size() > 1) {
        current = named + (leading ? 1 : 0);
      }
      ++named;
      continue;
    }
    LineParser parser(name, lines.number(), ids);
    LineEntry entry = parser.Parse(line);
    if (parser.countless() && found.countless_links++ == 0) {
      found.first_countless_link_line = lines.number();
    }
    tables.has_switches = tables.has_switches || entry.kind == EntryKind::kSwitch;
    LineEntry key_only;
    key_only.key = entry.key;
    key_only.key_length = entry.key_length;
    if (tables.tables[current].Add(std::move(entry)) && !repeated[current].Add(key_only)) {
      ++found.repeated_keys;
      if (found.first_repeat_line == 0) {
        found.first_repeat_line = lines.number();
      }
    }
  }
  return tables;
}

}  // namespace

LineTables ParseLineTable(std::string_view bytes, const std::string& name, TableNotes* notes) {
  bytes = WithoutBom(bytes);
  std::optional<std::string> converted;
  if (!IsUtf8(bytes)) {
    converted = FromShiftJis(bytes, name);
    bytes = *converted;
  }
  // First the tables' names, which switch entries may give before their
  // table begins.
  std::vector<std::string> names;
  TableIds ids;
  bool leading = false;  // entries before the first @ line
  std::unordered_map<std::string, int64_t> first_lines;
  Lines lines(bytes);
  std::string_view line;
  while (lines.Next(line)) {
    if (IsBlank(line) || IsComment(line) || IsBookmark(line)) {
      continue;
    }
    if (line.front() != '@') {
      leading = leading || names.empty();
      continue;
    }
    if (leading && names.empty()) {
      names.emplace_back();
    }
    const std::string id(TableId(line));
    if (const auto seen = first_lines.find(id); seen != first_lines.end() && !id.empty()) {
      std::string message = name + " line " + std::to_string(lines.number());
      message += ": the table " + id;
      message += " is named twice (first on line " + std::to_string(seen->second) + ")";
      throw TableError(message);
    }
    first_lines.emplace(id, lines.number());
    if (!id.empty()) {
      ids.emplace(id, static_cast<uint16_t>(names.size()));
    }
    names.push_back(id);
  }
  if (names.empty()) {
    names.emplace_back();
  }
  TableNotes found;
  LineTables tables = ReadEntries(bytes, name, ids, names, leading, found);
  if (!tables.has_switches && tables.tables.size() > 1) {
    // Names that no switch chooses between: one table, its @ lines names
    // only, as such files have always been read.
    found = {};
    tables = ReadEntries(bytes, name, {}, {names[0]}, false, found);
  }
  if (notes != nullptr) {
    *notes = found;
  }
  return tables;
}

}  // namespace tavro::table
