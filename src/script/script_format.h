#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/pointers.h"
#include "view/token_starts.h"

namespace tavro::script {

// The text of one string as a script holds it: UTF-8 characters mixed with
// raw bytes (<$XX> in the script). `units` holds both; raw[k] is 1 where
// units[k] is a raw byte. Line breaks are '\n' characters.
struct ScriptText {
  // Where a text line of the script begins, to name a line and column.
  struct Line {
    size_t first_unit = 0;
    int64_t script_line = 0;
    int64_t first_column = 1;  // the column of the line's first unit
  };

  std::string units;
  std::vector<uint8_t> raw;
  std::vector<Line> lines;

  size_t size() const { return units.size(); }
  bool is_raw(size_t k) const { return raw[k] != 0; }
  void AddChars(std::string_view text) {
    units.append(text);
    raw.resize(units.size(), 0);
  }
  void AddRaw(uint8_t byte) {
    units += static_cast<char>(byte);
    raw.push_back(1);
  }
  void Clear() {
    units.clear();
    raw.clear();
    lines.clear();
  }

  // The script's line and the column (counted in characters from 1, an
  // escape counting as its five) of the unit at `unit`.
  struct Place {
    int64_t line = 0;
    int64_t column = 0;
  };
  Place PlaceOf(size_t unit) const;

  bool operator==(const ScriptText& other) const {
    return units == other.units && raw == other.raw;
  }
};

// One string of a script.
struct ScriptString {
  int64_t offset = 0;  // where its bytes begin in the file
  int64_t length = 0;  // how many bytes it had when dumped, its end included
  // The end that closed it (an end token's bytes, or an --end byte), which
  // is no part of its text: insert writes it after the text. Empty for a
  // string that ran to a limit instead.
  std::vector<uint8_t> end;
  // The indexes of the pointers that point at it, with pointers only.
  std::vector<int64_t> pointers;
  int64_t header_line = 0;  // the script line of its header
  // A fixed-length slot of this many bytes (0: none) that the string
  // begins, the rest after its bytes filled with `slot_pad`.
  int64_t slot = 0;
  uint8_t slot_pad = 0;
  ScriptText text;
  // The text dump kept in the comment lines between the header and the
  // first text line, if any: the original the translation started from
  // (read only when asked for: Originals::kKeep).
  std::optional<ScriptText> original;

  // The bytes the text took, before the end.
  int64_t text_length() const { return length - std::ssize(end); }
};

// What a script's first line says it was dumped from.
struct ScriptNames {
  std::string file;
  std::string table;
  bool operator==(const ScriptNames&) const = default;
};

struct Script {
  std::optional<ScriptNames> names;
  PointerTables pointers;
  std::vector<ScriptString> strings;
};

// A script line that is none of the forms, or a header with bad numbers.
struct ScriptError {
  int64_t line = 0;
  std::string message;
};

// The lines a script begins with: what the file is and how to read it. The
// names are quoted, their control characters escaped (base::QuotedName), so
// that no name can break the script's lines or drive a terminal.
std::string ScriptPreamble(std::string_view file_name, std::string_view table_name);
// The names of a script's first line, as ScriptPreamble wrote them.
std::optional<ScriptNames> ParseScriptNames(std::string_view first_line);

// The directive line naming the pointer table, with its line end.
std::string PointersLine(const PointerTable& pointers);

// Bytes [from, to) of the file.
struct ByteRange {
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const ByteRange&) const = default;
};

// The directive line naming the range a script was dumped from, with its
// line end: "@@ dumped 0x00000010-0x00000200". Insert writes strings only
// inside such ranges (and the free space).
std::string DumpedLine(ByteRange range);
// The ranges the "@@ dumped" lines of a script's preamble name.
std::vector<ByteRange> DumpedRanges(std::string_view preamble);

// An offset as a script writes it: "0x" and at least eight hexadecimal digits.
std::string OffsetText(int64_t offset);

// The header of a string, with its line end: "@@ 0x00000024 34", with its
// end "@@ 0x00000024 34 end 00", in a slot of 8 bytes padded with FF
// "@@ 0x00000024 3 end 00 slot 8 FF", and with the pointers that name it
// "@@ 0x00000024 34 end 00 pointer 3 at 0x00001006 pointer 9 at 0x00001012",
// appended to `out`.
void AppendHeaderLine(const ScriptString& string, const PointerTables& pointers, std::string& out);

// Appends the lines of `text`, each begun with `prefix` ("> " for the text
// to edit, "# " for the original kept as a comment). No line at all for an
// empty text; a line break starts a new line.
void AppendTextLines(const ScriptText& text, std::string_view prefix, std::string& out);

// Reads the units of one text line (without its "> ") onto `text`:
// <$XX> with two hexadecimal digits is a raw byte, anything else is text.
void ParseTextLine(std::string_view line, ScriptText& text);

// What a read of a script keeps besides the strings' texts.
enum class Originals : uint8_t {
  kSkip,  // the comment lines are only comments
  kKeep,  // each string's `original`, from the comments under its header
};

// Reads a whole script. Lines end in LF or CR LF; a UTF-8 byte order mark
// is skipped. Every line that cannot be read is reported in `errors`.
Script ParseScript(std::string_view bytes,
                   std::vector<ScriptError>& errors,
                   Originals originals = Originals::kSkip);

// The same a string at a time: `each` is given every string as soon as it is
// read (the string is reused afterwards), `pointers` the pointer table, and
// `names`, when given, the names of the first line.
void ReadScript(std::string_view bytes,
                std::vector<ScriptError>& errors,
                PointerTables& pointers,
                const std::function<void(const ScriptString&)>& each,
                std::optional<ScriptNames>* names = nullptr,
                Originals originals = Originals::kSkip);

// A script read where it lies, a part at a time, never whole: `read` (which
// may be called from several threads at once) gives its `size` bytes.
class ScriptSource {
 public:
  ScriptSource(base::ReadData read, int64_t size) : read_(std::move(read)), size_(size) {}

  int64_t size() const { return size_; }
  // The lines from the first string header on the first line that begins
  // at or after `from` up to the first such header for `to`, read into
  // `buffer`; `begin` is where they begin. The parts of from = a, to = b and
  // of from = b, to = c meet.
  std::string_view Part(int64_t from, int64_t to, std::string& buffer, int64_t& begin) const;
  // The lines before the first string's header, which name the file and the
  // pointer tables (all of the script when it has no string).
  std::string_view Preamble(std::string& buffer, int64_t& begin) const;

 private:
  class Window;
  base::ReadData read_;
  int64_t size_ = 0;
};

// Reads the lines `bytes` of a script part as ReadScript reads them there,
// their line numbers counted from 1 at the part's first line; `first`: the
// part holds the script's first line.
void ReadScriptLines(std::string_view bytes,
                     bool first,
                     std::vector<ScriptError>& errors,
                     PointerTables& pointers,
                     const std::function<void(const ScriptString&)>& each);

}  // namespace tavro::script
