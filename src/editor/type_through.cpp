#include "editor/type_through.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"
#include "editor/cursor.h"
#include "editor/page_view.h"
#include "search/text_search.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

using search::Utf8FromCp437;

// Looks entries up by text in the sorted list.
class EntryIndex {
 public:
  explicit EntryIndex(const std::vector<TypedEntry>& entries) : entries_(entries) {}

  const TypedEntry* Exact(std::string_view text) const {
    auto it = LowerBound(text);
    return it != entries_.end() && it->text == text ? &*it : nullptr;
  }
  // Whether some entry's text begins with `text`; `longer`: and is longer.
  bool Begins(std::string_view text, bool longer) const {
    auto it = LowerBound(text);
    if (longer && it != entries_.end() && it->text == text) {
      ++it;
    }
    return it != entries_.end() && it->text.starts_with(text);
  }
  // The entry with the longest text that `text` begins with, or null.
  const TypedEntry* LongestBeginning(std::string_view text) const {
    for (size_t n = text.size(); n > 0; --n) {
      if (const TypedEntry* entry = Exact(text.substr(0, n))) {
        return entry;
      }
    }
    return nullptr;
  }

 private:
  std::vector<TypedEntry>::const_iterator LowerBound(std::string_view text) const {
    return std::lower_bound(entries_.begin(), entries_.end(), text,
                            [](const TypedEntry& e, std::string_view t) { return e.text < t; });
  }

  const std::vector<TypedEntry>& entries_;
};

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Writes what the rules write for `pending`; nullopt when what is left would
// begin no entry.
std::optional<TypingStep> Settle(const EntryIndex& index, std::string pending) {
  TypingStep step;
  while (!pending.empty()) {
    if (index.Begins(pending, false)) {
      const TypedEntry* entry = index.Exact(pending);
      if (entry != nullptr && !index.Begins(pending, true)) {
        Append(step.bytes, entry->bytes);
        pending.clear();
      }
      break;
    }
    const TypedEntry* entry = index.LongestBeginning(pending);
    if (entry == nullptr) {
      return std::nullopt;
    }
    Append(step.bytes, entry->bytes);
    pending.erase(0, entry->text.size());
  }
  step.pending = std::move(pending);
  return step;
}

std::string Hex2(unsigned b, const char* digits) {
  return {digits[b >> 4], digits[b & 15]};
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

}  // namespace

std::vector<TypedEntry> TypingEntries(const table::TranslationTable& table) {
  std::vector<TypedEntry> entries;
  // One-byte entries as the decoder reads them, for the joined pairs.
  std::vector<std::pair<uint8_t, std::string_view>> singles;
  if (const table::LineTable* lines = table.lines()) {
    for (const table::LineEntry& entry : lines->entries()) {
      if (entry.text.empty() ||
          (entry.kind != table::EntryKind::kPlain && entry.kind != table::EntryKind::kEnd)) {
        continue;
      }
      std::vector<uint8_t> key;
      for (int k = entry.key_length - 1; k >= 0; --k) {
        key.push_back(static_cast<uint8_t>(entry.key >> (8 * k)));
      }
      entries.push_back({entry.text, key});
      if (entry.key_length == 1) {
        singles.emplace_back(key[0], entry.text);
      }
    }
  } else {
    for (int b = 0; b < 256; ++b) {
      const std::string& entry = table.Entry(static_cast<uint8_t>(b));
      if (!entry.empty()) {
        entries.push_back({Utf8FromCp437(entry), {static_cast<uint8_t>(b)}});
        singles.emplace_back(static_cast<uint8_t>(b), entry);
      }
    }
  }
  const bool cp437 = !table.is_line_format();
  for (const auto& [b1, t1] : singles) {
    for (const auto& [b2, t2] : singles) {
      if (view::PairJoins(t1, t2)) {
        const std::string shown = view::PairText(t1, t2);
        entries.push_back({cp437 ? Utf8FromCp437(shown) : shown, {b1, b2}});
      }
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    const std::vector<uint8_t> raw{static_cast<uint8_t>(b)};
    entries.push_back({"<$" + Hex2(b, "0123456789ABCDEF") + ">", raw});
    entries.push_back({"<$" + Hex2(b, "0123456789abcdef") + ">", raw});
  }
  std::sort(entries.begin(), entries.end(), [](const TypedEntry& a, const TypedEntry& b) {
    if (a.text != b.text) {
      return a.text < b.text;
    }
    if (a.bytes.size() != b.bytes.size()) {
      return a.bytes.size() < b.bytes.size();
    }
    return a.bytes < b.bytes;
  });
  entries.erase(
      std::unique(entries.begin(), entries.end(),
                  [](const TypedEntry& a, const TypedEntry& b) { return a.text == b.text; }),
      entries.end());
  return entries;
}

TypingStep TypeCharacter(const std::vector<TypedEntry>& entries,
                         std::string_view pending,
                         std::string_view character) {
  std::optional<TypingStep> step =
      Settle(EntryIndex(entries), std::string(pending) + std::string(character));
  if (!step) {
    return {.bytes = {}, .pending = std::string(pending), .refused = true};
  }
  return *step;
}

TypingStep TypeEnter(const std::vector<TypedEntry>& entries, std::string_view pending) {
  const EntryIndex index(entries);
  TypingStep step{.bytes = {}, .pending = std::string(pending)};
  while (const TypedEntry* entry = index.LongestBeginning(step.pending)) {
    Append(step.bytes, entry->bytes);
    step.pending.erase(0, entry->text.size());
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
  const std::vector<TypedEntry> entries = TypingEntries(s.table);
  std::string typed;
  TypingStep step;
  switch (control) {
    case 13:
      step = TypeEnter(entries, s.typed_pending);
      typed = s.typed_pending;
      break;
    case 8:
      step.pending = WithoutLastCharacter(s.typed_pending);
      break;
    case 27:
      break;
    default:
      typed = s.typed_pending + character;
      step = TypeCharacter(entries, s.typed_pending, character);
      break;
  }
  if (!step.bytes.empty()) {
    if (!WriteAtCursor(s, step.bytes)) {
      return;  // reported; the pending text stays as it was
    }
    FreshDrawing(s);
    s.cursor_index += static_cast<int64_t>(step.bytes.size());
  }
  s.typed_pending = step.pending;
  s.status = {step.refused ? "No entry: " + typed : s.typed_pending};
}

}  // namespace

void TypeThroughTable(State& s, int key_code) {
  const bool control = key_code == 13 || key_code == 8 || key_code == 27;
  TypeKey(s, control ? key_code : 0, Utf8FromCp437(std::string(1, static_cast<char>(key_code))));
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

}  // namespace tavro::editor
