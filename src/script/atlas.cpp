#include "script/atlas.h"

#include <algorithm>
#include <map>
#include <memory>

#include "base/error.h"
#include "base/hex.h"
#include "base/text.h"
#include "script/encoder.h"
#include "script/pointer_maps.h"
#include "script/pointers.h"

namespace tavro::script {

namespace {

constexpr std::string_view kCommands[] = {"VAR", "ADDTBL",    "ACTIVETBL", "JMP",
                                          "HDR", "SMA",       "W16",       "W24",
                                          "W32", "CREATEPTR", "PTRTBL",    "WRITE"};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// The lines of a script, a byte order mark before them skipped.
class Lines : public base::TextLines {
 public:
  explicit Lines(std::string_view bytes)
      : base::TextLines(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes) {}
};

std::string Hex(int64_t value) {
  std::string out = value < 0 ? "$-" : "$";
  out += base::HexText(static_cast<uint64_t>(value < 0 ? -value : value));
  return out;
}

bool IsComment(std::string_view line) {
  return line.starts_with("//");
}

// A command line: "#NAME(ARG, "ARG", ...)", perhaps a // comment after it.
struct Command {
  std::string name;  // upper case
  std::vector<std::string> args;
  bool quoted_last = false;
};

std::optional<Command> ParseCommand(std::string_view line, std::string& why) {
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    why = "a command is #NAME(ARGUMENTS)";
    return std::nullopt;
  }
  const std::string_view after = base::Trimmed(line.substr(close + 1));
  if (!after.empty() && !IsComment(after)) {
    why = "only a // comment may follow a command";
    return std::nullopt;
  }
  Command command{.name = Upper(base::Trimmed(line.substr(1, open - 1))), .args = {}};
  const std::string_view inside = line.substr(open + 1, close - open - 1);
  std::string arg;
  bool quoted = false;
  bool any = false;
  for (const char c : inside) {
    if (c == '"') {
      quoted = !quoted;
      command.quoted_last = true;
      continue;
    }
    if (c == ',' && !quoted) {
      command.args.emplace_back(base::Trimmed(arg));
      arg.clear();
      continue;
    }
    arg += c;
    any = true;
  }
  if (any || !command.args.empty() || command.quoted_last) {
    command.args.emplace_back(base::Trimmed(arg));
  }
  return command;
}

bool IsCommandLine(std::string_view line) {
  if (!line.starts_with('#')) {
    return false;
  }
  const std::string name = Upper(base::Trimmed(line.substr(1, line.find('(') - 1)));
  return std::find(std::begin(kCommands), std::end(kCommands), name) != std::end(kCommands);
}

// $1C000, 0x1C000 or 114688, with a - for a negative offsetting ($-FF000).
std::optional<int64_t> Number(std::string_view text) {
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  } else if (text.starts_with("$-")) {
    negative = true;
    text = text.substr(2);
    std::optional<int64_t> value = base::ParseNumber("$" + std::string(text));
    return value ? std::optional(-*value) : std::nullopt;
  }
  std::optional<int64_t> value = base::ParseNumber(text);
  if (value && negative) {
    return -*value;
  }
  return value;
}

// How a pointer's value gives an address, as Atlas names the maps.
enum class AddressType : uint8_t { kLinear, kLoRom00, kLoRom80, kHiRom };

std::optional<AddressType> AddressTypeOf(std::string_view name) {
  const std::string upper = Upper(name);
  if (upper == "LINEAR") {
    return AddressType::kLinear;
  }
  if (upper == "LOROM00" || upper == "LOROM") {
    return AddressType::kLoRom00;
  }
  if (upper == "LOROM80") {
    return AddressType::kLoRom80;
  }
  if (upper == "HIROM") {
    return AddressType::kHiRom;
  }
  return std::nullopt;
}

std::string_view AddressTypeName(AddressType type) {
  switch (type) {
    case AddressType::kLinear:
      return "LINEAR";
    case AddressType::kLoRom00:
      return "LOROM00";
    case AddressType::kLoRom80:
      return "LOROM80";
    case AddressType::kHiRom:
      return "HIROM";
  }
  return "LINEAR";
}

// The value that names the file offset `p` (its header already taken off).
int64_t Mapped(AddressType type, int64_t p) {
  switch (type) {
    case AddressType::kLinear:
      return p;
    case AddressType::kLoRom00:
      return ((p / 0x8000) << 16) | (0x8000 + p % 0x8000);
    case AddressType::kLoRom80:
      return ((p / 0x8000) << 16) | (0x8000 + p % 0x8000) | 0x800000;
    case AddressType::kHiRom:
      return p | 0xC00000;
  }
  return p;
}

