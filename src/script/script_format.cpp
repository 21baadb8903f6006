#include "script/script_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

#include "base/error.h"
#include "base/escape.h"
#include "base/hex.h"
#include "base/text.h"

namespace tavro::script {

namespace {

constexpr std::string_view kHeader = "@@";
constexpr std::string_view kPointersWord = "pointers";
constexpr std::string_view kDumpedWord = "dumped";

// "0x" and at least eight upper-case hexadecimal digits.
void AppendOffset(int64_t offset, std::string& out) {
  char text[18];
  size_t size = 0;
  auto value = static_cast<uint64_t>(offset);
  do {
    text[size++] = base::kHexDigits[value & 15];
    value >>= 4;
  } while (value != 0 || size < 8);
  out += "0x";
  while (size > 0) {
    out += text[--size];
  }
}

void AppendDecimal(int64_t value, std::string& out) {
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out.append(text, end);
}

// The blank-separated words of a line.
struct Words {
  // A header's words: a few in place, more (many pointers) in `more`.
  std::array<std::string_view, 16> first;
  std::vector<std::string_view> more;
  size_t size = 0;

  explicit Words(std::string_view line) {
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        ++pos;
      }
      size_t end = pos;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
        ++end;
      }
      if (end > pos) {
        if (size < first.size()) {
          first[size] = line.substr(pos, end - pos);
        } else {
          more.push_back(line.substr(pos, end - pos));
        }
        ++size;
      }
      pos = end;
    }
  }
  bool empty() const { return size == 0; }
  std::string_view operator[](size_t k) const {
    return k < first.size() ? first[k] : more[k - first.size()];
  }
};

