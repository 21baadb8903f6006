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

// Lists the pointers to `target` in `data` and returns whether every one
// of `lines` was shown, with the footer that says what the keys do.
class FindPointersMapTest : public testing::AppTest {
 protected:
  void ListFor(const std::string& data, const char* target) {
    WriteFile("Temp.dat", data);
    Start();
    answers.AnswerInput(target);
    Send(host::Event::Alt('g'));
    backend.Record();
    Choose('t', 'p');
    backend.Enter();  // an Esc queued now would stop the search
    Run();
    EXPECT_TRUE(backend.Showed("Enter: go to the pointer  Esc: close"));
  }
};

// Each way of reading the value is named by its map, once: 30 00 at 0x08
// reads 0x30 as a file offset, a HiROM address and a Game Boy one; 30 80 at
// 0x40 as a LoROM address.
TEST_F(FindPointersMapTest, NamesEachPlacesMap) {
  std::string data(0x100, '\xEE');
  data.replace(0x08, 2, std::string("\x30\x00", 2));
  data.replace(0x40, 2, "\x30\x80");
  ListFor(data, "0x30");
  for (const char* line : {"0x00000008  2-byte le file offset", "0x00000008  2-byte le hirom",
                           "0x00000008  2-byte le gb", "0x00000040  2-byte le lorom"}) {
    EXPECT_TRUE(backend.Showed(line)) << line;
  }
  EXPECT_FALSE(backend.Showed("header=")) << "the map, not the header field";
}

// A SNES file of 0x8200 bytes has a copier's header, which its maps skip.
TEST_F(FindPointersMapTest, NamesTheHeaderAMapSkips) {
  std::string data(0x8200, '\xEE');
  data.replace(0x40, 2, "\x30\x80");
  ListFor(data, "0x230");
  EXPECT_TRUE(backend.Showed("0x00000040  2-byte le lorom header 0x200"));
}

TEST_F(FindPointersTest, SaysWhenNoFileIsOpen) {
  WriteFile("Temp.dat", "bytes");
  Start();
  answers.AnswerMessages();
  Choose('f', 'c');
  Choose('t', 'p');
  Run();
  ASSERT_EQ(answers.messages().size(), 1U);
  EXPECT_NE(answers.messages()[0].find("No file is open"), std::string::npos);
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
