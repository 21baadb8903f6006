#include "app/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "app/window.h"
#include "support/app_fixture.h"

namespace tavro::app {
namespace {

std::string SourceFile(const char* name) {
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The README's table of keys: the lines of its "Keys and mouse" section.
std::string ReadmeKeyTable() {
  const std::string readme = SourceFile("README.md");
  const size_t from = readme.find("## Keys and mouse");
  const size_t to = readme.find("\n## ", from + 1);
  return from == std::string::npos ? std::string() : readme.substr(from, to - from);
}

// A key in the manual page: the argument of a .B or .BR line.
bool ManualNamesKey(const std::string& manual, const std::string& key) {
  return manual.find("\n.B " + key + "\n") != std::string::npos ||
         manual.find("\n.BR " + key + " ") != std::string::npos ||
         manual.find("\" " + key + "\n") != std::string::npos ||
         manual.find("\" " + key + " ") != std::string::npos;
}

TEST(Commands, EveryKeyIsInTheReadmeTableTheManualAndTheHelp) {
  const std::string table = ReadmeKeyTable();
  const std::string manual = SourceFile("doc/tavro.1");
  ASSERT_FALSE(table.empty()) << "README.md has no \"Keys and mouse\" section";
  ASSERT_FALSE(manual.empty());
  std::string help;
  for (const std::string& line : HelpLines()) {
    help += line + '\n';
  }
  std::set<std::string> keys;
  for (const Command& c : Commands()) {
    if (c.key.kind == Shortcut::Kind::kNone) {
      continue;
    }
    const std::string key = c.key.Name();
    EXPECT_TRUE(keys.insert(key).second) << key << " runs two commands";
    EXPECT_NE(table.find("| " + key), std::string::npos) << key << " is not in README.md's table";
    EXPECT_TRUE(ManualNamesKey(manual, key)) << key << " is not in doc/tavro.1";
    EXPECT_NE(help.find(key + " "), std::string::npos) << key << " is not in the F1 list";
  }
  EXPECT_FALSE(keys.empty());
}

TEST(Commands, EveryCommandWithHelpIsInTheF1List) {
  const std::vector<std::string> lines = HelpLines();
  for (const Command& c : Commands()) {
    if (c.help.empty()) {
      continue;
    }
    // Every help text begins in column 20, after its name or on a line of
    // its own below a name too long for the column.
    const bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.size() > 20 && line[19] == ' ' && line.substr(20) == c.help;
    });
    EXPECT_TRUE(listed) << c.help;
  }
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 76u) << line << ": wider than a box can be";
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

TEST_F(CommandWindowTest, MenusAreMadeFromTheCommands) {
  WriteFile("Temp.dat", "x");
  Start();
  std::vector<std::string> items;
  for (const host::MenuEntry& entry : form.menu_entries()) {
    if (!entry.parent.empty()) {
      items.push_back(entry.name);
    }
  }
  std::vector<std::string> named;
  for (const Command& c : Commands()) {
    if (!c.menu.empty()) {
      named.push_back(std::string(c.name));
    }
  }
  EXPECT_EQ(items, named);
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