struct CustomPointer {
  AddressType type = AddressType::kLinear;
  int64_t offsetting = 0;
  int bits = 16;
};

struct PointerList {
  int64_t next = 0;
  int64_t increment = 0;
  std::string pointer;  // the custom pointer it writes through
};

struct LoadedTable {
  table::TranslationTable table;
  std::unique_ptr<Encoder> encoder;
  std::vector<std::string> line_break_labels;  // *KEY=text: the text before its line end
};

std::vector<std::string> LineBreakLabels(const table::TranslationTable& table) {
  std::vector<std::string> labels;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      for (const table::LineEntry& entry : lines.entries()) {
        if (entry.kind == table::EntryKind::kLineBreak && entry.text.size() > 1 &&
            entry.text.ends_with('\n')) {
          labels.push_back(entry.text.substr(0, entry.text.size() - 1));
        }
      }
    }
  }
  return labels;
}

bool EndsWithLabel(const ScriptText& text, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    if (text.size() < label.size() || !std::string_view(text.units).ends_with(label)) {
      continue;
    }
    bool plain = true;
    for (size_t k = text.size() - label.size(); k < text.size(); ++k) {
      plain = plain && !text.is_raw(k);
    }
    if (plain) {
      return true;
    }
  }
  return false;
}

class AtlasRun {
 public:
  AtlasRun(int64_t file_size,
           const std::function<table::TranslationTable(const std::string&)>& load_table,
           const table::TranslationTable* default_table,
           std::vector<ScriptError>& errors)
      : file_size_(file_size), load_table_(load_table), errors_(errors) {
    if (default_table != nullptr) {
      active_ = &Add("", *default_table);
    }
  }

  void Text(std::string_view line, int64_t number) {
    if (pending_.size() == 0) {
      pending_line_ = number;
    }
    ParseTextLine(line, pending_);
    if (active_ != nullptr && EndsWithLabel(pending_, active_->line_break_labels)) {
      pending_.AddChars("\n");
    }
  }

  void Run(const Command& c, int64_t line) {
    line_ = line;
    Flush();
    if (c.name == "VAR") {
      Var(c);
    } else if (c.name == "ADDTBL") {
      AddTable(c);
    } else if (c.name == "ACTIVETBL") {
      ActivateTable(c);
    } else if (c.name == "JMP") {
      Jump(c);
    } else if (c.name == "HDR") {
      if (Args(c, 1, 1)) {
        if (const auto n = NumberArg(c.args[0])) {
          header_ = *n;
        }
      }
    } else if (c.name == "SMA") {
      if (Args(c, 1, 1)) {
        if (const auto type = TypeArg(c.args[0])) {
          sma_ = *type;
        }
      }
    } else if (c.name == "W16" || c.name == "W24" || c.name == "W32") {
      if (Args(c, 1, 1)) {
        if (const auto at = NumberArg(c.args[0])) {
          const int bits = c.name == "W16" ? 16 : c.name == "W24" ? 24 : 32;
          WritePointer(*at, {.type = sma_, .offsetting = header_, .bits = bits});
        }
      }
    } else if (c.name == "CREATEPTR") {
      CreatePointer(c);
    } else if (c.name == "PTRTBL") {
      PointerTable(c);
    } else if (c.name == "WRITE") {
      Write(c);
    }
  }

  void Fail(int64_t line, std::string message) {
    errors_.push_back({.line = line, .message = std::move(message)});
  }

  std::vector<AtlasWrite> Finish() {
    line_ = 0;
    Flush();
    std::sort(writes_.begin(), writes_.end(),
              [](const AtlasWrite& a, const AtlasWrite& b) { return a.offset < b.offset; });
    for (size_t k = 0; k < writes_.size(); ++k) {
      const AtlasWrite& w = writes_[k];
      if (w.offset + std::ssize(w.bytes) > file_size_) {
        Fail(w.line, "it writes past the file's end, " + Hex(file_size_));
      }
      if (k > 0 && writes_[k - 1].offset + std::ssize(writes_[k - 1].bytes) > w.offset) {
        Fail(w.line, "it writes over bytes that line " + std::to_string(writes_[k - 1].line) +
                         " writes too");
      }
    }
    if (!errors_.empty()) {
      writes_.clear();
    }
    return std::move(writes_);
  }

