#include "script/atlas.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "script/dump.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::script {
namespace {

using testing::Lines;

const table::TranslationTable kTable =
    Lines("41=A\n42=B\n43=C\n44=D\n45=E\n46=F\n20= \n23=#\n2F=/\nE0=the\n*0A=[line]\n/00=[end]\n");

// The bytes after the script's writes, onto `data`.
std::vector<uint8_t> Applied(std::vector<uint8_t> data, const std::vector<AtlasWrite>& writes) {
  for (const AtlasWrite& w : writes) {
    std::copy(w.bytes.begin(), w.bytes.end(), data.begin() + w.offset);
  }
  return data;
}

std::vector<AtlasWrite> RunScript(std::string_view script,
                                  int64_t size,
                                  std::vector<ScriptError>& errors) {
  auto load = [](const std::string& name) {
    if (name != "t.tbl") {
      throw base::RuntimeError(base::ErrorCode::kFileNotFound);
    }
    return kTable;
  };
  return RunAtlasScript(script, size, load, nullptr, errors);
}

TEST(Atlas, TellsAnAtlasScriptByItsFirstCommand) {
  EXPECT_TRUE(IsAtlasScript("// made by hand\n\n#VAR(T, TABLE)\n"));
  EXPECT_TRUE(IsAtlasScript("\xEF\xBB\xBF#jmp($10)\nAB\n"));
  EXPECT_FALSE(IsAtlasScript("# Tavro script of \"a\" through the table \"b\".\n@@ 0x0 3\n"));
  EXPECT_FALSE(IsAtlasScript("offset,length,end,pointers,text,translation\n"));
  EXPECT_FALSE(IsAtlasScript(""));
}

TEST(Atlas, EachCommandWritesWhatItSays) {
  const std::string prelude = "#VAR(T, TABLE)\n#ADDTBL(\"t.tbl\", T)\n#ACTIVETBL(T)\n";
  const struct {
    const char* what;
    std::string script;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
  } cases[] = {
      {"text at #JMP, a line end is no text",
       "#JMP($10)\nAB\nC[end]\n",
       {{0x10, {0x41, 0x42, 0x43, 0}}}},
      {"a line-break entry's text and its line end",
       "#JMP($10)\nA[line]\nB\n",
       {{0x10, {0x41, 0x0A, 0x42}}}},
      {"bytes and the longest spelling", "#JMP(16)\nthe<$FF>\n", {{0x10, {0xE0, 0xFF}}}},
      {"#W16 names the text after it, less #HDR",
       "#HDR($8)\n#JMP($20)\n#W16($2)\nA\n",
       {{0x02, {0x18, 0x00}}, {0x20, {0x41}}}},
      {"#W24 and #W32",
       "#JMP($21)\n#W24($0)\n#W32($4)\nB\n",
       {{0x00, {0x21, 0, 0}}, {0x04, {0x21, 0, 0, 0}}, {0x21, {0x42}}}},
      {"#SMA LoROM",
       "#SMA(\"LOROM00\")\n#JMP($8010)\n#W24($0)\nA\n",
       {{0x00, {0x10, 0x80, 0x01}}, {0x8010, {0x41}}}},
      {"#SMA LoROM in the $80 banks",
       "#SMA(\"LOROM80\")\n#JMP($10)\n#W24($0)\nA\n",
       {{0x00, {0x10, 0x80, 0x80}}, {0x10, {0x41}}}},
      {"#SMA HiROM",
       "#SMA(\"HIROM\")\n#JMP($10)\n#W24($0)\nA\n",
       {{0x00, {0x10, 0x00, 0xC0}}, {0x10, {0x41}}}},
      {"a custom pointer with a negative offsetting",
       "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", $-100, 16)\n#JMP($10)\n#WRITE(P, "
       "$0)\nA\n",
       {{0x00, {0x10, 0x01}}, {0x10, {0x41}}}},
      {"a pointer table writes each pointer in turn",
       "#VAR(P, CUSTOMPOINTER)\n#CREATEPTR(P, \"LINEAR\", $10, 16)\n#VAR(L, POINTERTABLE)\n"
       "#PTRTBL(L, $0, 4, P)\n#JMP($10)\n#WRITE(L) // the first\nA[end]\n#WRITE(L)\nB[end]\n",
       {{0x00, {0x00, 0x00}}, {0x04, {0x02, 0x00}}, {0x10, {0x41, 0x00}}, {0x12, {0x42, 0x00}}}},
      {"// comments and blank lines",
       "// a comment\n#JMP($10, $11)\n\n// more\nAB\n",
       {{0x10, {0x41, 0x42}}}},
  };
  for (const auto& c : cases) {
    std::vector<ScriptError> errors;
    const std::vector<AtlasWrite> writes = RunScript(prelude + c.script, 0x9000, errors);
    ASSERT_TRUE(errors.empty()) << c.what << ": line " << errors[0].line << ": "
                                << errors[0].message;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> got;
    got.reserve(writes.size());
    for (const AtlasWrite& w : writes) {
      got.emplace_back(w.offset, w.bytes);
    }
    EXPECT_EQ(got, c.writes) << c.what;
  }
}

