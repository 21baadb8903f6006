#include "editor/type_through.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/cp437.h"
#include "base/hex.h"
#include "base/unicode.h"
#include "editor/cursor.h"
#include "editor/page_view.h"
#include "editor/undo.h"
#include "script/encoder.h"
#include "script/script_format.h"
#include "view/pair_text.h"

namespace tavro {

// What typing needs of the table, made once for each table.
struct TypingTables {
  uint64_t table_version = 0;
  std::vector<std::string> texts;
  std::unique_ptr<script::Encoder> encoder;
};

namespace editor {

namespace {

// Looks texts up in the sorted list.
class TextIndex {
 public:
  explicit TextIndex(const std::vector<std::string>& texts) : texts_(texts) {}

  bool Exact(std::string_view text) const {
    auto it = LowerBound(text);
    return it != texts_.end() && *it == text;
  }
  // Whether some text begins with `text`; `longer`: and is longer.
  bool Begins(std::string_view text, bool longer) const {
    auto it = LowerBound(text);
    if (longer && it != texts_.end() && *it == text) {
      ++it;
    }
    return it != texts_.end() && it->starts_with(text);
  }
  // The bytes of the longest text that `text` begins with, or 0.
  size_t LongestBeginning(std::string_view text) const {
    for (size_t n = text.size(); n > 0; --n) {
      if (Exact(text.substr(0, n))) {
        return n;
      }
    }
    return 0;
  }

 private:
  std::vector<std::string>::const_iterator LowerBound(std::string_view text) const {
    return std::lower_bound(texts_.begin(), texts_.end(), text,
                            [](const std::string& e, std::string_view t) { return e < t; });
  }

