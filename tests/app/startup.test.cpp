#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/app_fixture.h"
#include "support/source_file.h"
#include "table/translation_table.h"

namespace tavro::app {
namespace {

using table::TranslationTable;

class StartUpTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("Temp.dat", "Hi\x01");
  }
};

TEST_F(StartUpTest, NoTableFileMeansTheBuiltInOneQuietly) {
  // A box would wait for input that is not queued.
  EXPECT_NO_THROW(Start());
  EXPECT_TRUE(state.table == TranslationTable::BuiltIn());
  EXPECT_EQ(Caption("ASCIITable"), "");
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 4), "Hi..");
  EXPECT_TRUE(form.window_visible());
}

TEST_F(StartUpTest, BrokenTableFileIsToldBeforeTheWindowAndTheBuiltInOneServes) {
  std::string broken;
  for (int i = 0; i < 10; ++i) {
    broken += "zz\r\n";
  }
  WriteFile("ASCII.TBL", broken);
  // While the box waits for its key, the window is not on the screen.
  {
    host::HeadlessBackend b;
    host::Form f(b);
    State s(f);
    BuildWindow(f, s);
    EXPECT_THROW(f.Start(), host::InputExhausted);
    const std::string shown = b.screen().ToString();
    EXPECT_NE(shown.find("Input past end of file"), std::string::npos);
    EXPECT_NE(shown.find("ASCII.TBL"), std::string::npos);
    EXPECT_EQ(shown.find(" Tavro 2 "), std::string::npos) << "the window is not shown yet";
  }
  backend.Record();
  backend.Enter();
  Start();
  EXPECT_TRUE(backend.Showed("Input past end of file"));
  EXPECT_TRUE(state.table == TranslationTable::BuiltIn()) << "no entry of the broken file kept";
  EXPECT_EQ(Caption("ASCIITable"), "");
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 4), "Hi..");
  EXPECT_TRUE(form.window_visible());
  EXPECT_NE(screen().ToString().find(" Tavro 2 "), std::string::npos) << "the title, once shown";
}

// As main hands over a table read from -t: the label names it, as after Set
// Translation table; ASCII.TBL is not read.
TEST_F(StartUpTest, TableFromTheCommandLineIsNamedInTheLabel) {
  WriteFile("ASCII.TBL", "broken");  // a box would wait for input not queued
  state.table = TranslationTable::BuiltIn();
  state.table.SetEntry('H', "ha");
  state.startup_table.reset();
  state.table_name = "story.tbl";
  Start();
  EXPECT_EQ(Caption("ASCIITable"), "story.tbl");
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 3), "hai");
}

TEST_F(StartUpTest, ShippedKanaTableShowsTheDemoInRomaji) {
  WriteFile("ASCII.TBL", testing::SourceFile("tables/kana.tbl"));
  WriteFile("Temp.dat", testing::SourceFile("tables/demo.dat"));
  EXPECT_NO_THROW(Start());
  EXPECT_EQ(state.table.Entry(0x88), "ka");
  EXPECT_EQ(Caption("ASCIITable"), "");
  // b2 88 91 20 b2 88 91 2c 0a 80 c2 20 99 81 90 a0
  EXPECT_EQ(PaneRow("Picture3", 0), "mukashi mukashi,.aru chiisana   ");
}

}  // namespace
}  // namespace tavro::app
