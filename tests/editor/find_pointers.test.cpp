#include "editor/find_pointers.h"

#include <gtest/gtest.h>

#include <string>

#include "support/app_fixture.h"

namespace tavro::editor {
namespace {

class FindPointersTest : public testing::AppTest {};

// The byte at 0x30 is pointed at by a 2-byte file offset at 0x08 and a
// 4-byte big-endian one at 0x1C (whose last bytes are also a 3-byte and a
// 2-byte one); the list shows them, the nearest first, and Enter goes to
// the one chosen.
TEST_F(FindPointersTest, ListsThePlacesAndGoesToOne) {
  std::string data(0x100, '\xEE');
  data[0x08] = 0x30;
  data[0x09] = 0x00;
  data.replace(0x1C, 4, std::string("\0\0\0\x30", 4));
  WriteFile("Temp.dat", data);
  Start();
  Press(kTextPane, 0, 3);  // 0x30
  ASSERT_EQ(Caption("Offset"), " 48");
  backend.Record();
  Choose('t', 'p');
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("Pointers to 0x30"));
  EXPECT_TRUE(backend.Showed("0x0000001E  2-byte be file offset"));
  EXPECT_TRUE(backend.Showed("0x0000001C  4-byte be file offset"));
  EXPECT_TRUE(backend.Showed("0x00000008  2-byte le file offset"));
  EXPECT_EQ(Caption("Offset"), " 30") << "the nearest, 0x1E";
}

TEST_F(FindPointersTest, SaysWhenThereIsNone) {
  WriteFile("Temp.dat", std::string(0x100, '\xEE'));
  Start();
  backend.Record();
  Choose('t', 'p');
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("No pointer to 0x0"));
}

}  // namespace
}  // namespace tavro::editor