 private:
  bool Args(const Command& c, size_t least, size_t most) {
    if (c.args.size() < least || c.args.size() > most) {
      Fail(line_, "#" + c.name + " takes " + std::to_string(least) +
                      (least == most ? "" : " to " + std::to_string(most)) + " arguments");
      return false;
    }
    return true;
  }

  std::optional<int64_t> NumberArg(const std::string& text) {
    const std::optional<int64_t> n = Number(text);
    if (!n) {
      Fail(line_, "'" + text + "' is not a number ($hex, 0xhex or decimal)");
    }
    return n;
  }

  std::optional<AddressType> TypeArg(const std::string& text) {
    const std::optional<AddressType> type = AddressTypeOf(text);
    if (!type) {
      Fail(line_, "the address type '" + text + "' is not LINEAR, LOROM00, LOROM80 or HIROM");
    }
    return type;
  }

  LoadedTable& Add(const std::string& name, const table::TranslationTable& table) {
    LoadedTable& loaded = tables_[name];
    loaded.table = table;
    loaded.encoder = std::make_unique<Encoder>(loaded.table);
    loaded.line_break_labels = LineBreakLabels(loaded.table);
    return loaded;
  }

  bool Declared(const std::string& name, std::string_view kind) {
    const auto it = vars_.find(name);
    if (it == vars_.end() || it->second != kind) {
      Fail(line_, "'" + name + "' is no #VAR of type " + std::string(kind));
      return false;
    }
    return true;
  }

  void Var(const Command& c) {
    if (!Args(c, 2, 2)) {
      return;
    }
    const std::string kind = Upper(c.args[1]);
    if (kind != "TABLE" && kind != "CUSTOMPOINTER" && kind != "POINTERTABLE") {
      Fail(line_, "#VAR of type " + c.args[1] + ": TABLE, CUSTOMPOINTER or POINTERTABLE here");
      return;
    }
    vars_[c.args[0]] = kind;
  }

  void AddTable(const Command& c) {
    if (!Args(c, 2, 2) || !Declared(c.args[1], "TABLE")) {
      return;
    }
    try {
      Add(c.args[1], load_table_(c.args[0]));
    } catch (const base::RuntimeError& e) {
      Fail(line_, c.args[0] + ": " + e.what());
    }
  }

  void ActivateTable(const Command& c) {
    if (!Args(c, 1, 1)) {
      return;
    }
    const auto it = tables_.find(c.args[0]);
    if (it == tables_.end() || c.args[0].empty()) {
      Fail(line_, "no #ADDTBL loaded the table '" + c.args[0] + "'");
      return;
    }
    active_ = &it->second;
  }

  void Jump(const Command& c) {
    if (!Args(c, 1, 2)) {
      return;
    }
    const std::optional<int64_t> start = NumberArg(c.args[0]);
    const std::optional<int64_t> end =
        c.args.size() > 1 ? NumberArg(c.args[1]) : std::optional<int64_t>();
    if (!start || (c.args.size() > 1 && !end)) {
      return;
    }
    if (*start < 0 || (end && *end < *start)) {
      Fail(line_, "#JMP to a place before the file, or an end before its start");
      return;
    }
    pos_ = *start;
    last_ = end;
    jump_line_ = line_;
  }

  void CreatePointer(const Command& c) {
    if (!Args(c, 4, 4) || !Declared(c.args[0], "CUSTOMPOINTER")) {
      return;
    }
    const auto type = TypeArg(c.args[1]);
    const auto offsetting = NumberArg(c.args[2]);
    const auto bits = NumberArg(c.args[3]);
    if (!type || !offsetting || !bits) {
      return;
    }
    if (*bits != 8 && *bits != 16 && *bits != 24 && *bits != 32) {
      Fail(line_, "a pointer has 8, 16, 24 or 32 bits");
      return;
    }
    pointers_[c.args[0]] = {
        .type = *type, .offsetting = *offsetting, .bits = static_cast<int>(*bits)};
  }

  void PointerTable(const Command& c) {
    if (!Args(c, 4, 4) || !Declared(c.args[0], "POINTERTABLE") ||
        !Declared(c.args[3], "CUSTOMPOINTER")) {
      return;
    }
    const auto start = NumberArg(c.args[1]);
    const auto increment = NumberArg(c.args[2]);
    if (!start || !increment) {
      return;
    }
    lists_[c.args[0]] = {.next = *start, .increment = *increment, .pointer = c.args[3]};
  }

