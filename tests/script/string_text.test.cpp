#include "script/string_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "table/line_reader.h"

namespace tavro::script {
namespace {

// Texts that run together into escapes ("<$41>") in many ways.
TEST(TextBuilder, NoRunOfTextsReadsAsAnEscape) {
  const table::TranslationTable table(table::ParseLineTable(
      "40=<\n41=$\n42=4\n43=1\n44=>\n45=<$\n46=41>\n47=$4\n48=1>\n49=a\n4A=<$4\n", "t.tbl"));
  std::mt19937 random(41);
  TextBuilder builder(table);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(1 + random() % 24);
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(0x40 + random() % 11);
    }
    const ScriptText& text = TextOfBytes(builder, table, bytes, {}, 0);
    std::string line;
    AppendTextLines(text, "", line);
    line.pop_back();  // its line end
    ScriptText read;
    ParseTextLine(line, read);
    ASSERT_EQ(read.units, text.units) << line;
    ASSERT_EQ(read.raw, text.raw) << line;
    // The raw bytes are whole tokens' bytes: here every byte is one token.
    size_t raw_count = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      raw_count += text.raw[k];
      if (text.is_raw(k)) {
        ASSERT_GE(static_cast<uint8_t>(text.units[k]), 0x40) << line;
      }
    }
    ASSERT_LE(raw_count, bytes.size());
  }
}

}  // namespace
}  // namespace tavro::script
