// The bytes of strings read through tables that switch, kept through dump
// and insert: escapes of switch keys, strings that end inside a switch.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/dump.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "support/insert_script.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::script {
namespace {

using tavro::testing::InsertScript;

using table::TranslationTable;
using testing::Lines;

std::string Dump(const TranslationTable& table,
                 const std::vector<uint8_t>& data,
                 const std::vector<uint8_t>& ends) {
  DumpOptions options;
  options.end_bytes = ends;
  std::string script;
  DumpScript(table, data, options, [&](std::string_view text) { script.append(text); });
  return script;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

// The file once `script` is inserted into `data`, or a failure's message.
std::vector<uint8_t> Inserted(const TranslationTable& table,
                              const std::string& script,
                              std::vector<uint8_t> data,
                              bool encode_all,
                              std::string& failure) {
  std::vector<ScriptError> errors;
  const Script parsed = ParseScript(script, errors);
  if (!errors.empty()) {
    failure = "line " + std::to_string(errors.front().line) + ": " + errors.front().message;
    return data;
  }
  InsertOptions options;
  options.encode_all = encode_all;
  const std::vector<InsertError> failures = InsertScript(table, parsed, options, data);
  if (!failures.empty()) {
    failure = "line " + std::to_string(failures.front().line) + ": " + failures.front().message;
  }
  return data;
}

// The text lines of a script, one string's a line.
std::vector<std::string> Texts(const std::string& script) {
  std::vector<std::string> texts;
  for (size_t at = script.find("\n@@ 0x"); at != std::string::npos;
       at = script.find("\n@@ 0x", at + 1)) {
    std::string text;
    const size_t next = script.find("\n@@ 0x", at + 1);
    for (size_t line = script.find("\n> ", at); line != std::string::npos && line < next;
         line = script.find("\n> ", line + 1)) {
      text += script.substr(line + 3, script.find('\n', line + 1) - line - 3) + "|";
    }
    texts.push_back(text);
  }
  return texts;
}

// Every byte of a string shows in its text: a dumped string with bytes
// has a text.
void ExpectNoStringWithoutText(const std::string& script) {
  for (size_t at = script.find("\n@@ 0x"); at != std::string::npos;
       at = script.find("\n@@ 0x", at + 1)) {
    const size_t line_end = script.find('\n', at + 1);
    const std::string header = script.substr(at + 1, line_end - at - 1);
    // "@@ OFFSET LENGTH end XX": a length of 1 is only its end.
    const size_t length_at = header.find(' ', 3) + 1;
    const int64_t length = std::stoll(header.substr(length_at));
    const bool has_end = header.find(" end ") != std::string::npos;
    const bool has_text = script.compare(line_end + 1, 2, "# ") == 0;
    EXPECT_TRUE(has_text || length <= (has_end ? 1 : 0)) << header << "\n" << script;
  }
}

// The README's table and its counted form, and the bytes.
const char* const kOneKanji = "41=あ\n42=い\n/00\n!F0=kanji,1\n!F2=kanji,0\n@kanji\n41=山\n42=川\n";
const char* const kTwoKanji = "41=あ\n42=い\n/00\n!F0=kanji,2\n@kanji\n41=山\n42=川\n";
const char* const kEndByte = "41=あ\n42=い\n!F0=kanji,1\n@kanji\n41=山\n42=川\n";

TEST(SwitchBytes, KnownBytesDumpAndInsertAsThemselves) {
  const struct {
    const char* table;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> ends;
    std::vector<std::string> texts;
    std::vector<uint8_t> encoded;  // with --encode-all; empty: the bytes themselves
  } cases[] = {
      // The README's example: the shortest spelling reads F2 for the lot.
      {kOneKanji,
       {0x41, 0xF0, 0x41, 0xF2, 0x41, 0x42, 0x42, 0x00},
       {},
       {"あ山山川川|"},
       {0x41, 0xF2, 0x41, 0x41, 0x42, 0x42, 0x00, 0x00}},
      // A switch key read as a byte of kanji, then a switch again.
      {kOneKanji, {0xF0, 0xF0, 0xF0, 0xDF, 0x00}, {}, {"<$F0><$F0><$F0><$DF>|"}, {}},
      {kOneKanji, {0xDF, 0xF0, 0xF0, 0x00}, {}, {"<$DF><$F0><$F0>|"}, {}},
      {kEndByte, {0xDF, 0xF0, 0xF0, 0x00}, {0x00}, {"<$DF><$F0><$F0>|"}, {}},
      // A switch before text goes without saying; before bytes it shows.
      {kOneKanji, {0xF0, 0x41, 0xF0, 0xDF, 0x00}, {}, {"山<$F0><$DF>|"}, {}},
      // An end byte inside a count: the next string reads from kana.
      {kTwoKanji, {0xF0, 0x00, 0x41, 0x42, 0x00}, {0x00}, {"<$F0>|", "あい|"}, {}},
      {kTwoKanji, {0xF0, 0x41, 0x00, 0x41, 0x00}, {0x00}, {"山|", "あ|"}, {}},
  };
  for (const auto& c : cases) {
    const TranslationTable table = Lines(c.table);
    const std::string script = Dump(table, c.bytes, c.ends);
    std::string what = HexOf(c.bytes) + "\n";
    what += script;
    EXPECT_EQ(Texts(script), c.texts) << what;
    std::string failure;
    EXPECT_EQ(Inserted(table, script, c.bytes, false, failure), c.bytes) << what;
    EXPECT_EQ(failure, "") << what;
    const std::vector<uint8_t> encoded = Inserted(table, script, c.bytes, true, failure);
    EXPECT_EQ(encoded, c.encoded.empty() ? c.bytes : c.encoded) << what;
    EXPECT_EQ(failure, "") << what;
    EXPECT_EQ(Texts(Dump(table, encoded, c.ends)), c.texts) << what;
  }
}

// An escape is the byte, read where the text before it leaves the tables:
// <$F0> in kana is the switch, and the byte after it is read in kanji.
TEST(SwitchBytes, AnEscapeIsReadInTheTableTheTextLeaves) {
  const TranslationTable table = Lines(kOneKanji);
  const struct {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"<$F0><$41>", {0xF0, 0x41}},          // the switch, then 山's byte
      {"山<$41>", {0xF0, 0x41, 0x41}},       // back in kana: あ's byte
      {"<$F0><$F0>い", {0xF0, 0xF0, 0x42}},  // F0 in kanji is no switch
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data(8, 0x00);
    const std::string script = "@@ 0 8 end 00\n> " + std::string(c.text) + "\n";
    std::string failure;
    data = Inserted(table, script, data, false, failure);
    EXPECT_EQ(failure, "") << c.text;
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + std::ssize(c.bytes)), c.bytes)
        << c.text;
  }
}

