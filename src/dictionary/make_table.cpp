#include "dictionary/make_table.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "base/hex.h"
#include "base/thread_pool.h"
#include "base/unicode.h"
#include "dictionary/dictionary.h"
#include "script/encoder.h"
#include "script/unchanged.h"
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

// A string that counts, and the script that holds it.
struct Counted {
  const Script* script = nullptr;
  const script::ScriptString* string = nullptr;
};

// The strings insert would write: every one with encode_all; else those
// whose text is not what the script's file holds at their place, or,
// without a file, not their original.
std::vector<Counted> CountedStrings(const table::TranslationTable& table,
                                    std::span<const Script> scripts,
                                    const DictionaryOptions& options) {
  std::vector<Counted> out;
  script::TextBuilder builder(table);
  for (const Script& s : scripts) {
    std::optional<files::FileWindow> window;
    if (s.file != nullptr && !options.encode_all) {
      window.emplace(*s.file);
    }
    for (const script::ScriptString& string : s.script.strings) {
      bool counts = true;
      if (options.encode_all) {
        counts = true;
      } else if (window) {
        const int64_t size = window->size();
        counts =
            string.offset > size || string.length > size - string.offset ||
            !script::IsAsInFile(string, window->Read(string.offset, string.length), table, builder);
      } else {
        counts = !string.original || !(*string.original == string.text);
      }
      if (counts) {
        out.push_back({.script = &s, .string = &string});
      }
    }
  }
  return out;
}

// Whether a plain entry's text stands whole for its key, as a control
// code's label does: two or more characters in brackets ([WAIT], <NAME>,
// {PAUSE}), or holding a character no entry spells alone.
bool IsLabel(const std::string& text, const std::unordered_map<char32_t, bool>& single) {
  size_t chars = 0;
  bool spelled = true;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = base::NextChar(text, pos);
    spelled = spelled && single.contains(c);
    ++chars;
  }
  if (chars < 2) {
    return false;
  }
  const char open = text.front();
  const char close = text.back();
  return !spelled || (open == '[' && close == ']') || (open == '<' && close == '>') ||
         (open == '{' && close == '}');
}