  void Write(const Command& c) {
    if (!Args(c, 1, 2)) {
      return;
    }
    if (c.args.size() == 1) {
      const auto list = lists_.find(c.args[0]);
      if (list == lists_.end()) {
        Fail(line_, "no #PTRTBL made the pointer table '" + c.args[0] + "'");
        return;
      }
      const auto pointer = pointers_.find(list->second.pointer);
      if (pointer == pointers_.end()) {
        Fail(line_, "no #CREATEPTR made the pointer '" + list->second.pointer + "'");
        return;
      }
      WritePointer(list->second.next, pointer->second);
      list->second.next += list->second.increment;
      return;
    }
    const auto pointer = pointers_.find(c.args[0]);
    if (pointer == pointers_.end()) {
      Fail(line_, "no #CREATEPTR made the pointer '" + c.args[0] + "'");
      return;
    }
    if (const auto at = NumberArg(c.args[1])) {
      WritePointer(*at, pointer->second);
    }
  }

  void WritePointer(int64_t at, const CustomPointer& pointer) {
    if (!pos_) {
      Fail(line_, "a pointer before any #JMP names no place");
      return;
    }
    const int64_t p = *pos_ - pointer.offsetting;
    if (p < 0 || at < 0) {
      Fail(line_, "the pointer's place or value is below 0");
      return;
    }
    const int64_t value = Mapped(pointer.type, p);
    AtlasWrite write{.offset = at, .bytes = {}, .line = line_};
    for (int k = 0; k < pointer.bits / 8; ++k) {
      write.bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }
    writes_.push_back(std::move(write));
  }

  // Writes the text gathered since the last command at the current place.
  void Flush() {
    if (pending_.size() == 0) {
      return;
    }
    const int64_t line = pending_line_;
    ScriptText text = std::move(pending_);
    pending_.Clear();
    if (!pos_) {
      Fail(line, "text before any #JMP has no place to go");
      return;
    }
    if (active_ == nullptr) {
      Fail(line, "text with no table active (#ACTIVETBL, or -t)");
      return;
    }
    std::vector<uint8_t> bytes;
    EncodeFailure failure;
    if (!active_->encoder->Encode(text, *pos_, {}, bytes, failure)) {
      const size_t unit = std::min(failure.unit, text.size() - 1);
      const std::string character =
          text.is_raw(unit) ? "a byte" : "\"" + text.units.substr(unit, 1) + "\"";
      Fail(line, failure.kind == EncodeFailure::Kind::kNoEntry
                     ? "no entry of the table spells " + character
                     : "the text reads back as other text through the table");
      return;
    }
    const int64_t end = *pos_ + std::ssize(bytes);
    if (last_ && end - 1 > *last_) {
      Fail(line, "the text runs to " + Hex(end - 1) + ", past the end " + Hex(*last_) +
                     " that #JMP on line " + std::to_string(jump_line_) + " gives");
    }
    writes_.push_back({.offset = *pos_, .bytes = std::move(bytes), .line = line});
    pos_ = end;
  }

  int64_t file_size_;
  const std::function<table::TranslationTable(const std::string&)>& load_table_;
  std::vector<ScriptError>& errors_;
  std::map<std::string, LoadedTable> tables_;
  std::map<std::string, std::string> vars_;
  std::map<std::string, CustomPointer> pointers_;
  std::map<std::string, PointerList> lists_;
  LoadedTable* active_ = nullptr;
  std::optional<int64_t> pos_;
  std::optional<int64_t> last_;
  int64_t jump_line_ = 0;
  int64_t header_ = 0;
  AddressType sma_ = AddressType::kLinear;
  ScriptText pending_;
  int64_t pending_line_ = 0;
  int64_t line_ = 0;
  std::vector<AtlasWrite> writes_;
};

}  // namespace

bool IsAtlasScript(std::string_view bytes) {
  Lines lines(bytes);
  std::string_view line;
  while (lines.Next(line)) {
    if (base::Trimmed(line).empty() || IsComment(line)) {
      continue;
    }
    return IsCommandLine(line);
  }
  return false;
}

