#include "script/sheet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavro::script {
namespace {

Script Parsed(std::string_view text) {
  std::vector<ScriptError> errors;
  Script script = ParseScript(text, errors, Originals::kKeep);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].message);
  return script;
}

// The texts of a script's strings, raw bytes as <$XX>.
std::vector<std::string> Texts(const Script& script) {
  std::vector<std::string> texts;
  for (const ScriptString& s : script.strings) {
    std::string lines;
    AppendTextLines(s.text, "", lines);
    texts.push_back(lines);
  }
  return texts;
}

constexpr std::string_view kScript =
    "@@ pointers 0x0,4,2,le,0x0\n"
    "\n"
    "@@ 0x00000020 3 end 00 pointer 0 at 0x00000000 pointer 2 at 0x00000004\n"
    "# AB\n"
    "> AB\n"
    "\n"
    "@@ 0x00000023 9 end 00 pointer 1 at 0x00000002\n"
    "> say \"hi\", then<$0A>\n"
    ">  wait\t=here\n"
    "\n"
    "@@ 0x0000002C 2 end FFFE pointer 3 at 0x00000006\n"
    "> -5 @ 'x\n";

TEST(Sheet, ScriptToSheetAndBackIsTheSameScript) {
  const Script script = Parsed(kScript);
  for (const SheetFormat format : {SheetFormat::kCsv, SheetFormat::kTsv}) {
    for (const bool bom : {false, true}) {
      const std::string sheet = SheetOfScript(script, format, bom);
      ASSERT_EQ(SheetFormatOf(sheet), format) << sheet;
      std::vector<ScriptError> errors;
      const SheetScript back = ScriptOfSheet(sheet, format, errors);
      ASSERT_TRUE(errors.empty()) << errors[0].message << "\n" << sheet;
      const Script again = Parsed(back.script);
      EXPECT_EQ(again.pointers, script.pointers);
      ASSERT_EQ(again.strings.size(), script.strings.size());
      for (size_t k = 0; k < script.strings.size(); ++k) {
        const ScriptString& a = script.strings[k];
        const ScriptString& b = again.strings[k];
        EXPECT_EQ(b.offset, a.offset);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.end, a.end);
        EXPECT_EQ(b.pointers, a.pointers);
        EXPECT_EQ(b.text, a.text) << k;
      }
    }
  }
}

TEST(Sheet, CsvQuotesAndGuardsFormulas) {
  const std::string csv = SheetOfScript(Parsed(kScript), SheetFormat::kCsv, false);
  EXPECT_EQ(csv,
            "offset,length,end,pointers,text,translation\r\n"
            "pointers,,,,\"0x0,4,2,le,0x0\",\r\n"
            "0x00000020,3,00,0 2,AB,\r\n"
            "0x00000023,9,00,1,\"say \"\"hi\"\", then<$0A>\n wait\t=here\",\r\n"
            "0x0000002C,2,FFFE,3,'-5 @ 'x,\r\n");
  const std::string tsv = SheetOfScript(Parsed(kScript), SheetFormat::kTsv, true);
  EXPECT_EQ(tsv,
            "\xEF\xBB\xBF"
            "offset\tlength\tend\tpointers\ttext\ttranslation\n"
            "pointers\t\t\t\t0x0,4,2,le,0x0\t\n"
            "0x00000020\t3\t00\t0 2\tAB\t\n"
            "0x00000023\t9\t00\t1\tsay \"hi\", then<$0A>\\n wait\\t=here\t\n"
            "0x0000002C\t2\tFFFE\t3\t'-5 @ 'x\t\n");
}

