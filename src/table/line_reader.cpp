#include "table/line_reader.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <optional>

namespace tavro::table {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.starts_with(kBom)) {
    bytes.remove_prefix(kBom.size());
  }
  return bytes;
}

// Hands out the lines of a text one at a time, without their ends (LF, CR LF
// or CR), counting them from 1.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  bool Next(std::string_view& line) {
    if (rest_.empty()) {
      return false;
    }
    size_t end = rest_.find_first_of("\r\n");
    line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      rest_ = {};
    } else {
      size_t ending =
          rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n' ? 2 : 1;
      rest_.remove_prefix(end + ending);
    }
    ++number_;
    return true;
  }
  int64_t number() const { return number_; }

 private:
  std::string_view rest_;
  int64_t number_ = 0;
};

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Blank lines, comments and the table's name carry no entry.
bool IsSkipped(std::string_view line) {
  return IsBlank(line) || line.front() == '#' || line.front() == '@';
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

bool HasEntryForm(std::string_view line) {
  const EntryKind kind = KindOf(line);
  size_t equals = line.find('=');
  std::string_view key = line.substr(0, equals);
  if (key.empty() || !AllHex(key)) {
    return false;
  }
  // A line-break entry with a text is taken as meant for this format, so
  // that its load tells what is wrong with it.
  return kind == EntryKind::kEnd || kind == EntryKind::kLineBreak ||
         equals != std::string_view::npos;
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

class LineParser {
 public:
  LineParser(const std::string& name, int64_t number) : name_(name), number_(number) {}

  LineEntry Parse(std::string_view line) {
    LineEntry entry;
    entry.kind = KindOf(line);
    const size_t equals = line.find('=');
    ReadKey(line.substr(0, equals), entry);
    const bool has_text = equals != std::string_view::npos;
    std::string_view text = has_text ? line.substr(equals + 1) : std::string_view();
    switch (entry.kind) {
      case EntryKind::kPlain:
        if (!has_text) {
          Fail("no = after the key");
        }
        break;
      case EntryKind::kEnd:
        break;
      case EntryKind::kLineBreak:
        if (has_text) {
          Fail("a line-break entry (*KEY) takes no text");
        }
        entry.text = "\n";
        return entry;
      case EntryKind::kLinked:
        if (!has_text) {
          Fail("no = after the key");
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

LineTable ParseLineTable(std::string_view bytes, const std::string& name, TableNotes* notes) {
  bytes = WithoutBom(bytes);
  std::optional<std::string> converted;
  if (!IsUtf8(bytes)) {
    converted = FromShiftJis(bytes, name);
    bytes = *converted;
  }
  LineTable table;
  TableNotes found;
  // Keys seen twice or more, so that a key defined three times counts once.
  LineTable repeated;
  Lines lines(bytes);
  std::string_view line;
  while (lines.Next(line)) {
    if (IsSkipped(line)) {
      continue;
    }
    LineParser parser(name, lines.number());
    LineEntry entry = parser.Parse(line);
    if (parser.countless() && found.countless_links++ == 0) {
      found.first_countless_link_line = lines.number();
    }
    LineEntry key_only;
    key_only.key = entry.key;
    key_only.key_length = entry.key_length;
    if (table.Add(std::move(entry)) && !repeated.Add(key_only)) {
      ++found.repeated_keys;
      if (found.first_repeat_line == 0) {
        found.first_repeat_line = lines.number();
      }
    }
  }
  if (notes != nullptr) {
    *notes = found;
  }
  return table;
}

}  // namespace tavro::table
