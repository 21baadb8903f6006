#include "app/dte_command.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

class DteCommandTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::string table;
    for (int b = 0x20; b < 0x7F; ++b) {
      char line[16];
      std::snprintf(line, sizeof line, "%02X=%c\n", b, static_cast<char>(b));
      table += line;
    }
    WriteFile("en.tbl", table + "/00\n");
  }

  // `count` strings of 200 x's, each ended by 00, dumped to s.txt.
  void DumpStrings(int count) {
    std::string data;
    for (int k = 0; k < count; ++k) {
      data += std::string(kPlace - 1, 'x') + '\0';
    }
    WriteFile("game.bin", data);
    ASSERT_EQ(testing::RunTavro({"dump", "-t", "en.tbl", "-o", "s.txt", "game.bin"}).code, 0);
  }

  // The script with the text of string k replaced by texts[k], where given.
  void Translate(const std::vector<std::string>& texts) {
    std::istringstream in(ReadFile("s.txt"));
    std::string out;
    size_t k = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("> ")) {
        if (k < texts.size() && !texts[k].empty()) {
          line = "> " + texts[k];
        }
        ++k;
      }
      out += line + "\n";
    }
    WriteFile("s.txt", out);
  }

  static constexpr size_t kPlace = 201;
};

// A number after `before` in `text`.
int64_t NumberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + before.size()));
}

// What dte says the translation takes through the new table is what insert
// then writes: over random translations, pairs and longer entries.
TEST_F(DteCommandTest, TheSizeReportedIsWhatInsertWrites) {
  const std::vector<std::string> words = {"the",  "then", "other", "brother", "and",
                                          "sand", "is",   "this",  "a",       "Hero!"};
  std::mt19937 random(29);
  for (int round = 0; round < 6; ++round) {
    DumpStrings(12);
    std::vector<std::string> texts;
    int64_t plain = 0;
    for (int k = 0; k < 11; ++k) {  // the last string stays as it was
      std::string text;
      while (text.size() < 120) {
        text += words[random() % words.size()] + (random() % 4 == 0 ? ", " : " ");
      }
      plain += std::ssize(text) + 1;
      texts.push_back(text);
    }
    Translate(texts);
    const std::string max = round % 2 == 0 ? "2" : "6";
    const testing::Outcome dte = testing::RunTavro(
        {"dte", "-t", "en.tbl", "--free", "80-9F", "--max", max, "-o", "new.tbl", "s.txt"});
    ASSERT_EQ(dte.code, 0) << dte.err;
    EXPECT_EQ(NumberAfter(dte.out, "through en.tbl: "), plain) << dte.out;
    const int64_t reported = NumberAfter(dte.out, "new entries: ");
    ASSERT_GT(reported, 0) << dte.out;
    EXPECT_LT(reported, plain);

    const testing::Outcome insert =
        testing::RunTavro({"insert", "-t", "new.tbl", "--pad", "FF", "s.txt", "game.bin"});
    ASSERT_EQ(insert.code, 0) << insert.err;
    const std::string data = ReadFile("game.bin");
    ASSERT_EQ(data.size(), 12 * kPlace);
    int64_t written = 0;
    for (size_t at = 0; at < 11 * kPlace; ++at) {
      written += static_cast<uint8_t>(data[at]) != 0xFF ? 1 : 0;
    }
    EXPECT_EQ(written, reported) << "round " << round;
    EXPECT_EQ(data.substr(11 * kPlace), std::string(kPlace - 1, 'x') + '\0');
  }
}

TEST_F(DteCommandTest, ListsWritesAndRefuses) {
  DumpStrings(3);
  Translate({"the other the other the other", "the brother"});
  const testing::Outcome listed =
      testing::RunTavro({"dte", "-t", "en.tbl", "--free", "E0-E1", "--list", "-o", "-", "s.txt"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out.substr(0, ReadFile("en.tbl").size()), ReadFile("en.tbl"));
  EXPECT_NE(listed.out.find("\nE0="), std::string::npos) << listed.out;
  EXPECT_NE(listed.err.find("E0="), std::string::npos) << "the list, with the report";
  EXPECT_NE(listed.err.find("saves "), std::string::npos) << listed.err;

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* told;
  };
  WriteFile("same.txt", "@@ 0 4 end 00\n# abc\n> abc\n");
  const Case cases[] = {
      {{"dte", "-t", "en.tbl", "s.txt"}, 2, "--free FROM-TO"},
      {{"dte", "-t", "en.tbl", "--free", "ZZ", "s.txt"}, 2, "--free takes codes"},
      {{"dte", "-t", "en.tbl", "--free", "90-80", "s.txt"}, 2, "--free takes codes"},
      {{"dte", "-t", "en.tbl", "--free", "80", "--max", "0", "s.txt"}, 2, "--max takes"},
      {{"dte", "-t", "en.tbl", "--free", "61", "s.txt"}, 2, "61 is not free"},
      {{"dte", "--free", "80", "s.txt"}, 2, "name one with -t TABLE"},
      {{"dte", "-t", "en.tbl", "--free", "80", "same.txt"}, 1, "every string is as its original"},
      {{"dte", "-t", "en.tbl", "--free", "80", "missing.txt"}, 2, "missing.txt: File not found"},
  };
  for (const Case& c : cases) {
    const testing::Outcome run = testing::RunTavro(c.args);
    EXPECT_EQ(run.code, c.code) << c.told << ": " << run.err;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tavro::app