TEST(Atlas, AFailingLineIsToldAndNothingIsWritten) {
  const std::string prelude = "#VAR(T, TABLE)\n#ADDTBL(\"t.tbl\", T)\n#ACTIVETBL(T)\n";
  const struct {
    std::string script;
    int64_t line;
    const char* told;
  } cases[] = {
      {"#JMP($10)\nAB\n#EMBSET(1)\n", 6, "#EMBSET is not one Tavro runs"},
      {"#JMP($10, $11)\nABC\n", 5, "past the end $11"},
      {"#JMP($3E)\nABC\n", 5, "past the file's end, $40"},
      {"#JMP($10)\nAB\n#JMP($11)\nC\n", 7, "writes over bytes that line 5 writes too"},
      {"AB\n", 4, "before any #JMP"},
      {"#JMP($10)\nAZ\n", 5, "spells \"Z\""},
      {"#W16($0)\n", 4, "before any #JMP"},
      {"#ACTIVETBL(U)\n", 4, "no #ADDTBL loaded the table 'U'"},
      {"#JMP(x)\n", 4, "'x' is not a number"},
      {"#WRITE(P, $0)\n", 4, "no #CREATEPTR made the pointer 'P'"},
      {"#SMA(\"GB\")\n", 4, "the address type 'GB'"},
      {"#VAR(U, TABLE)\n#ADDTBL(\"none.tbl\", U)\n", 5, "none.tbl: File not found"},
      {"#JMP($10) trailing\n", 4, "only a // comment may follow"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptError> errors;
    const std::vector<AtlasWrite> writes = RunScript(prelude + c.script, 0x40, errors);
    EXPECT_TRUE(writes.empty()) << c.script;
    ASSERT_FALSE(errors.empty()) << c.script;
    EXPECT_EQ(errors[0].line, c.line) << c.script;
    EXPECT_NE(errors[0].message.find(c.told), std::string::npos)
        << c.script << ": " << errors[0].message;
  }
}

// The plain definition: dumping a file and inserting the dump unchanged
// gives the file's bytes back. Through an Atlas script it must too, on random
// strings with ends, line breaks, bytes no entry has and pointers.
TEST(Atlas, DumpAsAtlasThenInsertGivesTheBytesBack) {
  std::mt19937 random(11);
  constexpr uint8_t kBytes[] = {0x41, 0x42, 0x43, 0x20, 0x23, 0x2F, 0xE0, 0x0A, 0xFF, 0x7E};
  for (int round = 0; round < 100; ++round) {
    const int strings = 1 + static_cast<int>(random() % 6);
    std::vector<uint8_t> data(static_cast<size_t>(2 * strings), 0);
    std::vector<int64_t> starts;
    for (int s = 0; s < strings; ++s) {
      starts.push_back(std::ssize(data));
      const int length = static_cast<int>(random() % 7);
      for (int k = 0; k < length; ++k) {
        data.push_back(kBytes[random() % std::size(kBytes)]);
      }
      data.push_back(0);
    }
    // Pointers in file order or shuffled, a base of 0x100.
    std::shuffle(starts.begin(), starts.end(), random);
    for (int s = 0; s < strings; ++s) {
      data[static_cast<size_t>(2 * s)] =
          static_cast<uint8_t>(starts[static_cast<size_t>(s)] + 0x100);
      data[static_cast<size_t>(2 * s + 1)] =
          static_cast<uint8_t>((starts[static_cast<size_t>(s)] + 0x100) >> 8);
    }
    DumpOptions options;
    std::string why;
    options.pointers.tables.push_back(
        *ParsePointerTable("0x0," + std::to_string(strings) + ",2,le,-0x100", &why));
    std::string dumped;
    DumpScript(kTable, data, options, [&](std::string_view text) { dumped.append(text); });
    std::vector<ScriptError> errors;
    const Script script = ParseScript(dumped, errors);
    ASSERT_TRUE(errors.empty());
    auto stored = [&](int64_t index) {
      return static_cast<int64_t>(data[static_cast<size_t>(2 * index)] |
                                  data[static_cast<size_t>(2 * index + 1)] << 8);
    };
    const std::optional<std::string> atlas =
        AtlasOfScript(script, kTable, "t.tbl", std::ssize(data), stored, &why);
    ASSERT_TRUE(atlas) << why << "\n" << dumped;
    std::vector<uint8_t> blank(data.size(), 0x55);
    const std::vector<AtlasWrite> writes = RunScript(*atlas, std::ssize(data), errors);
    ASSERT_TRUE(errors.empty()) << errors[0].line << ": " << errors[0].message << "\n" << *atlas;
    // Every byte the dump covers comes back, whatever stood there before.
    EXPECT_EQ(Applied(blank, writes), data) << *atlas;
  }
}

TEST(Atlas, WhatAtlasCannotSayIsRefusedWithWhy) {
  const struct {
    const char* pointers;
    std::vector<uint8_t> data;
    const char* told;
  } cases[] = {
      {"0x0,1,2,be,0x0", {0x00, 0x02, 0x41, 0x00}, "little-endian"},
      {"0x0,1,2,le,gb", {0x02, 0x00, 0x41, 0x00}, "Game Boy"},
  };
  for (const auto& c : cases) {
    std::string why;
    DumpOptions options;
    options.pointers.tables.push_back(*ParsePointerTable(c.pointers, &why));
    std::string dumped;
    DumpScript(kTable, c.data, options, [&](std::string_view text) { dumped.append(text); });
    std::vector<ScriptError> errors;
    const Script script = ParseScript(dumped, errors);
    EXPECT_FALSE(AtlasOfScript(
        script, kTable, "t.tbl", 4, [](int64_t) { return 2; }, &why))
        << c.pointers;
    EXPECT_NE(why.find(c.told), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace tavro::script
