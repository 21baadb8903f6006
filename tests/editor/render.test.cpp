#include "editor/render.h"

#include <gtest/gtest.h>

#include <string>

#include "support/app_fixture.h"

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
