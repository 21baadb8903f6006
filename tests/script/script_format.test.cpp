#include "script/script_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavro::script {
namespace {

// The text as a script line shows it, escapes and line breaks spelt out.
std::string Shown(const ScriptText& text) {
  std::string out;
  AppendTextLines(text, "", out);
  return out;
}

TEST(ScriptFormat, ReadsHeadersTextAndPointers) {
  const std::string script =
      "\xEF\xBB\xBF# a comment\r\n"
      "@@ pointers 0x100,2,3,be,-0x10\n"
      "\n"
      "@@ 0x00000024 7 end FF00 pointer 1 at 0x00000103 pointer 0 at 0x100\n"
      "# the original, ignored\n"
      "> Hi <$0A>there\r\n"
      ">\n"
      ">  two blanks, one kept\n"
      "@@ $30 0 pointer 0 at 0x100\n";
  std::vector<ScriptError> errors;
  const Script parsed = ParseScript(script, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(parsed.pointers.tables.size(), 1u);
  EXPECT_EQ(parsed.pointers.tables[0],
            (PointerTable{
                .offset = 0x100, .count = 2, .size = 3, .big_endian = true, .map = {.base = -16}}));
  ASSERT_EQ(parsed.strings.size(), 2u);
  const ScriptString& first = parsed.strings[0];
  EXPECT_EQ(first.offset, 0x24);
  EXPECT_EQ(first.length, 7);
  EXPECT_EQ(first.end, (std::vector<uint8_t>{0xFF, 0x00}));
  EXPECT_EQ(first.text_length(), 5);
  EXPECT_EQ(first.pointers, (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(first.header_line, 4);
  EXPECT_EQ(Shown(first.text), "Hi <$0A>there\n\n two blanks, one kept\n");
  EXPECT_EQ(first.text.units[3], '\x0A');
  EXPECT_TRUE(first.text.is_raw(3));
  EXPECT_EQ(first.text.PlaceOf(first.text.size() - 1).line, 8);
  EXPECT_EQ(parsed.strings[1].offset, 0x30);
  EXPECT_EQ(parsed.strings[1].text.size(), 0u);
  EXPECT_TRUE(parsed.strings[1].end.empty());
}

// A header names as many pointers as point at its string.
TEST(ScriptFormat, ReadsAHeaderOfManyPointers) {
  std::string script = "@@ pointers 0x100,9,2,le,0\n@@ 0x10 2 end 00";
  std::vector<int64_t> named;
  for (int64_t k = 8; k >= 0; --k) {
    script += " pointer " + std::to_string(k) + " at " + std::to_string(0x100 + 2 * k);
    named.push_back(k);
  }
  std::vector<ScriptError> errors;
  const Script parsed = ParseScript(script + "\n> a\n", errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(parsed.strings.size(), 1u);
  EXPECT_EQ(parsed.strings[0].pointers, named);
}

TEST(ScriptFormat, HeaderLineReadsBack) {
  const PointerTable table{.offset = 0x40, .count = 4, .size = 2, .big_endian = false};
  const PointerTables tables{.tables = {table}};
  ScriptString string;
  string.offset = 0x24;
  string.length = 4;
  string.end = {0x00, 0x7F};
  string.pointers = {3, 1};
  std::string header;
  AppendHeaderLine(string, tables, header);
  EXPECT_EQ(header, "@@ 0x00000024 4 end 007F pointer 3 at 0x00000046 pointer 1 at 0x00000042\n");
  std::vector<ScriptError> errors;
  const Script parsed = ParseScript(PointersLine(table) + header, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(parsed.strings.size(), 1u);
  EXPECT_EQ(parsed.strings[0].end, string.end);
  EXPECT_EQ(parsed.strings[0].pointers, string.pointers);
}

TEST(ScriptFormat, WrittenTextReadsBackTheSame) {
  ScriptText text;
  text.AddChars("a<$4");  // not an escape: no closing '>'
  text.AddRaw(0x00);
  text.AddChars("\n\nあ\tb");
  text.AddRaw(0xFF);
  std::string script = "@@ 0x0 9\n";
  AppendTextLines(text, "> ", script);
  std::vector<ScriptError> errors;
  const Script parsed = ParseScript(script, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(parsed.strings.size(), 1u);
  EXPECT_EQ(parsed.strings[0].text, text);
}

// A name may hold a line end, a quote, a backslash or a terminal's escape:
// the first line holds it quoted and escaped, and gives it back.
TEST(ScriptFormat, NamesInTheFirstLineReadBackByteForByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"story.dat", "kana.tbl"},
      {"two\nlines.bin", "e\x1B]0;PWN\a.tbl"},
      {"say \"hi\" \\ \\e", "\xE3\x81\x8B\xE2\x80\xAE.tbl"},  // a backslash and an e; か, U+202E
      {std::string("nul\0byte", 8), "\xFF\xC2\x9B"},
      {"", ""},
  };
  for (const auto& [file, table] : cases) {
    const std::string preamble = ScriptPreamble(file, table);
    const std::string first = preamble.substr(0, preamble.find('\n'));
    for (char c : first) {
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << first;
    }
    std::vector<ScriptError> errors;
    const Script script = ParseScript(preamble + "@@ 0x0 1\n> a\n", errors);
    EXPECT_TRUE(errors.empty()) << first;
    ASSERT_TRUE(script.names) << first;
    EXPECT_EQ(script.names->file, file);
    EXPECT_EQ(script.names->table, table);
  }
  EXPECT_EQ(ParseScriptNames("# Tavro script of \"a\" through the table \"b"), std::nullopt);
  EXPECT_EQ(ParseScriptNames("# Tavro script of \"a\\q\" through the table \"b\"."), std::nullopt);
}

TEST(ScriptFormat, ReportsEveryBadLine) {
  const struct {
    const char* script;
    int64_t line;
  } cases[] = {
      {"> before any header\n", 1},
      {"@@ 0x10\n", 1},
      {"@@ 0x10 abc\n", 1},
      {"@@ 0x10 3 extra\n", 1},
      {"@@ 0x10 3 end\n", 1},
      {"@@ 0x10 3 end 0G\n", 1},
      {"@@ 0x10 3 end 000\n", 1},
      {"@@ 0x10 1 end 0000\n", 1},
      {"@@ 0x10 3\nplain text\n", 2},
      {"@@ pointers 0,2,5,le,0\n", 1},
      {"@@ pointers 0,2,2,le,0\n@@ 0x10 3\n", 2},
      {"@@ 0x10 3 pointer 0 at 0x0\n", 1},
      {"@@ pointers 0,2,2,le,0\n@@ 0x10 3 pointer 2 at 0x4\n", 2},
      {"@@ pointers 0,2,2,le,0\n@@ 0x10 3 pointer 1 at 0x0\n", 2},
      {"@@ 0x10 3\n@@ pointers 0,2,2,le,0\n", 2},
  };
  for (const auto& c : cases) {
    std::vector<ScriptError> errors;
    ParseScript(c.script, errors);
    ASSERT_EQ(errors.size(), 1u) << c.script;
    EXPECT_EQ(errors[0].line, c.line) << c.script;
  }
  std::vector<ScriptError> errors;
  ParseScript("junk\n@@ 1 1\nmore junk\n> ok\n", errors);
  EXPECT_EQ(errors.size(), 2u);
}

// What ReadScript gives: each string's fields and text, and the errors.
std::string Reading(std::string_view script) {
  std::string out;
  std::vector<ScriptError> errors;
  PointerTables pointers;
  ReadScript(script, errors, pointers, [&](const ScriptString& string) {
    AppendHeaderLine(string, pointers, out);
    out += std::to_string(string.header_line) + " " + Shown(string.text);
  });
  for (const ScriptError& e : errors) {
    out += "error " + std::to_string(e.line) + ": " + e.message + "\n";
  }
  return out;
}

// The same read where it lies, in parts of about `size` bytes, each part's
// lines counted on from those before it; the parts must meet.
std::string ReadingInParts(std::string_view script, int64_t size) {
  const ScriptSource source(
      [script](int64_t at, std::span<uint8_t> out) {
        const size_t n = std::min(out.size(), script.size() - static_cast<size_t>(at));
        std::copy_n(script.begin() + at, n, out.begin());
        return n;
      },
      std::ssize(script));
  std::string out;
  std::vector<ScriptError> errors;
  PointerTables pointers;
  int64_t lines = 0;
  auto read = [&](std::string_view part, bool first) {
    std::vector<ScriptError> found;
    ReadScriptLines(part, first, found, pointers, [&](const ScriptString& string) {
      AppendHeaderLine(string, pointers, out);
      out += std::to_string(string.header_line + lines) + " " + Shown(string.text);
    });
    for (ScriptError& e : found) {
      e.line += lines;
      errors.push_back(e);
    }
    lines += std::ranges::count(part, '\n');
  };
  std::string buffer;
  int64_t at = 0;
  const std::string_view preamble = source.Preamble(buffer, at);
  EXPECT_EQ(at, script.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  read(preamble, true);
  at += std::ssize(preamble);  // the first part must begin here
  for (int64_t from = at; from < std::ssize(script); from += size) {
    int64_t begin = 0;
    const std::string_view part = source.Part(from, from + size, buffer, begin);
    EXPECT_EQ(begin, at) << "parts that do not meet, at " << from;
    read(part, false);
    at = begin + std::ssize(part);
  }
  EXPECT_EQ(at, std::ssize(script));
  for (const ScriptError& e : errors) {
    out += "error " + std::to_string(e.line) + ": " + e.message + "\n";
  }
  return out;
}

// A script read a part at a time gives the strings and errors of one
// reading, with the same line numbers.
TEST(ScriptFormat, PartsReadAsTheWholeScript) {
  static const char* kLines[] = {
      "@@ 0x10 4 end 00",
      "@@ 0x20 3",
      "> text",
      "> <$41>b",
      ">",
      "# comment",
      "",
      "@@ bad",
      "junk",
      "@@",
      "@@\t0x30 2\r",
      "@@ pointers 0x100,1,2,le,0",
      "> \xE3\x81\x82",
      "#@@ 0x40 1",
      " @@ 0x50 1",
  };
  std::mt19937 random(31);
  for (int round = 0; round < 300; ++round) {
    std::string script = round % 3 == 0 ? "\xEF\xBB\xBF# \"a\" \"b\"\n" : "";
    if (round % 4 == 0) {
      script += "@@ pointers 0x100,3,2,le,0\n";
    }
    for (size_t k = 0, n = random() % 40; k < n; ++k) {
      std::string line = kLines[random() % std::size(kLines)];
      if (round % 4 == 0 && line.starts_with("@@ 0x")) {
        line += " pointer " + std::to_string(random() % 3) + " at 0x" +
                std::to_string(100 + 2 * (random() % 3));
      }
      script += line + (random() % 9 == 0 ? "" : "\n");
    }
    const std::string whole = Reading(script);
    for (const int64_t size : {1, 5, 30, 1000}) {
      EXPECT_EQ(ReadingInParts(script, size), whole) << "parts of " << size << "\n" << script;
    }
  }
}

}  // namespace
}  // namespace tavro::script