  const std::vector<std::string>& texts_;
};

// What the rules settle of `pending`; nullopt when what is left would
// begin no text.
std::optional<TypingStep> Settle(const TextIndex& index, std::string pending) {
  TypingStep step;
  while (!pending.empty()) {
    if (index.Begins(pending, false)) {
      if (index.Exact(pending) && !index.Begins(pending, true)) {
        step.text += pending;
        pending.clear();
      }
      break;
    }
    const size_t n = index.LongestBeginning(pending);
    if (n == 0) {
      return std::nullopt;
    }
    step.text.append(pending, 0, n);
    pending.erase(0, n);
  }
  step.pending = std::move(pending);
  return step;
}

// Drops the last character of a UTF-8 text.
std::string WithoutLastCharacter(std::string text) {
  size_t last = 0;
  for (size_t pos = 0; pos < text.size();) {
    last = pos;
    base::NextChar(text, pos);
  }
  text.erase(last);
  return text;
}

const TypingTables& Tables(State& s) {
  if (!s.typing || s.typing->table_version != s.table.version()) {
    s.typing = std::make_shared<TypingTables>();
    s.typing->table_version = s.table.version();
    s.typing->texts = TypingTexts(s.table);
    s.typing->encoder = std::make_unique<script::Encoder>(s.table);
  }
  return *s.typing;
}

// The bytes that spell `text` at the cursor, reading back as it with the
// bytes after them; nullopt when no spelling does.
std::optional<std::vector<uint8_t>> Spell(State& s,
                                          script::Encoder& encoder,
                                          std::string_view text,
                                          int64_t at) {
  script::ScriptText units;
  script::ParseTextLine(text, units);
  // Through tables that switch: begun in the table the cursor's token is
  // read through, and ended where the text after it goes on, which is most
  // likely that same place, else the place of a switch it returns from.
  const view::DecodeState start =
      s.table.has_switches() ? TokenStartAt(s, at).state : view::DecodeState{};
  std::vector<view::DecodeState> finishes = {start};
  for (view::DecodeState back = start; back.depth > 0;) {
    --back.depth;
    finishes.push_back(back);
  }
  for (const view::DecodeState& finish : finishes) {
    std::vector<uint8_t> bytes;
    script::EncodeFailure failure;
    if (!encoder.Encode(units, at, {}, bytes, failure, true, start, finish)) {
      continue;
    }
    // What follows them in the file must not read together with their end.
    std::vector<uint8_t> after(16);
    after.resize(s.working_copy.ReadSome(at + std::ssize(bytes), after));
    if (!after.empty() && !encoder.Encode(units, at, after, bytes, failure, true, start, finish)) {
      continue;
    }
    return bytes;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> TypingTexts(const table::TranslationTable& table) {
  std::vector<std::string> texts;
  // One-byte entries as the decoder reads them, for the joined pairs.
  std::vector<std::string_view> singles;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      for (const table::LineEntry& entry : lines.entries()) {
        if (entry.text.empty() ||
            (entry.kind != table::EntryKind::kPlain && entry.kind != table::EntryKind::kEnd)) {
          continue;
        }
        texts.push_back(entry.text);
        if (entry.key_length == 1) {
          singles.push_back(entry.text);
        }
      }
    }
  } else {
    for (int b = 0; b < 256; ++b) {
      const std::string& entry = table.Entry(static_cast<uint8_t>(b));
      if (!entry.empty()) {
        texts.push_back(base::Utf8FromCp437(entry, base::Cp437Controls::kAsIs));
        singles.push_back(entry);
      }
    }
  }
  const bool cp437 = !table.is_line_format();
  for (std::string_view t1 : singles) {
    for (std::string_view t2 : singles) {
      if (view::PairJoins(t1, t2)) {
        const std::string shown = view::PairText(t1, t2);
        texts.push_back(cp437 ? base::Utf8FromCp437(shown, base::Cp437Controls::kAsIs) : shown);
      }
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    std::string escape;
    base::AppendByteEscape(escape, static_cast<uint8_t>(b));
    texts.push_back(escape);
    std::transform(escape.begin(), escape.end(), escape.begin(), [](char c) {
      return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    });
    texts.push_back(escape);
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

TypingStep TypeCharacter(const std::vector<std::string>& texts,
                         std::string_view pending,
                         std::string_view character) {
  std::optional<TypingStep> step =
      Settle(TextIndex(texts), std::string(pending) + std::string(character));
  if (!step) {
    return {.text = {}, .pending = std::string(pending), .refused = true};
  }
  return *step;
}

TypingStep TypeEnter(const std::vector<std::string>& texts, std::string_view pending) {
  const TextIndex index(texts);
  TypingStep step{.text = {}, .pending = std::string(pending)};
  while (const size_t n = index.LongestBeginning(step.pending)) {
    step.text.append(step.pending, 0, n);
    step.pending.erase(0, n);
  }
  step.refused = !step.pending.empty();
  return step;
}

void TransTypeThrough(State& s) {
  s.type_through_table = !s.type_through_table;
  s.typed_pending.clear();
}

namespace {

// Takes one key as the rules say: Enter, Backspace, Esc, or a character.
void TypeKey(State& s, int control, const std::string& character) {
  if (!s.working_copy.is_open()) {
    return;
  }
  const TypingTables& tables = Tables(s);
  std::string typed;
  TypingStep step;
  switch (control) {
    case 13:
      step = TypeEnter(tables.texts, s.typed_pending);
      typed = s.typed_pending;
      break;
    case 8:
      step.pending = WithoutLastCharacter(s.typed_pending);
      break;
    case 27:
      break;
    default:
      typed = s.typed_pending + character;
      step = TypeCharacter(tables.texts, s.typed_pending, character);
      break;
  }
  if (!step.text.empty()) {
    const std::optional<int64_t> at = TypingStart(s);
    if (!at) {
      return;  // said in Status; the pending text stays as it was
    }
    const std::optional<std::vector<uint8_t>> bytes = Spell(s, *tables.encoder, step.text, *at);
    if (!bytes) {
      // Texts a small-kana pair joins read so only at an even offset.
      s.status = {"Cannot be spelt here: " + step.text};
      return;
    }
    if (!WriteBytes(s, *at, *bytes, edit::Kind::kTyped)) {
      s.status = {s.typed_pending};  // reported; the pending text stays as it was
      return;
    }
    FreshDrawing(s);
    FollowTyping(s, view::OffsetPlus(*at, std::ssize(*bytes)));
  }
  s.typed_pending = step.pending;
  if (step.refused) {
    s.status = {"No entry: " + typed};
  } else if (!s.typed_pending.empty() || step.text.empty()) {
    s.status = {s.typed_pending};
  }
}

}  // namespace

void TypeThroughTable(State& s, int key_code) {
  const bool control = key_code == 13 || key_code == 8 || key_code == 27;
  TypeKey(
      s, control ? key_code : 0,
      base::Utf8FromCp437(std::string(1, static_cast<char>(key_code)), base::Cp437Controls::kAsIs));
}

bool TypeThroughCharacter(State& s, const host::Event& key) {
  if (!s.type_through_table || key.type != host::Event::Type::kChar) {
    return false;
  }
  std::string character;
  base::AppendUtf8(character, static_cast<char32_t>(key.code));
  TypeKey(s, 0, character);
  return true;
}

}  // namespace editor
}  // namespace tavro
