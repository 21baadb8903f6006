#include "dictionary/make_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/hex.h"
#include "files/file_bytes.h"
#include "script/encoder.h"
#include "script/script_format.h"
#include "script/string_text.h"
#include "table/table_file.h"

namespace tavro::dictionary {
namespace {

// Printable ASCII, a line break, an end, and a linked entry whose label
// holds letters.
std::string AsciiTable() {
  std::string text;
  for (int b = 0x20; b < 0x7F; ++b) {
    char line[16];
    std::snprintf(line, sizeof line, "%02X=%c\n", b, static_cast<char>(b));
    text += line;
  }
  return text + "*0A\n/00\n$F0=<hero>,0\n";
}

// A script of `texts`, each string changed from the original "x".
Script MakeScript(const std::vector<std::string>& texts) {
  std::string script;
  int64_t offset = 0;
  for (const std::string& text : texts) {
    script += "@@ " + std::to_string(offset) + " 300 end 00\n# x\n";
    size_t from = 0;
    for (size_t nl = text.find('\n');; nl = text.find('\n', from)) {
      script +=
          "> " + text.substr(from, nl == std::string::npos ? std::string::npos : nl - from) + "\n";
      if (nl == std::string::npos) {
        break;
      }
      from = nl + 1;
    }
    offset += 300;
  }
  std::vector<script::ScriptError> errors;
  Script out{.name = "s.txt",
             .script = script::ParseScript(script, errors, script::Originals::kKeep)};
  EXPECT_TRUE(errors.empty());
  return out;
}

std::vector<uint8_t> Codes(int from, int to) {
  std::vector<uint8_t> codes;
  for (int c = from; c <= to; ++c) {
    codes.push_back(static_cast<uint8_t>(c));
  }
  return codes;
}

std::string Prose(std::mt19937& random, size_t words) {
  static const std::vector<std::string> vocabulary = {
      "the",   "of",      "and",     "to",      "in",      "that",     "is",     "was",
      "he",    "for",     "it",      "with",    "as",      "his",      "on",     "be",
      "at",    "by",      "had",     "they",    "there",   "their",    "other",  "these",
      "those", "thereby", "another", "brother", "weather", "together", "mother", "father"};
  std::string text;
  for (size_t k = 0; k < words; ++k) {
    text += vocabulary[random() % vocabulary.size()];
    text += k % 9 == 8 ? ". " : " ";
  }
  return text;
}

Dictionary Make(const std::vector<std::string>& texts, size_t max, int codes = 16) {
  const std::string table_text = AsciiTable();
  const table::TranslationTable table = table::ParseAnyTable(table_text, "t");
  std::vector<StringProblem> problems;
  const std::vector<Script> scripts = {MakeScript(texts)};
  Dictionary d =
      MakeDictionary(table, table_text, scripts,
                     {.free = Codes(0x80, 0x80 + codes - 1), .max_length = max}, problems);
  EXPECT_TRUE(problems.empty());
  return d;
}

// On every kind of script the method saves at least what the usual greedy
// pairs save, and on prose with longer entries strictly more.
TEST(DictionaryTest, SavesAtLeastWhatGreedyPairsSave) {
  std::mt19937 random(28);
  std::vector<std::string> prose;
  prose.reserve(40);
  for (int k = 0; k < 40; ++k) {
    prose.push_back(Prose(random, 30));
  }
  std::vector<std::string> items;
  items.reserve(60);
  const std::vector<std::string> parts = {"Potion", "Ether", "Elixir", "Sword",  "Shield",
                                          "Helm",   "Iron",  "Steel",  "Mithril"};
  for (int k = 0; k < 60; ++k) {
    items.push_back(parts[random() % 3 + 6] + " " + parts[random() % 6]);
  }
  std::vector<std::string> repeated(30, "Thank you! Come again!");
  repeated.push_back("Welcome to the shop.");
  struct Case {
    const char* name;
    const std::vector<std::string>& texts;
  };
  for (const Case& c : {Case{"prose", prose}, Case{"items", items}, Case{"repeated", repeated}}) {
    for (const size_t max : {2, 8}) {
      const Dictionary d = Make(c.texts, max);
      EXPECT_LT(d.new_size, d.old_size) << c.name << " max " << max;
      EXPECT_LE(d.new_size, d.greedy_pairs_size) << c.name << " max " << max;
    }
  }
  const Dictionary two = Make(prose, 2);
  const Dictionary eight = Make(prose, 8);
  EXPECT_LT(eight.new_size, two.greedy_pairs_size);
  EXPECT_LT(eight.new_size, two.new_size);
}

// The new table is the old one's text with a line for each entry, in the
// free codes, and reads back; each entry's saving is positive and no entry
// joins across a line break, an end, or a label.
TEST(DictionaryTest, TheNewTableKeepsTheOldLinesAndAddsFreeCodesOnly) {
  const std::vector<std::string> texts(20, "<hero>: the other\nthe brother<hero>");
  const Dictionary d = Make(texts, 8, 8);
  const std::string old = AsciiTable();
  ASSERT_EQ(d.table_text.substr(0, old.size()), old);
  const table::TranslationTable table = table::ParseAnyTable(d.table_text, "new");
  ASSERT_FALSE(d.entries.empty());
  ASSERT_EQ(table.lines()->size(),
            table::ParseAnyTable(old, "old").lines()->size() + d.entries.size());
  std::string added = d.table_text.substr(old.size());
  for (size_t k = 0; k < d.entries.size(); ++k) {
    const NewEntry& e = d.entries[k];
    EXPECT_EQ(e.code, 0x80 + k);
    EXPECT_GT(e.saves, 0) << e.text;
    EXPECT_EQ(e.text.find('\n'), std::string::npos);
    EXPECT_EQ(e.text.find("<hero>"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find('<'), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find('>'), std::string::npos) << e.text;
  }
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), std::ssize(d.entries));
}

// Only the strings whose text is not their original count, unless every
// string is to be encoded.
TEST(DictionaryTest, OnlyChangedStringsCount) {
  const std::string table_text = AsciiTable();
  const table::TranslationTable table = table::ParseAnyTable(table_text, "t");
  std::vector<script::ScriptError> errors;
  const std::vector<Script> scripts = {
      {.name = "s.txt",
       .script = script::ParseScript("@@ 0 10 end 00\n# same text\n> same text\n"
                                     "@@ 10 10 end 00\n# old\n> new words\n",
                                     errors, script::Originals::kKeep)}};
  std::vector<StringProblem> problems;
  const Dictionary changed =
      MakeDictionary(table, table_text, scripts, {.free = Codes(0x80, 0x81)}, problems);
  EXPECT_EQ(changed.strings, 1);
  EXPECT_EQ(changed.old_size, 10);  // "new words" and its end
  const Dictionary all = MakeDictionary(table, table_text, scripts,
                                        {.free = Codes(0x80, 0x81), .encode_all = true}, problems);
  EXPECT_EQ(all.strings, 2);
  EXPECT_EQ(all.old_size, 20);
  EXPECT_TRUE(problems.empty());
}

TEST(DictionaryTest, RefusesWhatItCannotExtend) {
  const std::string ascii = AsciiTable();
  std::vector<script::ScriptError> errors;
  const std::vector<Script> raw = {
      {.name = "s.txt", .script = script::ParseScript("@@ 0 9 end 00\n> a<$90>b\n", errors)}};
  struct Case {
    std::string table_text;
    std::vector<uint8_t> free;
    const char* told;
  };
  const Case cases[] = {
      {ascii, {0x41}, "41 is not free: the table has an entry"},
      {ascii + "8141=x\n", {0x81}, "81 is not free"},
      {ascii, {0x90}, "s.txt line 2 holds it as <$90>"},
      {ascii + "!F1=kanji,1\n@kanji\n41=x\n", {0x80}, "switches to other tables"},
  };
  for (const Case& c : cases) {
    const table::TranslationTable table = table::ParseAnyTable(c.table_text, "t");
    std::vector<StringProblem> problems;
    try {
      MakeDictionary(table, c.table_text, raw, {.free = c.free}, problems);
      ADD_FAILURE() << "no refusal: " << c.told;
    } catch (const DictionaryError& e) {
      EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
    }
  }
  // A string the table cannot spell is told as insert tells it.
  const std::vector<Script> unknown = {
      {.name = "s.txt",
       .script = script::ParseScript("@@ 0 9 end 00\n# x\n> caf\xC3\xA9\n", errors,
                                     script::Originals::kKeep)}};
  std::vector<StringProblem> problems;
  MakeDictionary(table::ParseAnyTable(ascii, "t"), ascii, unknown, {.free = {0x80}}, problems);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems[0].line, 3);
  EXPECT_NE(problems[0].message.find("no entry of the table spells \"\xC3\xA9\""),
            std::string::npos);
}

}  // namespace
}  // namespace tavro::dictionary