std::vector<AtlasWrite> RunAtlasScript(
    std::string_view bytes,
    int64_t file_size,
    const std::function<table::TranslationTable(const std::string&)>& load_table,
    const table::TranslationTable* default_table,
    std::vector<ScriptError>& errors) {
  AtlasRun run(file_size, load_table, default_table, errors);
  Lines lines(bytes);
  std::string_view line;
  while (lines.Next(line)) {
    if (IsComment(line)) {
      continue;
    }
    if (!line.starts_with('#')) {
      run.Text(line, lines.number());
      continue;
    }
    if (!IsCommandLine(line)) {
      const std::string_view name = line.substr(0, line.find_first_of("( \t"));
      run.Fail(lines.number(), "the command " + std::string(name) + " is not one Tavro runs");
      continue;
    }
    std::string why;
    if (const std::optional<Command> command = ParseCommand(line, why)) {
      run.Run(*command, lines.number());
    } else {
      run.Fail(lines.number(), why);
    }
  }
  return run.Finish();
}

namespace {

// The custom pointer that writes a table's pointers as Atlas counts them.
std::optional<CustomPointer> AtlasPointer(const PointerTable& table,
                                          int64_t file_size,
                                          const std::function<int64_t(int64_t)>& stored,
                                          int64_t first_index,
                                          std::string* why) {
  if (table.big_endian || table.length_prefix > 0) {
    *why = "Atlas writes pointers little-endian, with no length before the text";
    return std::nullopt;
  }
  if (table.split) {
    *why = "Atlas writes a pointer's bytes together, not split";
    return std::nullopt;
  }
  CustomPointer pointer{.type = AddressType::kLinear, .offsetting = 0, .bits = 8 * table.size};
  const int64_t header = HeaderOf(table, file_size);
  // The bank bits a 3- or 4-byte SNES pointer keeps, from the values stored.
  bool high_banks = false;
  for (int64_t k = 0; k < table.count && table.size > 2; ++k) {
    high_banks = high_banks || (stored(first_index + k) & 0x800000) != 0;
  }
  const MapForm& form = FormOf(table.map.kind);
  switch (form.atlas) {
    case AtlasMap::kBase:
      pointer.offsetting = table.map.base;
      break;
    case AtlasMap::kFromTable:
      pointer.offsetting = table.offset;
      break;
    case AtlasMap::kLoRom:
      pointer.type = high_banks ? AddressType::kLoRom80 : AddressType::kLoRom00;
      pointer.offsetting = header;
      break;
    case AtlasMap::kHiRom:
      if (table.size > 2 && !high_banks) {
        *why = "Atlas's HIROM writes banks $C0 up, and these pointers use $40 up";
        return std::nullopt;
      }
      pointer.type = AddressType::kHiRom;
      pointer.offsetting = header;
      break;
    case AtlasMap::kNone:
      *why = std::string(form.atlas_none);
      return std::nullopt;
  }
  return pointer;
}

// The text of the end entry whose key is `end`, if the table has one.
const std::string* EndText(const table::TranslationTable& table, const std::vector<uint8_t>& end) {
  const table::LineTable* lines = table.lines();
  if (lines == nullptr || end.empty() || end.size() > 8) {
    return nullptr;
  }
  uint64_t key = 0;
  for (const uint8_t b : end) {
    key = key << 8 | b;
  }
  for (const table::LineEntry& entry : lines->entries()) {
    if (entry.kind == table::EntryKind::kEnd && entry.key == key &&
        entry.key_length == end.size() && !entry.text.empty()) {
      return &entry.text;
    }
  }
  return nullptr;
}

struct LineBreakSpelling {
  std::vector<std::string> labels;  // texts a line end completes
  std::string bare;                 // <$XX> of a line break with no text, if any
};

LineBreakSpelling LineBreaksOf(const table::TranslationTable& table) {
  LineBreakSpelling spelling{.labels = LineBreakLabels(table), .bare = {}};
  if (const table::LineTable* lines = table.lines()) {
    for (const table::LineEntry& entry : lines->entries()) {
      if (entry.kind == table::EntryKind::kLineBreak && entry.text == "\n") {
        for (int k = entry.key_length - 1; k >= 0; --k) {
          base::AppendByteEscape(spelling.bare, static_cast<uint8_t>(entry.key >> (8 * k)));
        }
        break;
      }
    }
  }
  return spelling;
}

// The byte of the one-byte entry whose text is `c`, if the table has one.
std::optional<uint8_t> ByteOf(const table::TranslationTable& table, char c) {
  const std::string text(1, c);
  if (const table::LineTable* lines = table.lines()) {
    for (const table::LineEntry& entry : lines->entries()) {
      if (entry.kind == table::EntryKind::kPlain && entry.key_length == 1 && entry.text == text) {
        return static_cast<uint8_t>(entry.key);
      }
    }
    return std::nullopt;
  }
  for (int b = 0; b < 256; ++b) {
    if (table.Entry(static_cast<uint8_t>(b)) == text) {
      return static_cast<uint8_t>(b);
    }
  }
  return std::nullopt;
}

bool AppendAtlasText(const ScriptText& text,
                     const table::TranslationTable& table,
                     const LineBreakSpelling& breaks,
                     std::string& out,
                     std::string* why) {
  std::string line;
  ScriptText so_far;
  auto end_line = [&]() {
    // Atlas reads a line that begins so as a command or a comment: its first
    // character goes as the byte that spells it.
    if (line.starts_with('#') || line.starts_with("//")) {
      const std::optional<uint8_t> byte = ByteOf(table, line[0]);
      if (!byte) {
        *why = "a line of the text begins with " + line.substr(0, 1) +
               ", which Atlas reads as a command, and no one-byte entry spells it";
        return false;
      }
      std::string escaped;
      base::AppendByteEscape(escaped, *byte);
      line.replace(0, 1, escaped);
    }
    out += line;
    out += '\n';
    line.clear();
    return true;
  };
  for (size_t k = 0; k < text.size(); ++k) {
    const auto unit = static_cast<uint8_t>(text.units[k]);
    if (text.is_raw(k)) {
      base::AppendByteEscape(line, unit);
      so_far.AddRaw(unit);
      continue;
    }
    if (unit != '\n') {
      line += static_cast<char>(unit);
      so_far.AddChars(std::string_view(text.units).substr(k, 1));
      continue;
    }
    if (!EndsWithLabel(so_far, breaks.labels)) {
      if (breaks.bare.empty()) {
        *why = "a line break that no line-break entry (*KEY) of the table spells";
        return false;
      }
      line += breaks.bare;
    }
    so_far.AddChars("\n");
    if (!end_line()) {
      return false;
    }
  }
  return line.empty() || end_line();
}

}  // namespace

