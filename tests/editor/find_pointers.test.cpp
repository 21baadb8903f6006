#include "editor/find_pointers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/navigation.h"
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

// A file of 0xEE with ten strings from 0x400 on, each ended by 00, and a
// table naming them at 0x100 laid out as `layout` says ("" each pointer
// after the last, "stride" records of 4 bytes, "split" the low bytes, then
// the high ones), its pointers 2-byte little-endian file offsets; and a
// stray pointer to the fourth string at 0x600, in no table and nearer it.
std::string TableImage(const std::string& layout) {
  std::string data(0x1000, '\xEE');
  std::vector<int> starts;
  int at = 0x400;
  for (int k = 0; k < 10; ++k) {
    starts.push_back(at);
    const std::string text = std::string(3 + k % 4, static_cast<char>('a' + k)) + '\0';
    data.replace(static_cast<size_t>(at), text.size(), text);
    at += static_cast<int>(text.size());
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const auto low = static_cast<char>(starts[k] & 0xFF);
    const auto high = static_cast<char>(starts[k] >> 8);
    if (layout == "split") {
      data[0x100 + k] = low;
      data[0x100 + starts.size() + k] = high;
    } else {
      const size_t step = layout == "stride" ? 4 : 2;
      data[0x100 + step * k] = low;
      data[0x100 + step * k + 1] = high;
      if (step == 4) {
        // The record's other fields, which no base makes a 4-byte pointer of.
        data[0x100 + step * k + 2] = static_cast<char>(k + 1);
        data[0x100 + step * k + 3] = static_cast<char>(0x30 + k);
      }
    }
  }
  data.replace(0x600, 2,
               std::string{static_cast<char>(starts[3] & 0xFF), static_cast<char>(starts[3] >> 8)});
  return data;
}

// A place in a table the finder finds is read as that table reads it, its
// layout and token named, and listed first; a place in no table follows,
// read every way it can be. The table's own bytes are read no other way.
struct FoundTableCase {
  const char* layout;
  const char* place;
  const char* reading;
  const char* offset;  // the place's, where Enter goes
};

class FoundTableTest : public FindPointersMapTest,
                       public ::testing::WithParamInterface<FoundTableCase> {};

TEST_P(FoundTableTest, GivesAPlaceInAFoundTableAsItsReadingFirst) {
  const FoundTableCase& c = GetParam();
  WriteFile("ASCII.TBL", "20= \n61=a\n62=b\n63=c\n64=d\n65=e\n66=f\n67=g\n68=h\n69=i\n6A=j\n/00\n");
  ListFor(TableImage(c.layout), "0x40F");
  EXPECT_TRUE(backend.Showed(std::string(c.place) + "  " + c.reading));
  EXPECT_FALSE(backend.Showed(std::string(c.place) + "  2-byte le gb")) << "read another way";
  EXPECT_TRUE(backend.Showed("0x00000600  2-byte le file offset")) << "in no table";
  EXPECT_TRUE(backend.Showed("0x00000600  2-byte le gb")) << "in no table, read every way";
  EXPECT_EQ(Caption("Offset"), c.offset) << "the table's place is the first line";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts,
    FoundTableTest,
    ::testing::Values(
        FoundTableCase{"", "0x00000106", "file offset  pointer 3 of 0x100,10,2,le,0x0", " 262"},
        FoundTableCase{"stride", "0x0000010C",
                       "file offset  pointer 3 of 0x100,10,2,le,0x0,stride=4", " 268"},
        FoundTableCase{"split", "0x00000103", "file offset  pointer 3 of 0x100,10,2,le,0x0,split",
                       " 259"}),
    [](const auto& test) {
      return *test.param.layout ? std::string(test.param.layout) : "packed";
    });

// The tables found are kept for the next call, but not across an edit or
// its undo: typing over pointers 4 to 9 leaves a table of four, and undo
// the ten again.
TEST_F(FindPointersMapTest, AnEditOrUndoBetweenTwoCallsGivesTheNewTables) {
  WriteFile("ASCII.TBL", "20= \n61=a\n62=b\n63=c\n64=d\n65=e\n66=f\n67=g\n68=h\n69=i\n6A=j\n/00\n");
  const auto list_again = [&] {
    answers.AnswerInput("0x40F");
    Send(host::Event::Alt('g'));
    backend.Record();
    Choose('t', 'p');
    backend.Enter();
    Run();
  };
  ListFor(TableImage(""), "0x40F");
  const std::string whole = "0x00000106  file offset  pointer 3 of 0x100,10,2,le,0x0";
  ASSERT_TRUE(backend.Showed(whole));
  list_again();
  EXPECT_TRUE(backend.Showed(whole)) << "kept, the same";
  PlaceCursor(state, 0x108);
  Focus("Picture3");
  for (int k = 0; k < 12; ++k) {
    Send(host::Event::Key('a'));
  }
  list_again();
  EXPECT_TRUE(backend.Showed("0x00000106  file offset  pointer 3 of 0x100,4,2,le,0x0"));
  EXPECT_FALSE(backend.Showed(whole));
  while (ReadFile("Temp.dat") != TableImage("") && state.history.CanUndo()) {
    Send(host::Event::Alt('u'));
  }
  list_again();
  EXPECT_TRUE(backend.Showed(whole)) << "after undo";
}

// Esc stops the search before it lists anything.
TEST_F(FindPointersTest, EscStops) {
  WriteFile("ASCII.TBL", "61=a\n/00\n");
  WriteFile("Temp.dat", TableImage(""));
  Start();
  backend.Record();
  Choose('t', 'p');
  backend.Escape();
  Run();
  EXPECT_FALSE(backend.Showed("Pointers to"));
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