namespace tavro::dictionary {
namespace {

// Whether `entry` begins, ends or lies inside `label`, or holds it.
bool Touches(const std::string& entry, const std::string& label) {
  if (entry.find(label) != std::string::npos || label.find(entry) != std::string::npos) {
    return true;
  }
  for (size_t k = 1; k < std::min(entry.size(), label.size()); ++k) {
    if (entry.compare(entry.size() - k, k, label, 0, k) == 0 ||
        entry.compare(0, k, label, label.size() - k, k) == 0) {
      return true;
    }
  }
  return false;
}

// What insert writes for every string of the scripts through the table.
int64_t EncodedSize(const std::string& table_text, const std::vector<Script>& scripts) {
  const table::TranslationTable table = table::ParseAnyTable(table_text, "t");
  script::Encoder encoder(table);
  int64_t size = 0;
  std::vector<uint8_t> out;
  for (const Script& s : scripts) {
    for (const script::ScriptString& string : s.script.strings) {
      script::EncodeFailure failure;
      EXPECT_TRUE(encoder.Encode(string.text, string.offset, string.end, out, failure));
      size += std::ssize(out) + std::ssize(string.end);
    }
  }
  return size;
}

// The old table's text with the lines of `entries`.
std::string With(const std::string& old, const std::vector<NewEntry>& entries) {
  std::string text = old;
  for (const NewEntry& e : entries) {
    text += base::Hex2(e.code) + "=" + e.text + "\n";
  }
  return text;
}

Dictionary MakeMeasured(const std::string& table_text,
                        const std::vector<Script>& scripts,
                        int codes,
                        size_t max) {
  const table::TranslationTable table = table::ParseAnyTable(table_text, "t");
  std::vector<StringProblem> problems;
  Dictionary d = MakeDictionary(
      table, table_text, scripts,
      {.free = Codes(0x80, 0x80 + codes - 1), .max_length = max, .measure_each = true}, problems);
  EXPECT_TRUE(problems.empty());
  return d;
}

// A label is one unit: no entry begins, ends or lies inside it, nor holds
// it, whatever form it takes; so every entry saves bytes.
TEST(DictionaryTest, LabelsAreOneUnit) {
  std::string letters;  // A-Z and a blank: no brackets
  for (char c = 'A'; c <= 'Z'; ++c) {
    letters += base::Hex2(static_cast<uint8_t>(c)) + "=" + c + "\n";
  }
  letters += "20= \n";
  struct Case {
    const char* name;
    std::string table_text;
    std::vector<std::string> texts;
    std::string label;
    size_t max;
  };
  const std::vector<std::string> go = {"GO NORTH NOW[WAIT]", "GO SOUTH NOW[WAIT]",
                                       "GO EAST NOW[WAIT]",  "GO WEST NOW[WAIT]",
                                       "LOOK UP NOW[WAIT]",  "LOOK DOWN NOW[WAIT]"};
  const std::vector<std::string> name(12, "hi <NAME>, go to <NAME>'s house");
  const std::vector<std::string> color(12, "see [COLOR]<$03>red and [COLOR]<$04>blue");
  const std::vector<std::string> hero(12, "<hero>: the other\nthe brother<hero>");
  const Case cases[] = {
      {"a plain label of letters the table lacks brackets for", letters + "FD=[WAIT]\n/FF\n", go,
       "[WAIT]", 4},
      {"the same, pairs", letters + "FD=[WAIT]\n/FF\n", go, "[WAIT]", 2},
      {"a plain label of characters the table spells", AsciiTable() + "FC=<NAME>\n", name, "<NAME>",
       8},
      {"a linked entry with a parameter", AsciiTable() + "$FB=[COLOR],1\n", color, "[COLOR]", 8},
      {"a linked entry without", AsciiTable(), hero, "<hero>", 8},
  };
  for (const Case& c : cases) {
    const std::vector<Script> scripts = {MakeScript(c.texts)};
    const Dictionary d = MakeMeasured(c.table_text, scripts, 4, c.max);
    ASSERT_FALSE(d.entries.empty()) << c.name;
    for (const NewEntry& e : d.entries) {
      EXPECT_FALSE(Touches(e.text, c.label)) << c.name << ": " << e.text;
      EXPECT_GT(e.saves, 0) << c.name << ": " << e.text;
    }
    EXPECT_EQ(d.entries.back().saved_so_far, d.old_size - d.new_size) << c.name;
  }
}

// Each listed saving is the size through the new table without the entry
// less the size with it, and the running total is what the entries so far
// save, ending at the total saved: on random scripts, against sizes
// counted plainly.
TEST(DictionaryTest, ListedSavingsAddUp) {
  std::mt19937 random(38);
  const std::string old = AsciiTable() + "FD=[WAIT]\n";
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> texts;
    for (int k = 0; k < 15; ++k) {
      std::string text = Prose(random, 8 + random() % 20);
      if (random() % 3 == 0) {
        text.insert(random() % text.size(), "[WAIT]");
      }
      if (random() % 3 == 0) {
        text.insert(random() % text.size(), "\n");
      }
      texts.push_back(text);
    }
    const std::vector<Script> scripts = {MakeScript(texts)};
    const size_t max = round % 2 == 0 ? 2 : 6;
    const Dictionary d = MakeMeasured(old, scripts, 12, max);
    ASSERT_FALSE(d.entries.empty());
    ASSERT_EQ(EncodedSize(old, scripts), d.old_size);
    ASSERT_EQ(EncodedSize(With(old, d.entries), scripts), d.new_size);
    for (size_t k = 0; k < d.entries.size(); ++k) {
      std::vector<NewEntry> others = d.entries;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
      EXPECT_EQ(d.entries[k].saves, EncodedSize(With(old, others), scripts) - d.new_size)
          << "round " << round << ", " << d.entries[k].text;
      const std::vector<NewEntry> so_far(d.entries.begin(),
                                         d.entries.begin() + static_cast<std::ptrdiff_t>(k + 1));
      EXPECT_EQ(d.entries[k].saved_so_far, d.old_size - EncodedSize(With(old, so_far), scripts))
          << "round " << round << ", " << d.entries[k].text;
    }
    EXPECT_EQ(d.entries.back().saved_so_far, d.old_size - d.new_size);
  }
}

// A string counts when its text is not what the file holds at its place;
// without a file, when it is not its original.
TEST(DictionaryTest, ChangedIsAgainstTheFileWhenThereIsOne) {
  const std::string table_text = AsciiTable();
  const table::TranslationTable table = table::ParseAnyTable(table_text, "t");
  const std::string data = std::string("one two\0three four\0five six\0", 28);
  const files::FileBytes file(
      std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  std::vector<script::ScriptError> errors;
  // Both lines edited (as sed does), unchanged, only the text edited.
  const script::Script parsed = script::ParseScript(
      "@@ 0 8 end 00\n# one 2\n> one 2\n"
      "@@ 8 11 end 00\n# three four\n> three four\n"
      "@@ 19 9 end 00\n# five six\n> five 6\n",
      errors, script::Originals::kKeep);
  ASSERT_TRUE(errors.empty());
  struct Case {
    const files::FileBytes* file;
    int64_t strings;
    int64_t size;
  };
  for (const Case& c : {Case{&file, 2, 6 + 7}, Case{nullptr, 1, 7}}) {
    const std::vector<Script> scripts = {{.name = "s.txt", .script = parsed, .file = c.file}};
    std::vector<StringProblem> problems;
    const Dictionary d =
        MakeDictionary(table, table_text, scripts, {.free = Codes(0x80, 0x81)}, problems);
    EXPECT_EQ(d.strings, c.strings) << (c.file != nullptr ? "with" : "without") << " the file";
    EXPECT_EQ(d.old_size, c.size);
  }
}

// The dictionary's bytes, read back through the old table, are the
// entries' texts, each in its code's slot.
TEST(DictionaryTest, TheDictionaryReadsBackAsTheEntries) {
  std::mt19937 random(7);
  std::vector<std::string> texts;
  texts.reserve(30);
  for (int k = 0; k < 30; ++k) {
    texts.push_back(Prose(random, 20));
  }
  const std::vector<Script> scripts = {MakeScript(texts)};
  const std::string table_text = AsciiTable();
  const table::TranslationTable table = table::ParseAnyTable(table_text, "t");
  // Codes with a gap, more than the entries the pairs use.
  std::vector<uint8_t> free = Codes(0x80, 0x87);
  free.push_back(0x90);
  for (const size_t max : {2, 8}) {
    std::vector<StringProblem> problems;
    const Dictionary d =
        MakeDictionary(table, table_text, scripts, {.free = free, .max_length = max}, problems);
    ASSERT_EQ(d.entries.size(), free.size());
    std::vector<int64_t> offsets;
    const std::vector<uint8_t> bytes = DictionaryBytes(table, d, free, max, offsets);
    script::TextBuilder builder(table);
    const std::vector<uint8_t> end = {0x00};
    if (max == 2) {
      ASSERT_EQ(bytes.size(), 2 * (0x90 - 0x80 + 1));
      EXPECT_EQ(bytes[2 * 0x8], 0) << "a code unused is 00 00";
      EXPECT_EQ(bytes[2 * 0x8 + 1], 0);
    }
    for (size_t k = 0; k < d.entries.size(); ++k) {
      const auto at = static_cast<size_t>(offsets[k]);
      size_t length = 2;
      if (max == 2) {
        EXPECT_EQ(at, 2 * (d.entries[k].code - 0x80U));
      } else {
        length = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), 0x00) -
                 bytes.begin() - static_cast<std::ptrdiff_t>(at);
        ASSERT_LT(at + length, bytes.size());
      }
      const script::ScriptText& text =
          script::TextOfBytes(builder, table, std::span(bytes).subspan(at, length),
                              max == 2 ? std::span<const uint8_t>() : end, 0);
      EXPECT_EQ(text.units, d.entries[k].text) << "max " << max;
    }
  }
  // Entries of more than pairs end with the table's end code, which it must have.
  std::string no_end = AsciiTable();
  no_end.erase(no_end.find("/00\n"), 4);
  const table::TranslationTable plain = table::ParseAnyTable(no_end, "t");
  std::vector<StringProblem> problems;
  const Dictionary d = MakeDictionary(plain, no_end, scripts,
                                      {.free = Codes(0x80, 0x83), .max_length = 8}, problems);
  std::vector<int64_t> offsets;
  EXPECT_THROW(DictionaryBytes(plain, d, Codes(0x80, 0x83), 8, offsets), DictionaryError);
}

}  // namespace
}  // namespace tavro::dictionary
