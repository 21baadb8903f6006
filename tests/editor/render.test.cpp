#include "editor/render.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/navigation.h"
#include "support/app_fixture.h"
#include "table/translation_table.h"

namespace tavro::editor {
namespace {

class RenderTest : public testing::AppTest {};

// The labels show a name's or a table text's format controls as escapes,
// as standard error does: a right-to-left override, an isolate, a line
// separator and a tag never reach the terminal as they are.
TEST_F(RenderTest, LabelsEscapeFormatControls) {
  const std::string table = "t\xE2\x81\xA6.tbl";                 // U+2066
  const std::string file = "a\xE2\x80\xAEgpj.bin";               // U+202E
  WriteFile(table, "41=A\xE2\x80\xA8\n42=B\xF3\xA0\x80\x81\n");  // U+2028, U+E0001
  WriteFile(file, "BA");
  WriteFile("Temp.dat", "AB");
  Start();
  Choose('t', 's');
  backend.TypeUtf8(table);
  backend.Enter();
  Run();
  Choose('f', 'o');
  backend.TypeUtf8(file);
  backend.Enter();
  Run();
  ASSERT_EQ(state.file, file);
  Click(kTextPane, 0, 0);
  form.Compose();
  EXPECT_EQ(form.label("Filename").caption_utf8(), "a\\u202egpj.bin");
  EXPECT_EQ(form.label("ASCIITable").caption_utf8(), "t\\u2066.tbl");
  EXPECT_EQ(form.label("Status").caption_utf8(), "42 = B\\U000e0001");
  Click(kTextPane, 2, 0);
  EXPECT_EQ(form.label("Status").caption_utf8(), "41 = A\\u2028");
  EXPECT_EQ(state.filename_caption, file) << "the name itself is kept";
}

}  // namespace
}  // namespace tavro::editor

namespace tavro::editor {
namespace {

// A 256-field row wider than the pane shows its start and a » at first,
// then scrolls to the byte a key puts the cursor on, marked, with a « where
// it goes on to the left; a row that fits is drawn as before.
TEST_F(RenderTest, ALongPairRowScrollsToTheCursor) {
  table::TranslationTable wide = table::TranslationTable::BuiltIn();
  wide.SetEntry(0x41, "xyz");
  WriteFile("Temp.dat", std::string(16, 'A') + std::string(16, 'b'));
  Start();
  state.table = wide;
  state.pages.Forget();
  state.rendered.reset();
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0),
            std::string("xyzxyzxyzxyzxyzxyzxyzxyzxyzxyzx") + "\u00BB");
  EXPECT_EQ(PaneRow("Picture3", 1), std::string(16, 'b') + std::string(16, ' '));
  PlaceCursor(state, 14);
  form.Compose();
  const std::string row = testing::ImageRowUtf8(form.picture("Picture3"), 0);
  EXPECT_TRUE(row.starts_with("\u00AB")) << row;
  EXPECT_TRUE(row.ends_with("\u00BB")) << row;
  EXPECT_NE(row.find("\u2588"), std::string::npos) << "the cursor's mark is in view: " << row;
  PlaceCursor(state, 15);
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0),
            "\u00AB" + std::string("zxyzxyzxyzxyzxyzxyzxyzxyzxyz") + "\u2588yz")
      << "at the row's end, no »";
  // A press counts the cells as the row is drawn: cell 4 after the « shows
  // row cell 20, in byte 6's text.
  Press(kTextPane, 4, 0);
  EXPECT_EQ(state.cursor_index, 6);
  EXPECT_EQ(Caption("Offset"), " 6");
}

}  // namespace
}  // namespace tavro::editor