std::optional<std::string> AtlasOfScript(const Script& script,
                                         const table::TranslationTable& table,
                                         std::string_view table_name,
                                         int64_t file_size,
                                         const std::function<int64_t(int64_t)>& stored_value,
                                         std::string* why) {
  std::string out = "// An Atlas script of the strings tavro dump found.\n";
  out += "#VAR(Table, TABLE)\n#ADDTBL(\"" + std::string(table_name) + "\", Table)\n";
  out += "#ACTIVETBL(Table)\n";
  int64_t first_index = 0;
  for (size_t k = 0; k < script.pointers.tables.size(); ++k) {
    const PointerTable& pointers = script.pointers.tables[k];
    const std::optional<CustomPointer> pointer =
        AtlasPointer(pointers, file_size, stored_value, first_index, why);
    if (!pointer) {
      return std::nullopt;
    }
    first_index += pointers.count;
    const std::string name = "Ptr" + std::to_string(k);
    out += "#VAR(" + name + ", CUSTOMPOINTER)\n";
    out += "#CREATEPTR(" + name + ", \"" + std::string(AddressTypeName(pointer->type)) + "\", " +
           Hex(pointer->offsetting) + ", " + std::to_string(pointer->bits) + ")\n";
  }
  const LineBreakSpelling breaks = LineBreaksOf(table);
  for (const ScriptString& string : script.strings) {
    out += "\n#JMP(" + Hex(string.offset) + ")\n";
    for (const int64_t index : string.pointers) {
      const PointerTable* pointers = script.pointers.Locate(index).first;
      const auto k = static_cast<size_t>(pointers - script.pointers.tables.data());
      out += "#WRITE(Ptr" + std::to_string(k) + ", " + Hex(script.pointers.PointerOffset(index)) +
             ")\n";
    }
    ScriptText text = string.text;
    if (const std::string* end = EndText(table, string.end)) {
      text.AddChars(*end);  // [end], as translators read it
    } else {
      for (const uint8_t b : string.end) {
        text.AddRaw(b);  // the end exactly as it was
      }
    }
    if (!AppendAtlasText(text, table, breaks, out, why)) {
      *why = "the string at " + OffsetText(string.offset) + ": " + *why;
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace tavro::script