// Hexadecimal digits, two a byte.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) {
    return false;
  }
  for (size_t k = 0; k < text.size(); k += 2) {
    const int high = base::HexDigitValue(text[k]);
    const int low = base::HexDigitValue(text[k + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

bool IsContinuation(char c) {
  return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

}  // namespace

ScriptText::Place ScriptText::PlaceOf(size_t unit) const {
  auto after = std::upper_bound(lines.begin(), lines.end(), unit,
                                [](size_t u, const Line& line) { return u < line.first_unit; });
  if (after == lines.begin()) {
    return {};
  }
  const Line& line = *(after - 1);
  int64_t column = line.first_column;
  for (size_t k = line.first_unit; k < unit && k < units.size(); ++k) {
    if (is_raw(k)) {
      column += 5;
    } else if (!IsContinuation(units[k])) {
      ++column;
    }
  }
  return {.line = line.script_line, .column = column};
}

constexpr std::string_view kScriptOf = "# Tavro script of ";
constexpr std::string_view kThroughTable = " through the table ";

std::string ScriptPreamble(std::string_view file_name, std::string_view table_name) {
  std::string out;
  out += kScriptOf;
  out += base::QuotedName(file_name);
  out += kThroughTable;
  out += base::QuotedName(table_name);
  out +=
      ".\n"
      "# \"@@ OFFSET LENGTH\" starts a string: where its bytes are and how many.\n"
      "# \"end XX\" after them is the end that closes it, written after its text;\n"
      "# \"pointer N at P\", each pointer that points at it.\n"
      "# Lines beginning \"#\" are comments: the original text is kept in them.\n"
      "# Lines beginning \"> \" are the text written back, one line of the text\n"
      "# each; <$XX> is the byte XX in hexadecimal.\n";
  return out;
}

std::optional<ScriptNames> ParseScriptNames(std::string_view line) {
  if (!line.starts_with(kScriptOf)) {
    return std::nullopt;
  }
  line.remove_prefix(kScriptOf.size());
  ScriptNames names;
  size_t length = 0;
  std::optional<std::string> file = base::UnquotedName(line, &length);
  if (!file || !line.substr(length).starts_with(kThroughTable)) {
    return std::nullopt;
  }
  line.remove_prefix(length + kThroughTable.size());
  std::optional<std::string> table = base::UnquotedName(line, &length);
  if (!table || line.substr(length) != ".") {
    return std::nullopt;
  }
  return ScriptNames{std::move(*file), std::move(*table)};
}

std::string OffsetText(int64_t offset) {
  std::string out;
  AppendOffset(offset, out);
  return out;
}

std::string PointersLine(const PointerTable& pointers) {
  return std::string(kHeader) + " " + std::string(kPointersWord) + " " +
         PointerTableText(pointers) + "\n";
}

std::string DumpedLine(ByteRange range) {
  return std::string(kHeader) + " " + std::string(kDumpedWord) + " " + OffsetText(range.from) +
         "-" + OffsetText(range.to) + "\n";
}

namespace {

std::optional<ByteRange> ParseRange(std::string_view text) {
  const size_t dash = text.find('-', 1);
  if (dash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<int64_t> from = base::ParseNumber(text.substr(0, dash));
  const std::optional<int64_t> to = base::ParseNumber(text.substr(dash + 1));
  if (!from || !to || *from < 0 || *to < *from) {
    return std::nullopt;
  }
  return ByteRange{*from, *to};
}

}  // namespace

void AppendHeaderLine(const ScriptString& string, const PointerTables& pointers, std::string& out) {
  out += kHeader;
  out += ' ';
  AppendOffset(string.offset, out);
  out += ' ';
  AppendDecimal(string.length, out);
  if (!string.end.empty()) {
    out += " end ";
    for (uint8_t b : string.end) {
      base::AppendHex2(out, b);
    }
  }
  if (string.slot > 0) {
    out += " slot ";
    AppendDecimal(string.slot, out);
    out += ' ';
    base::AppendHex2(out, string.slot_pad);
  }
  for (const int64_t pointer : string.pointers) {
    out += " pointer ";
    AppendDecimal(pointer, out);
    out += " at ";
    AppendOffset(pointers.PointerOffset(pointer), out);
  }
  out += '\n';
}

void AppendTextLines(const ScriptText& text, std::string_view prefix, std::string& out) {
  if (text.size() == 0) {
    return;
  }
  out.append(prefix);
  size_t plain = 0;  // the start of the characters not yet written
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text.units[k];
    if (!text.is_raw(k) && c != '\n') {
      continue;
    }
    out.append(text.units, plain, k - plain);
    plain = k + 1;
    if (c == '\n' && !text.is_raw(k)) {
      out += '\n';
      out.append(prefix);
      continue;
    }
    base::AppendByteEscape(out, static_cast<uint8_t>(c));
  }
  out.append(text.units, plain, text.size() - plain);
  out += '\n';
}

void ParseTextLine(std::string_view line, ScriptText& text) {
  size_t plain = 0;  // the start of the text not yet added
  for (size_t pos = line.find('<'); pos != std::string_view::npos; pos = line.find('<', pos + 1)) {
    const std::optional<uint8_t> byte = base::ByteEscapeAt(line, pos);
    if (!byte) {
      continue;
    }
    text.AddChars(line.substr(plain, pos - plain));
    text.AddRaw(*byte);
    plain = pos + base::kByteEscapeSize;
    pos += base::kByteEscapeSize - 1;
  }
  text.AddChars(line.substr(plain));
}

namespace {

// The lines of `bytes`, the first of them the script's line `number` + 1;
// `any`: string headers come before them.
void ReadLines(std::string_view bytes,
               int64_t number,
               bool any,
               std::vector<ScriptError>& errors,
               PointerTables& pointers,
               const std::function<void(const ScriptString&)>& each,
               std::optional<ScriptNames>* names,
               Originals originals) {
  // One string is read at a time, its text's buffers reused.
  ScriptString string;
  bool open = false;  // `string` holds a string not yet handed on
  auto hand_on = [&] {
    if (open) {
      each(string);
      open = false;
    }
  };
  ScriptString* current = nullptr;
  bool first_text_line = true;
  base::TextLines lines(bytes, base::TextLines::Ends::kLineFeed);
  for (std::string_view line; lines.Next(line);) {
    ++number;
    auto error = [&](std::string message) {
      errors.push_back({.line = number, .message = std::move(message)});
    };
    if (line.starts_with('>')) {
      if (current == nullptr) {
        error("text before the first \"@@\" header");
        continue;
      }
      // "> text", or ">" alone for an empty line whose blank an editor took.
      const size_t prefix = line.starts_with("> ") ? 2 : 1;
      ScriptText& text = current->text;
      if (!first_text_line) {
        text.AddChars("\n");
      }
      first_text_line = false;
      text.lines.push_back({.first_unit = text.size(),
                            .script_line = number,
                            .first_column = static_cast<int64_t>(prefix) + 1});
      ParseTextLine(line.substr(prefix), text);
      continue;
    }
    if (line.starts_with('#')) {
      if (number == 1 && names != nullptr) {
        *names = ParseScriptNames(line);
      }
      if (originals == Originals::kKeep && current != nullptr && first_text_line) {
        ScriptText& original = current->original ? *current->original : current->original.emplace();
        if (!original.lines.empty()) {
          original.AddChars("\n");
        }
        original.lines.push_back({.first_unit = original.size(), .script_line = number});
        ParseTextLine(line.substr(line.starts_with("# ") ? 2 : 1), original);
      }
      continue;
    }
    const Words words(line);
    if (words.empty()) {
      continue;
    }
    if (words[0] != kHeader) {
      error("not a header (@@), a comment (#) or a text line (> )");
      continue;
    }
    if (words.size == 3 && words[1] == kPointersWord) {
      std::string problem;
      if (any) {
        error("the pointer tables are named before the first string");
      } else if (auto table = ParsePointerTable(words[2], &problem)) {
        pointers.tables.push_back(*table);
      } else {
        error(problem);
      }
      continue;
    }
    if (words.size == 3 && words[1] == kDumpedWord) {
      if (any) {
        error("the dumped ranges are named before the first string");
      } else if (!ParseRange(words[2])) {
        error("\"@@ dumped\" takes FROM-TO, two offsets");
      }
      continue;
    }
    hand_on();
    current = nullptr;
    any = true;  // pointer tables come before every header, even a bad one
    const std::optional<int64_t> offset =
        words.size > 1 ? base::ParseNumber(words[1]) : std::nullopt;
    const std::optional<int64_t> length =
        words.size > 2 ? base::ParseNumber(words[2]) : std::nullopt;
    string.text.Clear();
    string.original.reset();
    string.pointers.clear();
    string.end.clear();
    string.slot = 0;
    string.offset = offset.value_or(0);
    string.length = length.value_or(0);
    // After OFFSET LENGTH: "end HEX" once, then "pointer N at P" for each pointer.
    bool well_formed = offset.has_value() && length.has_value();
    size_t w = 3;
    if (well_formed && w + 1 < words.size && words[w] == "end") {
      well_formed = ParseHexBytes(words[w + 1], string.end) && !string.end.empty();
      w += 2;
    }
    if (well_formed && w + 2 < words.size && words[w] == "slot") {
      const std::optional<int64_t> slot = base::ParseNumber(words[w + 1]);
      std::vector<uint8_t> pad;
      well_formed = slot && *slot > 0 && *slot >= string.length &&
                    ParseHexBytes(words[w + 2], pad) && pad.size() == 1;
      string.slot = slot.value_or(0);
      string.slot_pad = pad.empty() ? 0 : pad[0];
      w += 3;
    }
    std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>> named;
    while (well_formed && w < words.size) {
      if (w + 4 > words.size || words[w] != "pointer" || words[w + 2] != "at") {
        well_formed = false;
        break;
      }
      named.emplace_back(base::ParseNumber(words[w + 1]), base::ParseNumber(words[w + 3]));
      w += 4;
    }
    if (!well_formed || string.length < std::ssize(string.end)) {
      error(
          "a header is \"@@ OFFSET LENGTH\", then \"end XX\" for its end, \"slot N XX\" for "
          "a fixed-length slot and its pad, and \"pointer N at P\" for each pointer that names it");
      continue;
    }
    string.header_line = number;
    if (!named.empty() && pointers.empty()) {
      error("a header names a pointer, but no \"@@ pointers\" line names the table");
      continue;
    }
    bool pointers_ok = true;
    for (const auto& [index, at] : named) {
      if (!index || *index < 0 || *index >= pointers.count() || !at ||
          *at != pointers.PointerOffset(*index)) {
        pointers_ok = false;
        break;
      }
      string.pointers.push_back(*index);
    }
    if (!pointers_ok) {
      error("the pointer is not one of the pointer tables'");
      continue;
    }
    if (!pointers.empty() && named.empty()) {
      error("every string of a script with pointers names its pointers");
      continue;
    }
    open = true;
    current = &string;
    first_text_line = true;
  }
  hand_on();
}

// Whether `line` is the header of a string (which ends the string before it).
bool IsStringHeader(std::string_view line) {
  const Words words(line);
  return !words.empty() && words[0] == kHeader &&
         !(words.size == 3 && (words[1] == kPointersWord || words[1] == kDumpedWord));
}

}  // namespace

void ReadScript(std::string_view bytes,
                std::vector<ScriptError>& errors,
                PointerTables& pointers,
                const std::function<void(const ScriptString&)>& each,
                std::optional<ScriptNames>* names,
                Originals originals) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  ReadLines(bytes, 0, false, errors, pointers, each, names, originals);
}

Script ParseScript(std::string_view bytes, std::vector<ScriptError>& errors, Originals originals) {
  Script script;
  ReadScript(
      bytes, errors, script.pointers,
      [&](const ScriptString& string) { script.strings.push_back(string); }, &script.names,
      originals);
  return script;
}

}  // namespace tavro::script

namespace tavro::script {

// The script's bytes from one offset on, read as far as they are needed.
class ScriptSource::Window {
 public:
  Window(const ScriptSource& source, int64_t base, std::string& buffer)
      : source_(source), base_(base), buffer_(buffer) {
    buffer_.clear();
  }

  // Reads on until `at` is in the buffer or the script ends; false at the end.
  bool Have(int64_t at) {
    while (at >= base_ + std::ssize(buffer_)) {
      const int64_t from = base_ + std::ssize(buffer_);
      if (from >= source_.size_) {
        return false;
      }
      const int64_t n =
          std::min(std::max<int64_t>(kChunk, std::ssize(buffer_)), source_.size_ - from);
      const size_t old = buffer_.size();
      buffer_.resize(old + static_cast<size_t>(n));
      const std::span<uint8_t> out(reinterpret_cast<uint8_t*>(buffer_.data()) + old,
                                   static_cast<size_t>(n));
      if (source_.read_(from, out) != out.size()) {
        throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                                 "the script changed while it was read");
      }
    }
    return true;
  }
  char At(int64_t at) const { return buffer_[static_cast<size_t>(at - base_)]; }

  // The end of the line that begins at `at` (its '\n', or the script's end).
  int64_t LineEnd(int64_t at) {
    for (;;) {
      if (!Have(at)) {
        return source_.size_;
      }
      const std::string_view rest =
          std::string_view(buffer_).substr(static_cast<size_t>(at - base_));
      const size_t n = rest.find('\n');
      if (n != std::string_view::npos) {
        return at + static_cast<int64_t>(n);
      }
      at = base_ + std::ssize(buffer_);
    }
  }

  // The first string header at or after the line start `at`, else the end.
  int64_t HeaderFrom(int64_t at) {
    while (at < source_.size_) {
      const int64_t end = LineEnd(at);
      const std::string_view line = std::string_view(buffer_).substr(
          static_cast<size_t>(at - base_), static_cast<size_t>(end - at));
      if (IsStringHeader(line)) {
        return at;
      }
      at = end + 1;
    }
    return source_.size_;
  }

  std::string_view Bytes(int64_t from, int64_t to) const {
    return std::string_view(buffer_).substr(static_cast<size_t>(from - base_),
                                            static_cast<size_t>(to - from));
  }

 private:
  static constexpr int64_t kChunk = int64_t{1} << 16;
  const ScriptSource& source_;
  int64_t base_;
  std::string& buffer_;
};

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string_view ScriptSource::Preamble(std::string& buffer, int64_t& begin) const {
  Window window(*this, 0, buffer);
  begin = 0;
  if (window.Have(2) && window.Bytes(0, 3) == kByteOrderMark) {
    begin = 3;
  }
  const int64_t end = window.HeaderFrom(begin);
  window.Have(end - 1);
  return window.Bytes(begin, end);
}

std::string_view ScriptSource::Part(int64_t from,
                                    int64_t to,
                                    std::string& buffer,
                                    int64_t& begin) const {
  if (from >= size_) {
    begin = size_;
    return {};
  }
  const int64_t base = std::max<int64_t>(from - 1, 0);
  Window window(*this, base, buffer);
  // The start of the line that holds `at`: after the line break before it.
  const auto line_start = [&](int64_t at) {
    if (at <= 0) {
      return int64_t{0};
    }
    return window.Have(at - 1) && window.At(at - 1) == '\n' ? at : window.LineEnd(at) + 1;
  };
  begin = std::min(window.HeaderFrom(line_start(from)), size_);
  const int64_t end =
      std::max(begin, std::min(window.HeaderFrom(line_start(std::max(to, begin))), size_));
  window.Have(end - 1);
  return window.Bytes(begin, end);
}

void ReadScriptLines(std::string_view bytes,
                     bool first,
                     std::vector<ScriptError>& errors,
                     PointerTables& pointers,
                     const std::function<void(const ScriptString&)>& each) {
  ReadLines(bytes, 0, !first, errors, pointers, each, nullptr, Originals::kSkip);
}

std::vector<ByteRange> DumpedRanges(std::string_view preamble) {
  std::vector<ByteRange> ranges;
  base::TextLines lines(preamble, base::TextLines::Ends::kLineFeed);
  for (std::string_view line; lines.Next(line);) {
    const Words words(line);
    if (words.size == 3 && words[0] == kHeader && words[1] == kDumpedWord) {
      if (const std::optional<ByteRange> range = ParseRange(words[2])) {
        ranges.push_back(*range);
      }
    }
  }
  return ranges;
}

}  // namespace tavro::script