// What a translator types into the sheet, read back as the script insert reads.
TEST(Sheet, TranslationIsWrittenWhereFilledAndTextElsewhere) {
  const std::string sheet =
      "offset,length,end,pointers,text,translation\n"
      "0x10,4,00,,ABC,\n"
      "0x14,4,00,,DEF,\"X\r\nY\"\n"
      "0x18,2,00,,G,'=1\n"
      "0x1A,2,00,,H,'Tis\n"
      "\n"
      "0x1C,2,00,,I\n";  // a row whose empty last cell was left off
  std::vector<ScriptError> errors;
  const SheetScript back = ScriptOfSheet(sheet, SheetFormat::kCsv, errors);
  ASSERT_TRUE(errors.empty()) << errors[0].message;
  const Script script = Parsed(back.script);
  EXPECT_EQ(Texts(script), (std::vector<std::string>{"ABC\n", "X\nY\n", "=1\n", "'Tis\n", "I\n"}));
  ASSERT_TRUE(script.strings[1].original.has_value());
  EXPECT_EQ(script.strings[1].original->units, "DEF");
  // Each script line names the sheet line its row begins on (the second
  // row's cell takes two lines).
  EXPECT_EQ(back.SheetLine(script.strings[3].header_line), 6);
}

TEST(Sheet, RowsThatCannotBeReadNameTheirLine) {
  const struct {
    std::string sheet;
    int64_t line;
    std::string message;
  } cases[] = {
      {"offset,length\n", 1, "the first row is not the columns"},
      {"offset,length,end,pointers,text,translation\n0x10,x,00,,A,\n", 2, "not a number"},
      {"offset,length,end,pointers,text,translation\n0x10,2,0,,A,\n", 2, "not a number"},
      {"offset,length,end,pointers,text,translation\n0x10,2,00,,A,,\n", 2, "6 cells"},
      {"offset,length,end,pointers,text,translation\n0x10,2,00,0,A,\n", 2, "pointers are not"},
      {"offset,length,end,pointers,text,translation\n\"\"\npointers,,,,\"0x0,1,9,le,0\",\n", 3,
       "the pointer table"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptError> errors;
    ScriptOfSheet(c.sheet, SheetFormat::kCsv, errors);
    ASSERT_FALSE(errors.empty()) << c.sheet;
    EXPECT_EQ(errors[0].line, c.line) << c.sheet;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
  }
}

// Any text a dump writes survives a sheet: random units, quotes, commas,
// tabs, backslashes, leading formula characters, line breaks and raw bytes
// (a dump writes a control character such as CR as a raw byte), through
// both formats.
TEST(Sheet, RandomTextsSurviveBothFormats) {
  std::mt19937 random(7);
  constexpr std::string_view kPieces[] = {"a", ",", "\"", "\t", "\\", "\\n", "=", "+",
                                          "-", "@", "'",  " ",  "あ", "<",   ">", "$"};
  for (int round = 0; round < 200; ++round) {
    Script script;
    for (int s = 0; s < 3; ++s) {
      ScriptString string;
      string.offset = 16 * s;
      string.length = 16;
      const int units = static_cast<int>(random() % 8);
      for (int u = 0; u < units; ++u) {
        if (random() % 6 == 0) {
          string.text.AddRaw(static_cast<uint8_t>(random()));
        } else if (random() % 7 == 0) {
          string.text.AddChars("\n");
        } else {
          string.text.AddChars(kPieces[random() % std::size(kPieces)]);
        }
      }
      script.strings.push_back(std::move(string));
    }
    for (const SheetFormat format : {SheetFormat::kCsv, SheetFormat::kTsv}) {
      const std::string sheet = SheetOfScript(script, format, false);
      std::vector<ScriptError> errors;
      const SheetScript back = ScriptOfSheet(sheet, format, errors);
      ASSERT_TRUE(errors.empty()) << errors[0].message << "\n" << sheet;
      std::vector<ScriptError> parse_errors;
      const Script again = ParseScript(back.script, parse_errors);
      ASSERT_TRUE(parse_errors.empty()) << back.script;
      ASSERT_EQ(again.strings.size(), script.strings.size());
      for (size_t k = 0; k < script.strings.size(); ++k) {
        // Compare as a script writes them.
        std::string want;
        std::string got;
        AppendTextLines(script.strings[k].text, "> ", want);
        AppendTextLines(again.strings[k].text, "> ", got);
        EXPECT_EQ(got, want) << sheet;
      }
    }
  }
}

}  // namespace
}  // namespace tavro::script
