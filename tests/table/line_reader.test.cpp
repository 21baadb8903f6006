#include "table/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/line_table.h"
#include "support/source_file.h"
#include "table/table_file.h"

namespace tavro::table {
namespace {

using namespace std::string_literals;

// An entry as a line of the format would give it, key in upper-case digits
// of its full length, so that a case reads like the table it expects.
std::string Describe(const LineEntry& e) {
  const std::string key = testing::KeyDigits(e);
  switch (e.kind) {
    case EntryKind::kPlain:
      return key + "=" + e.text;
    case EntryKind::kEnd:
      return "/" + key + "=" + e.text;
    case EntryKind::kLineBreak:
      return "*" + key + (e.text == "\n" ? "" : " with text " + e.text);
    case EntryKind::kLinked:
      return "$" + key + "=" + e.text + "," + std::to_string(e.linked_count);
    case EntryKind::kSwitch:
      return "!" + key + "=" + e.text + ",@" + std::to_string(e.switch_table) + ":" +
             std::to_string(e.switch_count);
  }
  return "?";
}

std::vector<std::string> Describe(const LineTable& table) {
  std::vector<std::string> out;
  for (const LineEntry& e : table.entries()) {
    out.push_back(Describe(e));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> entries;  // sorted
};

TEST(LineReader, ReadsEveryForm) {
  const ReadCase cases[] = {
      {"LF", "82A0=あ\n82A2=い\n", {"82A0=あ", "82A2=い"}},
      {"CR LF", "82A0=あ\r\n82A2=い\r\n", {"82A0=あ", "82A2=い"}},
      {"CR", "82A0=あ\r82A2=い\r", {"82A0=あ", "82A2=い"}},
      {"mixed, no end on the last", "41=A\r\n42=B\r43=C\n44=D", {"41=A", "42=B", "43=C", "44=D"}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "41=A\n",
       {"41=A"}},
      {"blank lines, comments, name", "# kana\n\n  \t\n@Hiragana\n41=A\n#42=B\n", {"41=A"}},
      {"odd digit count has a leading 0", "a=こ\n123=x\n", {"0123=x", "0A=こ"}},
      {"lower case", "ff=y\n8a9b=z\n", {"8A9B=z", "FF=y"}},
      {"16 digits", "0102030405060708=long\n", {"0102030405060708=long"}},
      {"trailing blanks count", "80=e \n", {"80=e "}},
      {"further = are text", "72==\n73=a=b\n", {"72==", "73=a=b"}},
      {"empty text", "80=\n", {"80="}},
      {"\\n is a line break", "90=a\\nb\n91=\\\n", {"90=a\nb", "91=\\"}},
      {"end tokens", "/FF=<end>\n/00\n", {"/00=", "/FF=<end>"}},
      {"line break", "*FE\n", {"*FE"}},
      {"line break with a text", "*0A=[line]\n*0B=\n", {"*0A with text [line]\n", "*0B"}},
      {"blanks around =", "41 = A\n20 =  \n42\t=B\n", {"20= ", "41=A", "42=B"}},
      {"other tools' comments", "// made by hand\n; kana\n41=A\n", {"41=A"}},
      {"linked", "$F0=name,2\n!F1=x,0\n", {"$F0=name,2", "$F1=x,0"}},
      {"linked, last comma counts", "$F0=a,1,3\n", {"$F0=a,1,3"}},
      {"no ,N is a plain entry", "$F0=name\n!F1=a,b\n$F2=a,\n", {"F0=name", "F1=a,b", "F2=a,"}},
      {"later line wins", "41=A\n41=B\n", {"41=B"}},
      {"different lengths are different keys", "0A=x\n000A=y\n", {"000A=y", "0A=x"}},
      {"the kind changes too", "41=A\n/41=end\n", {"/41=end"}},
      {"Shift-JIS text", "8140=\x81\x40\n82A0=\x82\xA0\n", {"8140=\u3000", "82A0=あ"}},
      {"half-width katakana in Shift-JIS", "B1=\xB1\n", {"B1=ｱ"}},
      {"one-byte keys only", "41=A\n42=B\n", {"41=A", "42=B"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(IsLineFormat(c.bytes)) << c.what;
    TableNotes notes;
    EXPECT_EQ(Describe(ParseLineTable(c.bytes, "t.tbl", &notes).tables[0]), c.entries) << c.what;
  }
}

TEST(LineReader, TellsTheFormatByTheFirstEntryLine) {
  const struct {
    std::string bytes;
    bool line_format;
  } cases[] = {
      {"82A0=あ", true},
      {"/FF", true},
      {"*FE", true},
      {"*FE=x", true},  // so that the load says what is wrong
      {"$F0=x,1", true},
      {"!F0=x", true},
      {"# table\n\n@name\n41=A", true},
      {"\xEF\xBB\xBF"
       "41=A",
       true},
      {"", false},
      {"ka\r\nki\r\n", false},
      {"\r\n\r\nka\r\n", false},
      {"a,b,c\r\n", false},
      {"zz=1", false},
      {"=x", false},
      {"8140 = あ", true},
      {"// comment\n41=A", true},
      {"; comment\n41=A", true},
      {"//41=A", false},
      {"8140", false},
      {"!\r\n", false},
      {"\" \"\r\n41=A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLineFormat(c.bytes), c.line_format) << c.bytes;
  }
}

TEST(LineReader, ErrorsNameTheTableAndTheLine) {
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"41=A\nxyz=1\n", "kana.tbl line 2: key is not hexadecimal"},
      {"41=A\n=abc\n", "kana.tbl line 2: key is empty"},
      {"41=A\n/=x\n", "kana.tbl line 2: key is empty"},
      {"41=A\n41 x=A\n", "kana.tbl line 2: key is not hexadecimal"},
      {"41=A\n4142\n", "kana.tbl line 2: no = after the key"},
      {"41=A\n$F0\n", "kana.tbl line 2: no = after the key"},
      {"41=A\n01020304050607080=x\n", "kana.tbl line 2: key is longer than 16 hex digits"},
      {"41=A\n$F0=a,65536\n", "kana.tbl line 2: linked count is larger than 65535"},
      {"41=A\r\n\r\n# c\r\nzz=1\r\n", "kana.tbl line 4: key is not hexadecimal"},
      {"41=A\r\rzz=1\r", "kana.tbl line 3: key is not hexadecimal"},
      {"\xEF\xBB\xBF"
       "41=A\nq\n",
       "kana.tbl line 2: key is not hexadecimal"},
      {"41=A\n42=\x82\n43=C\n", "kana.tbl line 2: the text is neither UTF-8 nor Shift-JIS"},
      {"41=A\r\n42=B\r\n43=\x81\r\n", "kana.tbl line 3: the text is neither UTF-8 nor Shift-JIS"},
  };
  for (const auto& c : cases) {
    try {
      ParseLineTable(c.bytes, "kana.tbl");
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const TableError& error) {
      EXPECT_EQ(error.what(), c.message) << c.bytes;
    }
  }
}

TEST(LineReader, CountsRepeatedKeys) {
  const struct {
    std::string bytes;
    int64_t repeated;
    int64_t first_line;
  } cases[] = {
      {"41=A\n42=B\n", 0, 0},
      {"41=A\n42=B\n\n41=C\n42=D\n41=E\n", 2, 4},
      {"41=A\n41=B\n41=C\n", 1, 2},
      {"0A=x\n000A=y\n", 0, 0},
  };
  for (const auto& c : cases) {
    TableNotes notes;
    ParseLineTable(c.bytes, "t.tbl", &notes);
    EXPECT_EQ(notes.repeated_keys, c.repeated) << c.bytes;
    EXPECT_EQ(notes.first_repeat_line, c.first_line) << c.bytes;
  }
  using Lines = std::vector<std::string>;
  EXPECT_EQ(TableNoteLines({.repeated_keys = 2, .first_repeat_line = 4}),
            Lines{"2 keys defined more than once, the first repeat on line 4"});
  EXPECT_EQ(TableNoteLines({.repeated_keys = 1, .first_repeat_line = 9}),
            Lines{"1 key defined more than once, the first repeat on line 9"});
  EXPECT_EQ(TableNoteLines({}), Lines{});
}

// $KEY=text,id has no count: a plain entry, and the load says so.
TEST(LineReader, NotesLinkedEntriesWithoutACount) {
  TableNotes notes;
  const LineTables table =
      ParseLineTable("41=A\n$F0=[area],id\n$F1=x,2\n!F2=y\n41=B\n", "t.tbl", &notes);
  EXPECT_EQ(notes.countless_links, 2);
  EXPECT_EQ(notes.first_countless_link_line, 2);
  EXPECT_EQ(TableNoteLines(notes),
            (std::vector<std::string>{
                "1 key defined more than once, the first repeat on line 5",
                "2 linked entries have no count after the last comma ($KEY=label,N) and read as "
                "plain text, the first on line 2"}));
}

TEST(LineReader, TablesAndSwitches) {
  TableNotes notes;
  const LineTables tables = ParseLineTable(
      "(8000h)Intro\n[8000h-8450h]Scene\n{x}\n"
      "41=a\n!F0=kanji,1\n!F1=[kanji],0\n!F2=<K>,@kanji:-1\n!F3=nowhere,2\n!F4=,<@kanji>:1\n"
      "@kanji\n41=\u5C71\n",
      "t.tbl", &notes);
  ASSERT_EQ(tables.tables.size(), 2u);
  EXPECT_EQ(tables.ids, (std::vector<std::string>{"", "kanji"}));
  EXPECT_TRUE(tables.has_switches);
  EXPECT_EQ(Describe(tables.tables[0]),
            (std::vector<std::string>{"!F0=,@1:1", "!F1=,@1:0", "!F2=<K>,@1:-1", "!F4=,@1:1",
                                      "$F3=nowhere,2", "41=a"}));
  EXPECT_EQ(Describe(tables.tables[1]), (std::vector<std::string>{"41=\u5C71"}));
  EXPECT_EQ(notes.bookmarks, 3);

  // @ lines that no switch names: one table, as before.
  const LineTables one = ParseLineTable("@kana\n41=a\n@more\n42=b\n", "t.tbl");
  ASSERT_EQ(one.tables.size(), 1u);
  EXPECT_EQ(Describe(one.tables[0]), (std::vector<std::string>{"41=a", "42=b"}));
  EXPECT_EQ(one.ids[0], "kana");

  const struct {
    const char* bytes;
    const char* message;
  } errors[] = {
      {"41=a\n!F0=k,1\n@k\n41=x\n@k\n",
       "t.tbl line 5: the table k is named twice (first on line 3)"},
      {"!F0=k,-2\n@k\n41=x\n",
       "t.tbl line 1: a switch to k reads -1, 0 or a count of tokens, not \"-2\""},
  };
  for (const auto& e : errors) {
    try {
      ParseLineTable(e.bytes, "t.tbl");
      ADD_FAILURE() << e.bytes;
    } catch (const TableError& error) {
      EXPECT_STREQ(error.what(), e.message);
    }
  }
}

TEST(LineReader, LongestMatch) {
  LineTable table = ParseLineTable("05=か\n050F=が\nF3F5=x\nF3F501=y\n", "t.tbl").tables[0];
  const struct {
    std::vector<uint8_t> bytes;
    const char* text;  // null: no key matches
  } cases[] = {
      {{0x05, 0x0F}, "が"},      {{0x05, 0x10}, "か"}, {{0x05}, "か"},    {{0xF3, 0xF5, 0x01}, "y"},
      {{0xF3, 0xF5, 0x02}, "x"}, {{0xF3, 0xF5}, "x"},  {{0xF3}, nullptr}, {{0x0F}, nullptr},
  };
  for (const auto& c : cases) {
    const LineEntry* found = table.Match(c.bytes);
    if (c.text == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr) << c.text;
      EXPECT_EQ(found->text, c.text);
    }
  }
  EXPECT_EQ(table.max_key_length(), 3u);
}

class LineTableFile : public testing::TempFolderTest {};

TEST_F(LineTableFile, LoadsEitherFormat) {
  WriteFile("lines.tbl", "82A0=あ\n82A0=ア\n");
  TableNotes notes;
  TranslationTable lines = LoadTableFile("lines.tbl", &notes);
  ASSERT_TRUE(lines.is_line_format());
  EXPECT_EQ(Describe(*lines.lines()), std::vector<std::string>{"82A0=ア"});
  EXPECT_EQ(notes.repeated_keys, 1);
  EXPECT_EQ(notes.first_repeat_line, 2);

  std::string fields;
  for (int b = 0; b < 256; ++b) {
    fields += "e" + std::to_string(b) + "\r\n";
  }
  WriteFile("fields.tbl", fields);
  TranslationTable table = LoadTableFile("fields.tbl", &notes);
  EXPECT_FALSE(table.is_line_format());
  EXPECT_EQ(table, ParseTableText(fields));
  EXPECT_EQ(notes.repeated_keys, 0) << "notes are reset by every load";
}

TEST_F(LineTableFile, ErrorMessageIsNotRepeated) {
  WriteFile("bad.tbl", "41=A\nxyz\n");
  try {
    LoadTableFile("bad.tbl");
    ADD_FAILURE() << "no error";
  } catch (const base::RuntimeError& error) {
    EXPECT_EQ(LoadFailureMessage(error, "bad.tbl"), "bad.tbl line 2: key is not hexadecimal");
  }
}

TEST_F(LineTableFile, RefusesAFileOver64MiBUnread) {
  for (const char* name : {"big-lines.tbl", "big-fields.tbl"}) {
    // Sparse: the size is there, the data is not, and nothing reads it.
    WriteFile(name, std::string(name) == "big-lines.tbl" ? "41=A\n" : "ka\r\n");
    std::filesystem::resize_file(name, kMaxTableFileBytes + 1);
    try {
      LoadTableFile(name);
      ADD_FAILURE() << "no error for " << name;
    } catch (const TableError& error) {
      EXPECT_EQ(
          error.what(),
          std::string(name) + ": a table file is at most 64 MiB; this one holds 67108865 bytes");
    }
  }
}

TranslationTable LoadShipped(const std::string& name) {
  TableNotes notes;
  TranslationTable table = LoadTableFile(testing::SourcePath("tables/" + name), &notes);
  EXPECT_TRUE(table.is_line_format()) << name;
  EXPECT_EQ(notes.repeated_keys, 0) << name;
  return table;
}

std::string TextOf(const TranslationTable& table, std::vector<uint8_t> bytes) {
  const LineEntry* entry = table.lines()->Match(bytes);
  return entry == nullptr ? "(none)" : entry->text;
}

TEST(ShippedTables, ShiftJisTable) {
  TranslationTable table = LoadShipped("sjis.tbl");
  EXPECT_GT(table.lines()->size(), 7000u);
  EXPECT_EQ(TextOf(table, {'A'}), "A");
  EXPECT_EQ(TextOf(table, {0xB1}), "ｱ");
  EXPECT_EQ(TextOf(table, {0x81, 0x40}), "\u3000");
  EXPECT_EQ(TextOf(table, {0x82, 0xA0}), "あ");
  EXPECT_EQ(TextOf(table, {0x88, 0x9F}), "亜");
  EXPECT_EQ(TextOf(table, {0x87, 0x40}), "①");
  EXPECT_EQ(TextOf(table, {0x0A}), "(none)");
  EXPECT_EQ(TextOf(table, {0xF0, 0x40}), "(none)") << "user-defined codes are left out";
}

TEST(ShippedTables, HiraganaTableHasTheDemoCodes) {
  TranslationTable table = LoadShipped("hiragana.tbl");
  const LineTable& lines = *table.lines();
  EXPECT_EQ(lines.OneByte(0x00)->kind, EntryKind::kEnd);
  EXPECT_EQ(lines.OneByte(0x0A)->kind, EntryKind::kLineBreak);
  EXPECT_EQ(table.Entry('K'), "K");
  EXPECT_EQ(table.Entry(0x89), "き");
  EXPECT_EQ(table.Entry(0xCD), "ん");
  EXPECT_EQ(table.Entry(0xE1), "ぢ");
  EXPECT_EQ(table.Entry(0xFC), "ょ");
  EXPECT_EQ(table.Entry(0xFD), "っ");
  EXPECT_EQ(table.Entry(0x85), "");
}

}  // namespace
}  // namespace tavro::table