// A kana table with one switch to kanji, for one token or two, with or
// without a label, read on the end token or an end byte; kanji with a
// two-byte key and a switch to names. Each text has one spelling, so that
// a script inserted again gives the bytes it was dumped from.
std::string RandomSwitchingTable(std::mt19937& random, bool end_token) {
  std::string table = end_token ? "/00\n" : "";
  table += "41=あ\n42=い\n3C=<\n24=$\n3E=>\n34=4\n31=1\n";
  const char* const kForms[] = {"!F0=kanji,", "!F0=[kanji],",
                                "!F0=,@kanji:", "!F0=\u300Ck\u300D,@kanji:"};
  table +=
      std::string(kForms[random() % std::size(kForms)]) + (random() % 2 == 0 ? "1" : "2") + "\n";
  table += "@kanji\n41=山\n42=川\n4343=田\n";
  if (random() % 2 == 0) {
    table += random() % 2 == 0 ? "!F5=names,1\n" : "!F5=\u300Cn\u300D,@names:1\n";
  }
  table += "@names\n41=Ann\n";
  return table;
}

TEST(SwitchBytes, RandomBytesThroughSwitchesComeBackAsTheyWere) {
  std::mt19937 random(1207);
  const uint8_t kBytes[] = {0x41, 0x42, 0x43, 0xF0, 0xF0, 0xF5, 0xDF,
                            0x00, 0x3C, 0x24, 0x3E, 0x34, 0x31, 0x20};
  for (int round = 0; round < 300; ++round) {
    const bool end_token = random() % 2 == 0;
    const std::string source = RandomSwitchingTable(random, end_token);
    const TranslationTable table = Lines(source);
    std::vector<uint8_t> data(4 + random() % 40);
    for (uint8_t& b : data) {
      b = kBytes[random() % std::size(kBytes)];
    }
    data.push_back(0x00);
    const std::vector<uint8_t> ends =
        end_token && random() % 2 == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x00};
    const std::string script = Dump(table, data, ends);
    std::string what = source;
    what += HexOf(data) + "\n";
    what += script;
    ExpectNoStringWithoutText(script);
    std::string failure;
    ASSERT_EQ(Inserted(table, script, data, false, failure), data) << what;
    ASSERT_EQ(failure, "") << what;
    const std::vector<uint8_t> encoded = Inserted(table, script, data, true, failure);
    ASSERT_EQ(failure, "") << what;
    ASSERT_EQ(HexOf(encoded), HexOf(data)) << what;
    ASSERT_EQ(Dump(table, encoded, ends), script) << what;
  }
}

}  // namespace
}  // namespace tavro::script
