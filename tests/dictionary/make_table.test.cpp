#include "dictionary/make_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/script_format.h"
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
