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

// dte counts the strings insert writes: an edit of both the text and its
// comment (as sed makes it) counts, against the file the script names or
// the one --file names; a file that cannot be read is an error.
TEST_F(DteCommandTest, CountsWhatInsertWrites) {
  DumpStrings(3);
  std::string script = ReadFile("s.txt");
  const std::string xs(kPlace - 1, 'x');
  script.replace(script.find(xs), xs.size(), "the other the other");  // the "#" line
  script.replace(script.find(xs), xs.size(), "the other the other");  // the "> " line
  WriteFile("s.txt", script);
  const testing::Outcome named =
      testing::RunTavro({"dte", "-t", "en.tbl", "--free", "80-81", "s.txt"});
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(NumberAfter(named.out, ""), 1) << named.out;
  EXPECT_EQ(NumberAfter(named.out, "through en.tbl: "), 20) << named.out;

  WriteFile("other.bin", std::string(3 * kPlace, '\0'));
  const testing::Outcome other =
      testing::RunTavro({"dte", "-t", "en.tbl", "--free", "80-81", "--file", "other.bin", "s.txt"});
  EXPECT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(NumberAfter(other.out, ""), 3) << other.out;

  const testing::Outcome missing = testing::RunTavro(
      {"dte", "-t", "en.tbl", "--free", "80-81", "--file", "missing.bin", "s.txt"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("missing.bin"), std::string::npos) << missing.err;
  std::remove("game.bin");
  const testing::Outcome gone =
      testing::RunTavro({"dte", "-t", "en.tbl", "--free", "80-81", "s.txt"});
  EXPECT_EQ(gone.code, 2);
  EXPECT_NE(gone.err.find("game.bin"), std::string::npos) << gone.err;
}

// --write-dictionary writes the entries' bytes, and --list tells where each
// is; the running total ends at the total saved.
TEST_F(DteCommandTest, WritesTheDictionary) {
  DumpStrings(3);
  Translate({"the other the other the other", "the brother"});
  const testing::Outcome run =
      testing::RunTavro({"dte", "-t", "en.tbl", "--free", "E0-E3", "--max", "6", "--list",
                         "--write-dictionary", "dict.bin", "-o", "new.tbl", "s.txt"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string dictionary = ReadFile("dict.bin");
  std::istringstream listed(run.out);
  int64_t last = 0;
  int entries = 0;
  for (std::string line; std::getline(listed, line);) {
    if (line.size() < 3 || line[2] != '=') {
      continue;
    }
    const std::string text = line.substr(3, line.find('\t') - 3);
    const auto at =
        static_cast<size_t>(std::stoll(line.substr(line.find("at 0x") + 5), nullptr, 16));
    EXPECT_EQ(dictionary.substr(at, text.size() + 1), text + '\0') << line;
    last = NumberAfter(line, "so far ");
    ++entries;
  }
  EXPECT_EQ(entries, 4) << run.out;
  EXPECT_EQ(last, NumberAfter(run.out, "bytes, ")) << run.out;

  // Nothing is written over another output or over an input, the file the
  // script names included.
  const std::string game = ReadFile("game.bin");
  const std::vector<std::string> refused[] = {
      {"--write-dictionary", "x.bin", "-o", "x.bin"},
      {"--write-dictionary", "-", "-o", "-"},
      {"--write-dictionary", "game.bin"},
      {"--write-dictionary", "s.txt"},
  };
  for (const std::vector<std::string>& args : refused) {
    std::vector<std::string> command = {"dte", "-t", "en.tbl", "--free", "E0"};
    command.insert(command.end(), args.begin(), args.end());
    command.emplace_back("s.txt");
    const testing::Outcome refusal = testing::RunTavro(command);
    EXPECT_EQ(refusal.code, 2) << args[1];
    EXPECT_NE(refusal.err.find("the same file"), std::string::npos) << refusal.err;
  }
  EXPECT_EQ(ReadFile("game.bin"), game);
}

}  // namespace
}  // namespace tavro::app
