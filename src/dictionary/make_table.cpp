#include "dictionary/make_table.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/hex.h"
#include "base/unicode.h"
#include "dictionary/dictionary.h"
#include "script/encoder.h"
#include "table/line_reader.h"
#include "table/table_file.h"

namespace tavro::dictionary {

namespace {

const table::LineTable& OneLineTable(const table::TranslationTable& table,
                                     std::string_view table_text) {
  if (!table.is_line_format()) {
    throw DictionaryError(
        "new entries go into a table in the line format (HEX=text lines); this one is a "
        "table of 256 fields");
  }
  if (table.line_tables()->tables.size() > 1 || table.has_switches()) {
    throw DictionaryError(
        "the table switches to other tables; new entries go into a table of its own");
  }
  if (!table::IsUtf8(table_text)) {
    throw DictionaryError("the table is not in UTF-8; save it as UTF-8 to add entries to it");
  }
  return *table.lines();
}

uint8_t FirstByte(const table::LineEntry& entry) {
  return static_cast<uint8_t>(entry.key >> (8 * (entry.key_length - 1)));
}

// No free code may begin a key of the table, nor stand in a script as a
// byte the table lacks: it would read as the new entry there.
void CheckFree(const table::LineTable& lines,
               std::span<const Script> scripts,
               std::span<const uint8_t> free) {
  std::array<bool, 256> is_free{};
  for (const uint8_t code : free) {
    is_free[code] = true;
  }
  for (const table::LineEntry& entry : lines.entries()) {
    if (is_free[FirstByte(entry)]) {
      throw DictionaryError(base::Hex2(FirstByte(entry)) +
                            " is not free: the table has an entry whose key begins with it");
    }
  }
  for (const Script& s : scripts) {
    for (const script::ScriptString& string : s.script.strings) {
      const script::ScriptText& text = string.text;
      for (size_t k = 0; k < text.size(); ++k) {
        const auto byte = static_cast<uint8_t>(text.units[k]);
        if (text.is_raw(k) && is_free[byte]) {
          throw DictionaryError(base::Hex2(byte) + " is not free: " + s.name + " line " +
                                std::to_string(text.PlaceOf(k).line) + " holds it as <$" +
                                base::Hex2(byte) + ">");
        }
      }
    }
  }
}

bool Counts(const script::ScriptString& string, const DictionaryOptions& options) {
  return options.encode_all || !string.original || !(*string.original == string.text);
}

// The joinable stretches of the strings that count, each once with its
// weight. A character joins no other where it is a raw byte, a line break,
// part of a text an end, line-break, linked or switch entry shows, a
// backslash (a table's text reads "\n" as a line break), or one no entry
// spells alone.
std::vector<Segment> Segments(const table::LineTable& lines,
                              std::span<const Script> scripts,
                              const DictionaryOptions& options) {
  std::vector<std::string> special;
  std::unordered_map<char32_t, bool> single;
  for (const table::LineEntry& entry : lines.entries()) {
    if (entry.kind != table::EntryKind::kPlain) {
      if (!entry.text.empty()) {
        special.push_back(entry.text);
      }
      continue;
    }
    size_t pos = 0;
    const char32_t c = base::NextChar(entry.text, pos);
    if (pos == entry.text.size() && !entry.text.empty()) {
      single[c] = true;
    }
  }
  // Long stretches are cut: a spelling is counted again stretch by stretch.
  constexpr size_t kLongest = 1024;
  std::unordered_map<std::u32string, int64_t> weights;
  std::vector<std::u32string> order;
  std::vector<bool> covered;
  const auto flush = [&](std::u32string& chars) {
    if (chars.size() >= 2) {
      auto [it, added] = weights.try_emplace(chars, 0);
      if (added) {
        order.push_back(chars);
      }
      ++it->second;
    }
    chars.clear();
  };
  for (const Script& s : scripts) {
    for (const script::ScriptString& string : s.script.strings) {
      if (!Counts(string, options)) {
        continue;
      }
      const script::ScriptText& text = string.text;
      covered.assign(text.size(), false);
      for (const std::string& t : special) {
        for (size_t at = text.units.find(t); at != std::string::npos;
             at = text.units.find(t, at + 1)) {
          std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(at), t.size(), true);
        }
      }
      std::u32string chars;
      for (size_t k = 0; k < text.size();) {
        if (text.is_raw(k) || covered[k]) {
          flush(chars);
          ++k;
          continue;
        }
        const char32_t c = base::NextChar(text.units, k);
        if (c == U'\n' || c == U'\r' || c == U'\\' || !single.contains(c)) {
          flush(chars);
          continue;
        }
        chars += c;
        if (chars.size() == kLongest) {
          flush(chars);
        }
      }
      flush(chars);
    }
  }
  std::vector<Segment> segments;
  segments.reserve(order.size());
  for (std::u32string& chars : order) {
    const int64_t weight = weights.at(chars);
    segments.push_back({.chars = std::move(chars), .weight = weight});
  }
  return segments;
}

std::vector<OldEntry> OldEntries(const table::LineTable& lines) {
  std::vector<OldEntry> out;
  for (const table::LineEntry& entry : lines.entries()) {
    if (entry.kind != table::EntryKind::kPlain || entry.text.empty()) {
      continue;
    }
    OldEntry old;
    old.cost = entry.key_length;
    for (size_t pos = 0; pos < entry.text.size();) {
      old.text += base::NextChar(entry.text, pos);
    }
    out.push_back(std::move(old));
  }
  return out;
}

std::string Utf8(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) {
    base::AppendUtf8(out, c);
  }
  return out;
}

