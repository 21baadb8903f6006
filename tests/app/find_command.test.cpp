#include "app/find_command.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"
#include "support/source_file.h"
#include "table/table_file.h"
#include "view/decode.h"

namespace tavro::app {
namespace {

class FindCommandTest : public testing::TempFolderTest {};

// Every match by the plain definition: decode the whole file, find the text
// in the decoded text at every place, and take the first byte of the token
// that holds each match's first character.
std::vector<int64_t> PlainMatches(const table::TranslationTable& table,
                                  const std::string& data,
                                  const std::string& text) {
  view::Tokens tokens;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  view::Decode(table, bytes, 0, std::ssize(data), view::DataEnd::kHere, tokens);
  std::string all;
  std::vector<int64_t> owner;  // the token offset of each byte of `all`
  for (const view::Token& token : tokens.list()) {
    const std::string_view piece = tokens.Text(token);
    all += piece;
    owner.insert(owner.end(), piece.size(), token.offset);
  }
  std::set<int64_t> found;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
    found.insert(owner[at]);
  }
  return {found.begin(), found.end()};
}

std::vector<int64_t> Listed(const std::string& out, const std::string& name) {
  std::vector<int64_t> offsets;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with(name + ":0x")) << line;
    offsets.push_back(std::stoll(line.substr(name.size() + 1), nullptr, 16));
  }
  return offsets;
}

// The matches listed are the plain definition's, through a 256-field table
// of joined pairs and through a line-format table, on random bytes.
TEST_F(FindCommandTest, ListsEveryMatchOfThePlainDefinition) {
  std::mt19937 random(29);
  for (const char* table_name : {"kana.tbl", "sjis.tbl"}) {
    const std::string table_path = testing::SourcePath(std::string("tables/") + table_name);
    const table::TranslationTable table = table::LoadTableFile(table_path);
    for (int round = 0; round < 5; ++round) {
      std::string data(1500, '\0');
      for (char& c : data) {
        c = static_cast<char>(std::string_view(table_name) == "sjis.tbl" && random() % 2 == 0
                                  ? 0x82
                                  : 0x9F + random() % 8);
      }
      WriteFile("data.bin", data);
      // A text from the decoded data, so that it is there at least once.
      view::Tokens tokens;
      view::Decode(table, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0,
                   std::ssize(data), view::DataEnd::kHere, tokens);
      const size_t first = random() % (tokens.size() - 3);
      std::string text;
      for (size_t k = first; k < first + 2; ++k) {
        text += tokens.Text(tokens[k]);
      }
      if (text.empty()) {
        continue;
      }
      const testing::Outcome run = testing::RunTavro({"find", "-t", table_path, text, "data.bin"});
      const std::vector<int64_t> expected = PlainMatches(table, data, text);
      ASSERT_EQ(run.code, expected.empty() ? 1 : 0) << run.err;
      EXPECT_EQ(Listed(run.out, "data.bin"), expected) << table_name << " " << text;
    }
  }
}

TEST_F(FindCommandTest, CountsPerFileAndExitsAsGrep) {
  WriteFile("a.bin", "one two one");
  WriteFile("b.bin", "none");
  const testing::Outcome counted = testing::RunTavro({"find", "-c", "one", "a.bin", "b.bin"});
  EXPECT_EQ(counted.code, 0);
  EXPECT_EQ(counted.out, "a.bin:2\nb.bin:1\n");
  EXPECT_EQ(testing::RunTavro({"find", "zzz", "a.bin"}).code, 1);
  const testing::Outcome missing = testing::RunTavro({"find", "one", "a.bin", "missing.bin"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "a.bin:0x0\na.bin:0x8\n");
  EXPECT_NE(missing.err.find("missing.bin"), std::string::npos);
  EXPECT_EQ(testing::RunTavro({"find", "one"}).code, 2);
}

}  // namespace
}  // namespace tavro::app