// The joinable stretches of the strings that count, each once with its
// weight. A character joins no other where it is a raw byte, a line break,
// part of a label (the text an end, line-break, linked or switch entry
// shows, or a plain entry's label: IsLabel), a backslash (a table's text
// reads "\n" as a line break), or one no entry spells alone. So no entry
// begins, ends or lies inside a label, nor holds one.
std::vector<Segment> Segments(const table::LineTable& lines, std::span<const Counted> counted) {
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
  for (const table::LineEntry& entry : lines.entries()) {
    if (entry.kind == table::EntryKind::kPlain && IsLabel(entry.text, single)) {
      special.push_back(entry.text);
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
  for (const Counted& counted_string : counted) {
    const script::ScriptText& text = counted_string.string->text;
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

// The bytes a string's encoding holds.
using ByteSet = std::bitset<256>;

// What insert writes for one string through `encoder` (text and end), or
// -1 with the reason in `failure`.
int64_t StringSize(script::Encoder& encoder,
                   const script::ScriptString& string,
                   std::vector<uint8_t>& out,
                   script::EncodeFailure& failure) {
  if (!encoder.Encode(string.text, string.offset, string.end, out, failure)) {
    return -1;
  }
  return std::ssize(out) + std::ssize(string.end);
}

// An encoder and what it fills, one a thread.
struct Speller {
  explicit Speller(const table::TranslationTable& table) : encoder(table) {}
  script::Encoder encoder;
  std::vector<uint8_t> out;
  script::EncodeFailure failure;
};

// Shares of `count` strings for the machine's threads, `per_thread` each.
size_t SharesOf(size_t count, size_t per_thread) {
  return std::min(count, per_thread * base::ThreadPool::Shared().threads());
}

// Runs each(speller, share, k) for k in [0, count), a share of them a thread
// through a Speller of its own for `table`; a share's k run in order, one
// after another, so that what a share keeps is in the strings' order.
template <typename Each>
void EncodeInShares(const table::TranslationTable& table, size_t count, size_t shares, Each each) {
  base::ThreadPool::Shared().For(
      shares,
      [&](size_t share) {
        Speller speller(table);
        for (size_t k = count * share / shares; k < count * (share + 1) / shares; ++k) {
          each(speller, share, k);
        }
      },
      1);
}

StringProblem ProblemOf(const Counted& c, const script::EncodeFailure& failure) {
  const script::ScriptString& string = *c.string;
  std::string message = "no spelling of its text reads back as that text";
  int64_t line = string.header_line;
  if (failure.kind == script::EncodeFailure::Kind::kNoEntry) {
    size_t pos = failure.unit;
    std::string shown;
    base::AppendUtf8(shown, base::NextChar(string.text.units, pos));
    message = "no entry of the table spells \"" + shown + "\"";
    line = string.text.PlaceOf(failure.unit).line;
  }
  return {.script = c.script->name, .line = line, .message = std::move(message)};
}

// The bytes insert writes for the strings that count, through `table`, a
// share of them a thread; each string's in `sizes` when given. The strings
// it cannot spell go to `problems` when given, in script order.
int64_t InsertedSize(const table::TranslationTable& table,
                     std::span<const Counted> counted,
                     std::vector<StringProblem>* problems,
                     std::vector<int64_t>* sizes = nullptr,
                     std::vector<ByteSet>* used = nullptr) {
  const size_t shares = SharesOf(counted.size(), 4);
  std::vector<int64_t> totals(shares, 0);
  std::vector<std::vector<StringProblem>> found(shares);
  if (sizes != nullptr) {
    sizes->assign(counted.size(), 0);
  }
  if (used != nullptr) {
    used->assign(counted.size(), ByteSet{});
  }
  EncodeInShares(table, counted.size(), shares, [&](Speller& speller, size_t share, size_t k) {
    const int64_t size =
        StringSize(speller.encoder, *counted[k].string, speller.out, speller.failure);
    if (size < 0) {
      found[share].push_back(ProblemOf(counted[k], speller.failure));
      return;
    }
    totals[share] += size;
    if (sizes != nullptr) {
      (*sizes)[k] = size;
    }
    if (used != nullptr) {
      for (const uint8_t byte : speller.out) {
        (*used)[k].set(byte);
      }
    }
  });
  if (problems != nullptr) {
    for (std::vector<StringProblem>& share : found) {
      problems->insert(problems->end(), share.begin(), share.end());
    }
  }
  return std::accumulate(totals.begin(), totals.end(), int64_t{0});
}

table::TranslationTable ReadTable(const std::string& text) {
  return table::ParseAnyTable(text, "the new table");
}

// Whether the text holds `piece` (UTF-8): only then can an entry of that
// text change how it is spelled.
bool Holds(const script::ScriptString& string, const std::string& piece) {
  return string.text.units.find(piece) != std::string::npos;
}

// Counts each entry's saving given all the others, and the saving of the
// entries up to each, through the encoder. A string's spelling changes with
// an entry only where its text holds the entry's text (a free code begins
// no key, so it reads alone), so only those strings are spelled again: for
// entry e, through the table without e; for the k-th, through the old table
// with the entries up to it, each string's size under the entries before
// kept from the last entry it holds.
void MeasureEach(std::string_view table_text,
                 std::span<const uint8_t> codes,
                 std::span<const Choice> chosen,
                 std::span<const Counted> counted,
                 std::span<const int64_t> old_sizes,
                 std::span<const int64_t> new_sizes,
                 std::span<const ByteSet> used,
                 std::vector<NewEntry>& entries) {
  const size_t n = entries.size();
  std::vector<std::vector<uint32_t>> holders(n);
  base::ThreadPool& pool = base::ThreadPool::Shared();
  pool.For(
      n,
      [&](size_t e) {
        for (size_t s = 0; s < counted.size(); ++s) {
          if (Holds(*counted[s].string, entries[e].text)) {
            holders[e].push_back(static_cast<uint32_t>(s));
          }
        }
      },
      1);
  // The sizes of the strings `which` through `table`, a share of them a
  // thread, into `sizes` (by string); the size through the old table where
  // one fails, which does not happen with entries added to it. The bytes
  // are known to read back: these are entries the new table's sizes were
  // read back with.
  const auto sizes_through = [&](const table::TranslationTable& table,
                                 std::span<const uint32_t> which, std::span<int64_t> sizes) {
    EncodeInShares(
        table, which.size(), SharesOf(which.size(), 2), [&](Speller& speller, size_t, size_t k) {
          const script::ScriptString& string = *counted[which[k]].string;
          sizes[which[k]] = speller.encoder.Encode(string.text, string.offset, string.end,
                                                   speller.out, speller.failure, false)
                                ? std::ssize(speller.out) + std::ssize(string.end)
                                : old_sizes[which[k]];
        });
  };
  // Without entry e, only a string whose shortest spelling used its code
  // can take more: any other keeps its spelling.
  std::vector<int64_t> sizes(counted.size(), 0);
  std::vector<uint32_t> users;
  for (size_t e = 0; e < n; ++e) {
    std::vector<Choice> others(chosen.begin(), chosen.end());
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(e));
    users.clear();
    for (const uint32_t s : holders[e]) {
      if (used[s].test(entries[e].code)) {
        users.push_back(s);
      }
    }
    sizes_through(ReadTable(TableWith(table_text, codes, others)), users, sizes);
    int64_t saves = 0;
    for (const uint32_t s : users) {
      saves += sizes[s] - new_sizes[s];
    }
    entries[e].saves = saves;
  }
  std::vector<int64_t> current(old_sizes.begin(), old_sizes.end());
  int64_t so_far = 0;
  for (size_t e = 0; e < n; ++e) {
    const std::vector<Choice> up_to(chosen.begin(),
                                    chosen.begin() + static_cast<std::ptrdiff_t>(e + 1));
    sizes_through(ReadTable(TableWith(table_text, codes, up_to)), holders[e], sizes);
    for (const uint32_t s : holders[e]) {
      so_far += current[s] - sizes[s];
      current[s] = sizes[s];
    }
    entries[e].saved_so_far = so_far;
  }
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
  const std::vector<Counted> counted = CountedStrings(table, scripts, options);
  Dictionary dictionary;
  std::vector<int64_t> old_sizes;
  dictionary.old_size = InsertedSize(table, counted, &problems, &old_sizes);
  if (!problems.empty()) {
    return dictionary;
  }
  dictionary.strings = std::ssize(counted);
  const std::vector<Segment> segments = Segments(lines, counted);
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
  std::vector<int64_t> new_sizes;
  std::vector<ByteSet> used;
  dictionary.new_size = InsertedSize(ReadTable(dictionary.table_text), counted, nullptr, &new_sizes,
                                     options.measure_each ? &used : nullptr);
  dictionary.greedy_pairs_size =
      plan.greedy_pairs.empty()
          ? dictionary.old_size
          : InsertedSize(ReadTable(TableWith(table_text, options.free, plan.greedy_pairs)), counted,
                         nullptr);
  if (options.measure_each) {
    MeasureEach(table_text, options.free, plan.entries, counted, old_sizes, new_sizes, used,
                dictionary.entries);
  }
  return dictionary;
}

std::vector<uint8_t> DictionaryBytes(const table::TranslationTable& table,
                                     const Dictionary& dictionary,
                                     std::span<const uint8_t> free,
                                     size_t max_length,
                                     std::vector<int64_t>& offsets) {
  offsets.assign(dictionary.entries.size(), 0);
  if (free.empty()) {
    return {};
  }
  const auto [lowest, highest] = std::ranges::minmax(free);
  script::Encoder encoder(table);
  std::vector<std::vector<uint8_t>> spelled;
  bool pairs = max_length <= 2;
  for (const NewEntry& entry : dictionary.entries) {
    std::vector<uint8_t> bytes;
    script::EncodeFailure failure;
    script::ScriptText text;
    text.AddChars(entry.text);
    if (!encoder.Encode(text, 0, {}, bytes, failure)) {
      throw DictionaryError("the entry \"" + entry.text + "\" does not spell through the table");
    }
    // Two one-byte keys: each character alone is one byte.
    size_t pos = 0;
    size_t chars = 0;
    while (pos < entry.text.size()) {
      base::NextChar(entry.text, pos);
      ++chars;
    }
    pairs = pairs && chars == 2 && bytes.size() == 2;
    spelled.push_back(std::move(bytes));
  }
  std::vector<int32_t> by_code(256, -1);
  for (size_t k = 0; k < dictionary.entries.size(); ++k) {
    by_code[dictionary.entries[k].code] = static_cast<int32_t>(k);
  }
  std::vector<uint8_t> out;
  std::vector<uint8_t> end;
  if (!pairs) {
    const table::LineEntry* first_end = nullptr;
    for (const table::LineEntry& entry : table.lines()->entries()) {
      if (entry.kind == table::EntryKind::kEnd) {
        first_end = &entry;
        break;
      }
    }
    if (first_end == nullptr) {
      throw DictionaryError(
          "the dictionary's entries are ended by the table's first end code (/XX), and the "
          "table has none");
    }
    for (size_t k = first_end->key_length; k-- > 0;) {
      end.push_back(static_cast<uint8_t>(first_end->key >> (8 * k)));
    }
  }
  for (int code = lowest; code <= highest; ++code) {
    const int32_t k = by_code[static_cast<size_t>(code)];
    if (k >= 0) {
      offsets[static_cast<size_t>(k)] = std::ssize(out);
      const std::vector<uint8_t>& bytes = spelled[static_cast<size_t>(k)];
      out.insert(out.end(), bytes.begin(), bytes.end());
    } else if (pairs) {
      out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

}  // namespace tavro::dictionary