// The old table's text with a line for each entry, in its line endings.
std::string TableWith(std::string_view old_text,
                      std::span<const uint8_t> codes,
                      std::span<const Choice> entries) {
  const std::string_view eol = old_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string out(old_text);
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') {
    out += eol;
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    out += base::Hex2(codes[k]);
    out += '=';
    out += Utf8(entries[k].text);
    out += eol;
  }
  return out;
}

// The bytes insert writes for the strings that count, through `table`;
// the strings it cannot spell go to `problems` when given.
int64_t InsertedSize(const table::TranslationTable& table,
                     std::span<const Script> scripts,
                     const DictionaryOptions& options,
                     std::vector<StringProblem>* problems) {
  script::Encoder encoder(table);
  std::vector<uint8_t> out;
  int64_t size = 0;
  for (const Script& s : scripts) {
    for (const script::ScriptString& string : s.script.strings) {
      if (!Counts(string, options)) {
        continue;
      }
      script::EncodeFailure failure;
      if (!encoder.Encode(string.text, string.offset, string.end, out, failure)) {
        if (problems != nullptr) {
          std::string message = "no spelling of its text reads back as that text";
          int64_t line = string.header_line;
          if (failure.kind == script::EncodeFailure::Kind::kNoEntry) {
            size_t pos = failure.unit;
            std::string shown;
            base::AppendUtf8(shown, base::NextChar(string.text.units, pos));
            message = "no entry of the table spells \"" + shown + "\"";
            line = string.text.PlaceOf(failure.unit).line;
          }
          problems->push_back({.script = s.name, .line = line, .message = std::move(message)});
        }
        continue;
      }
      size += std::ssize(out) + std::ssize(string.end);
    }
  }
  return size;
}

table::TranslationTable ReadTable(const std::string& text) {
  return table::ParseAnyTable(text, "the new table");
}

}  // namespace

Dictionary MakeDictionary(const table::TranslationTable& table,
                          std::string_view table_text,
                          std::span<const Script> scripts,
                          const DictionaryOptions& options,
                          std::vector<StringProblem>& problems,
                          const base::Progress& progress) {
  const table::LineTable& lines = OneLineTable(table, table_text);
  CheckFree(lines, scripts, options.free);
  Dictionary dictionary;
  dictionary.old_size = InsertedSize(table, scripts, options, &problems);
  if (!problems.empty()) {
    return dictionary;
  }
  for (const Script& s : scripts) {
    dictionary.strings += std::ranges::count_if(
        s.script.strings,
        [&](const script::ScriptString& string) { return Counts(string, options); });
  }
  const std::vector<Segment> segments = Segments(lines, scripts, options);
  const Plan plan = Choose(segments, OldEntries(lines),
                           {.codes = options.free.size(),
                            .min_length = options.min_length,
                            .max_length = options.max_length},
                           progress);
  for (size_t k = 0; k < plan.entries.size(); ++k) {
    dictionary.entries.push_back({.code = options.free[k],
                                  .text = Utf8(plan.entries[k].text),
                                  .saves = plan.entries[k].saves});
  }
  dictionary.table_text = TableWith(table_text, options.free, plan.entries);
  dictionary.new_size = InsertedSize(ReadTable(dictionary.table_text), scripts, options, nullptr);
  dictionary.greedy_pairs_size =
      plan.greedy_pairs.empty()
          ? dictionary.old_size
          : InsertedSize(ReadTable(TableWith(table_text, options.free, plan.greedy_pairs)), scripts,
                         options, nullptr);
  return dictionary;
}

}  // namespace tavro::dictionary
