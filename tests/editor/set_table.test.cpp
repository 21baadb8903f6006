#include "editor/set_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/app_fixture.h"

namespace tavro::editor {
namespace {

using table::TranslationTable;

// A table file in the plain form: line k+1 holds the entry for byte k.
std::string TableFile(const std::map<int, std::string>& entries, int lines = 256) {
  std::string out;
  for (int b = 0; b < lines; ++b) {
    auto it = entries.find(b);
    out += (it == entries.end() ? "" : it->second) + "\r\n";
  }
  return out;
}

class SetTableTest : public testing::AppTest {
 protected:
  // Starts on three pages of "ab", showing page 2 with the cursor at 5.
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("Temp.dat", std::string(192 * 3, 'a').replace(192 * 2, 192, Repeat("ab", 96)));
    Start();
    state.cursor_index = 5;
    form.scroll_bar("VScroll1").SetValue(2);  // the cursor marked on byte 5
  }
  static std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += s;
    }
    return out;
  }
  // Chooses Translation > Set Translation table and answers the input box.
  void SetTable(const std::string& answer) {
    Choose('t', 's');
    backend.Answer(answer);
    Run();
  }
  // What must not change when the command changes nothing.
  struct Snapshot {
    TranslationTable table;
    std::string caption;
    std::string hex;
    std::string text;
    int64_t page_number;
    int64_t cursor_index;
    int64_t scroll_value;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    return {state.table,
            Caption("ASCIITable"),
            PaneRow("Picture2", 0),
            PaneRow("Picture3", 0),
            state.page_number,
            state.cursor_index,
            form.scroll_bar("VScroll1").value()};
  }
};

TEST_F(SetTableTest, NamedTableRedrawsThePageWhereItStands) {
  std::filesystem::create_directory("sub dir");
  WriteFile("sub dir/New", TableFile({{'a', "ka"}, {'b', "ki"}}));
  EXPECT_EQ(PaneRow("Picture3", 0),
            "ababa\xDB"
            "ababababab" +
                std::string(16, ' '));
  backend.Record();
  SetTable("sub dir/New");
  EXPECT_TRUE(backend.Showed("Open ASCII file..."));
  EXPECT_TRUE(backend.Showed("Tavro 2.0 BETA 2"));
  EXPECT_EQ(state.table.Entry('a'), "ka");
  EXPECT_EQ(state.table.Entry('c'), "") << "the built-in table is gone";
  EXPECT_EQ(Caption("ASCIITable"), "sub dir/New") << "the name as typed, no extension added";
  EXPECT_EQ(PaneRow("Picture3", 0), Repeat("kaki", 8));
  EXPECT_EQ(PaneRow("Picture3", 11), Repeat("kaki", 8));
  EXPECT_EQ(PaneRow("Picture1", 0), "0000180 ") << "still page 2";
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(form.scroll_bar("VScroll1").value(), 2);
  EXPECT_EQ(state.cursor_index, 5);

  // A path too long for the label shows its end, the file's own name, as
  // the Filename label does.
  std::filesystem::create_directories("a/long/path");
  WriteFile("a/long/path/kana.tbl", TableFile({{'a', "ka"}}));
  SetTable("a/long/path/kana.tbl");
  form.Compose();
  EXPECT_EQ(form.label("ASCIITable").ShownText(), "\xAEth/kana.tbl");
}

TEST_F(SetTableTest, CancelOrNothingTypedChangesNothing) {
  WriteFile("first.tbl", TableFile({{'a', "ka"}}));
  SetTable("first.tbl");
  const Snapshot before = Take();
  // A box the command showed would wait for input that is not queued.
  Choose('t', 's');
  backend.Escape();
  EXPECT_NO_THROW(Run());
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_TRUE(Take() == before) << "after Cancel";
  SetTable("");
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_TRUE(Take() == before) << "after an empty answer";
  EXPECT_TRUE(form.running());
}

TEST_F(SetTableTest, FailedLoadSaysWhyAndKeepsTheOldTable) {
  WriteFile("first.tbl", TableFile({{'a', "ka"}}));
  SetTable("first.tbl");
  std::filesystem::create_directory("adir");
  MakeSocket("asock");
  // Each broken file gives 'a' another text first, so a table replaced
  // part-way would show.
  WriteFile("short.tbl", TableFile({{'a', "zz"}}, 255));
  WriteFile(
      "long.tbl",
      TableFile({{'a', "zz"}, {200, std::string(TranslationTable::kMaxEntryLength + 1, 'x')}}));
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"missing.tbl", "File not found"},
      {"adir", "adir is a directory, not a regular file"},
      {"asock", "asock is a socket, not a regular file"},
      {"short.tbl", "Input past end of file"},
      {"long.tbl", "Illegal function call"},
  };
  for (const auto& c : cases) {
    const Snapshot before = Take();
    // With the box left waiting, its lines are on the screen: the error,
    // then the name as typed right under it.
    Choose('t', 's');
    backend.Answer(c.name);
    EXPECT_THROW(Run(), host::InputExhausted) << c.name;
    const host::Screen& shown = backend.screen();
    bool found = false;
    for (int64_t y = 0; y + 1 < shown.height() && !found; ++y) {
      const size_t x = shown.Row(y).find(c.message);
      if (x != std::string::npos) {
        found = true;
        // A long message wraps: the name stands on the first row after it.
        int64_t below = y + 1;
        while (below + 1 < shown.height() &&
               shown.Row(below).substr(x, std::string(c.name).size() + 1) !=
                   std::string(c.name) + " " &&
               shown.Row(below).substr(x, 1) != " ") {
          ++below;
        }
        EXPECT_EQ(shown.Row(below).substr(x, std::string(c.name).size() + 1),
                  std::string(c.name) + " ")
            << c.name << "\n"
            << shown.ToString();
      }
    }
    EXPECT_TRUE(found) << c.name << "\n" << shown.ToString();
    // Confirmed, the box leaves everything as it was.
    Choose('t', 's');
    backend.Answer(c.name);
    backend.Enter();
    Run();
    EXPECT_EQ(backend.queued(), 0u) << c.name;
    EXPECT_TRUE(Take() == before) << c.name;
    EXPECT_EQ(state.table.Entry('a'), "ka") << c.name;
    EXPECT_EQ(Caption("ASCIITable"), "first.tbl") << c.name;
    EXPECT_TRUE(form.running()) << c.name;
  }
}

}  // namespace
}  // namespace tavro::editor
