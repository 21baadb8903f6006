#include "app/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/window.h"
#include "support/app_fixture.h"
#include "support/source_file.h"

namespace tavro::app {
namespace {

using testing::SourceFile;

// The README's table of keys: the lines of its "Keys and mouse" section.
std::string ReadmeKeyTable() {
  const std::string readme = SourceFile("README.md");
  const size_t from = readme.find("## Keys and mouse");
  const size_t to = readme.find("\n## ", from + 1);
  return from == std::string::npos ? std::string() : readme.substr(from, to - from);
}

// The names a list of keys gives: "Alt+U, or Edit, Undo" names "Alt+U",
// "or Edit" and "Undo"; "Arrow keys: Left, Right" names "Arrow keys",
// "Left" and "Right".
std::set<std::string> KeyNames(std::string_view keys) {
  std::set<std::string> names;
  size_t from = 0;
  while (from <= keys.size()) {
    const size_t end = std::min(keys.find_first_of(",:", from), keys.size());
    std::string_view name = keys.substr(from, end - from);
    while (name.starts_with(' ')) {
      name.remove_prefix(1);
    }
    while (name.ends_with(' ')) {
      name.remove_suffix(1);
    }
    names.insert(std::string(name));
    from = end + 1;
  }
  return names;
}

// The keys the README's table names: the first cell of each row.
std::set<std::string> ReadmeKeys() {
  std::set<std::string> keys;
  std::istringstream table(ReadmeKeyTable());
  for (std::string line; std::getline(table, line);) {
    if (line.starts_with("| ")) {
      keys.merge(KeyNames(std::string_view(line).substr(2, line.find(" |") - 2)));
    }
  }
  return keys;
}

// The keys the manual page's KEYS AND MOUSE section names: the tags of its
// paragraphs, ".B Alt+U" or ".BR Home \", \" End".
std::set<std::string> ManualKeys() {
  const std::string manual = SourceFile("doc/tavro.1");
  const size_t from = manual.find(".SH KEYS AND MOUSE");
  std::istringstream section(manual.substr(from, manual.find("\n.SH ", from + 1) - from));
  std::set<std::string> keys;
  bool tag = false;
  for (std::string line; std::getline(section, line); tag = line == ".TP") {
    if (tag && line.starts_with(".B")) {
      std::string names = line.substr(line.find(' ') + 1);
      std::erase(names, '"');
      keys.merge(KeyNames(names));
    }
  }
  return keys;
}

// The one check of the command table against what documents it: each key
// runs one row wherever it works, each is named by the README's table and
// the manual page, each row a key runs has its line in F1 (which is made
// from the rows), and the F1 box is wide enough for every line.
TEST(Commands, EveryKeyRunsOneRowAndIsDocumented) {
  const std::set<std::string> readme = ReadmeKeys();
  const std::set<std::string> manual = ManualKeys();
  ASSERT_TRUE(readme.contains("F1")) << "README.md has no \"Keys and mouse\" table";
  ASSERT_TRUE(manual.contains("F1")) << "doc/tavro.1 has no KEYS AND MOUSE section";
  const std::span<const Command> rows = Commands();
  size_t named = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Command& c = rows[i];
    if (c.key.kind == Key::Kind::kNone) {
      continue;
    }
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const bool overlap =
          c.where == kWindow ? rows[j].where == kWindow : (c.where & rows[j].where) != 0;
      EXPECT_FALSE(rows[j].key == c.key && overlap)
          << "rows " << i << " and " << j << " take the same key in one place";
    }
    EXPECT_FALSE(c.help.text.empty()) << "row " << i << " has no line in F1";
    const std::string key = c.key.Name();
    if (!key.empty()) {
      ++named;
      EXPECT_TRUE(readme.contains(key)) << key << " is not in README.md's table";
      EXPECT_TRUE(manual.contains(key)) << key << " is not in doc/tavro.1";
    }
  }
  EXPECT_GT(named, 10u);
  for (const std::string& line : HelpLines()) {
    EXPECT_LE(line.size(), 76u) << line << ": wider than a box can be";
  }
}

TEST(Commands, TheF1ListNamesEachGroupOfKeysOnce) {
  const std::vector<std::string> lines = HelpLines();
  const auto count = [&](std::string_view start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(start); });
  };
  EXPECT_EQ(count("Arrows "), 1);
  EXPECT_EQ(count("Left button "), 1);
  EXPECT_EQ(count("Typing (text pane) "), 1);
  EXPECT_EQ(count("Alt+G "), 1);
  EXPECT_EQ(count("Edit, Find "), 1);
  // A line that goes on is indented under the text of the one above.
  const auto typing = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Typing (hex pane) ");
  });
  ASSERT_NE(typing, lines.end());
  EXPECT_EQ(*(typing + 1),
            std::string(20, ' ') + "digits checked, hex digits: the high, then the low");
}

// Every text of the F1 list starts in column 20: after its keys, or on the
// line below keys too long for the column.
TEST(Commands, EveryF1TextStartsInOneColumn) {
  const std::vector<std::string> lines = HelpLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool text_in_column = line.size() > 20 && line[19] == ' ' && line[20] != ' ';
    const bool keys_alone =
        line.size() >= 20 && i + 1 < lines.size() && lines[i + 1].starts_with(std::string(20, ' '));
    EXPECT_TRUE(text_in_column || keys_alone) << "'" << line << "'";
  }
}

class CommandWindowTest : public testing::AppTest {};

// The control menu offers what works: Close, which ends the program.
TEST_F(CommandWindowTest, TheControlMenuOffersOnlyClose) {
  WriteFile("Temp.dat", "x");
  Start();
  backend.Record();
  backend.Push(host::Event::Alt(' '));
  backend.Escape();
  Run();
  ASSERT_TRUE(backend.Showed("Close"));
  for (const char* item : {"Restore", "Move", "Size", "Minimize", "Maximize"}) {
    EXPECT_FALSE(backend.Showed(item)) << item;
  }
}

TEST_F(CommandWindowTest, ABindingThatNamesNoControlFailsWhenTheWindowIsBuilt) {
  WriteFile("Temp.dat", "x");
  Start();
  EXPECT_THROW(form.Bind("EditFnd", host::EventKind::kClick, [](host::EventArgs&) {}),
               std::logic_error);
  EXPECT_NO_THROW(form.Bind("EditFind", host::EventKind::kClick, [](host::EventArgs&) {}));
}

}  // namespace
}  // namespace tavro::app
