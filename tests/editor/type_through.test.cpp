#include "editor/type_through.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/window.h"
#include "editor/cursor.h"
#include "editor/navigation.h"
#include "script/encoder.h"
#include "support/app_fixture.h"
#include "support/source_file.h"
#include "table/line_table.h"

namespace tavro::editor {
namespace {

using host::Event;
using table::EntryKind;
using table::LineEntry;
using table::LineTable;
using table::TranslationTable;

// What a series of keys writes: each key a UTF-8 character, "\r" for Enter.
struct Outcome {
  std::vector<uint8_t> bytes;
  std::string pending;
  int refused = 0;
};

// The texts settled are spelt as the editor spells them, by the script
// encoder, at the offset the bytes so far reach.
Outcome TypeKeys(const TranslationTable& table, const std::vector<std::string>& keys) {
  const std::vector<std::string> texts = TypingTexts(table);
  script::Encoder encoder(table);
  Outcome out;
  for (const std::string& key : keys) {
    const TypingStep step =
        key == "\r" ? TypeEnter(texts, out.pending) : TypeCharacter(texts, out.pending, key);
    if (!step.text.empty()) {
      script::ScriptText units;
      script::ParseTextLine(step.text, units);
      std::vector<uint8_t> bytes;
      script::EncodeFailure failure;
      EXPECT_TRUE(encoder.Encode(units, std::ssize(out.bytes), {}, bytes, failure)) << step.text;
      out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    }
    out.pending = step.pending;
    out.refused += step.refused ? 1 : 0;
  }
  return out;
}

// "k y o" -> {"k", "y", "o"}; "SP" stands for a blank, "CR" for Enter.
std::vector<std::string> Keys(const std::string& spaced) {
  std::vector<std::string> keys;
  std::istringstream in(spaced);
  for (std::string key; in >> key;) {
    keys.push_back(key == "SP" ? " " : key == "CR" ? "\r" : key);
  }
  return keys;
}

// Romanised kana without the ASCII letters, so that a letter alone is no entry.
TranslationTable Romanised() {
  TranslationTable table;
  const std::pair<uint8_t, const char*> entries[] = {
      {0x80, "ka"},          {0x81, "ki"},         {0x82, "n"},  {0x83, "na"}, {0x84, "<small yo>"},
      {0x85, "<small tsu>"}, {0x86, "a"},          {0x87, "ka"},  // the same text as 0x80
      {0x88, "shi"},         {0x89, "<small ya>"},
  };
  for (const auto& [b, text] : entries) {
    table.SetEntry(b, text);
  }
  return table;
}

TEST(TypingRules, KeySequencesWriteTheTablesBytes) {
  const TranslationTable table = Romanised();
  struct Case {
    const char* keys;
    std::vector<uint8_t> bytes;
    const char* pending;
    int refused;
  };
  const Case cases[] = {
      {"k a", {0x80}, "", 0},  // the lower of two keys for "ka"
      {"k i", {0x81}, "", 0},
      {"k y o", {0x81, 0x84}, "", 0},  // a joined pair
      {"s h y a", {0x88, 0x89}, "", 0},
      {"k k a", {0x85, 0x80}, "", 0},  // a small tsu doubles the consonant
      {"n", {}, "n", 0},               // "na" may follow
      {"n a", {0x83}, "", 0},
      {"n k a", {0x82, 0x80}, "", 0},  // no entry begins with "nk": n written, k goes on
      {"n CR", {0x82}, "", 0},
      {"x", {}, "", 1},
      {"k x", {}, "k", 1},  // refused: the pending text stays
      {"k CR", {}, "k", 1},
      {"< $ 1 F >", {0x1F}, "", 0},
      {"< $ 1 f >", {0x1F}, "", 0},
      {"< $ 1", {}, "<$1", 0},
      {"< s m a l l SP t s u >", {0x85}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Outcome out = TypeKeys(table, Keys(c.keys));
    EXPECT_EQ(out.bytes, c.bytes);
    EXPECT_EQ(out.pending, c.pending);
    EXPECT_EQ(out.refused, c.refused);
  }
}

TEST(TypingRules, LineFormatEntriesTypedAsUtf8) {
  LineTable lines;
  auto add = [&lines](uint64_t key, uint8_t length, const char* text, EntryKind kind) {
    lines.Add(LineEntry{.key = key, .key_length = length, .kind = kind, .text = text});
  };
  add(0x82A0, 2, "あ", EntryKind::kPlain);
  add(0x82A2, 2, "い", EntryKind::kPlain);
  add(0x834A, 2, "カ", EntryKind::kPlain);
  add(0x8342, 2, "x", EntryKind::kPlain);
  add(0x42, 1, "x", EntryKind::kPlain);  // the same text with fewer bytes
  add(0x8350, 2, "y", EntryKind::kPlain);
  add(0x8340, 2, "y", EntryKind::kPlain);  // as short, and the lower key, though later
  add(0x00, 1, "<end>", EntryKind::kEnd);
  add(0xF0, 1, "name", EntryKind::kLinked);  // not something to type
  const TranslationTable table{std::move(lines)};
  struct Case {
    const char* keys;
    std::vector<uint8_t> bytes;
    int refused;
  };
  const Case cases[] = {
      {"あ い", {0x82, 0xA0, 0x82, 0xA2}, 0},
      {"カ", {0x83, 0x4A}, 0},
      {"x", {0x42}, 0},
      {"y", {0x83, 0x40}, 0},
      {"< e n d >", {0x00}, 0},
      {"n", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Outcome out = TypeKeys(table, Keys(c.keys));
    EXPECT_EQ(out.bytes, c.bytes);
    EXPECT_EQ(out.refused, c.refused);
  }
}

class TypeThroughTest : public testing::AppTest {
 protected:
  static std::string Kana() { return testing::SourceFile("tables/kana.tbl"); }
  void TypeKeys(std::initializer_list<int> codes) {
    for (int code : codes) {
      Send(Event::Key(code));
    }
  }
  // The Translation menu's item, with the cell before it: the check mark.
  std::string ItemShown() {
    Send(Event::Alt('t'));
    std::string shown;
    for (int64_t y = 0; y < 25; ++y) {
      const std::string row = Row(y);
      if (size_t at = row.find("Type through table"); at != std::string::npos) {
        shown = row.substr(at - 1, 19);
      }
    }
    Send(Event::Key(27));
    return shown;
  }
  std::string Disk() { return ReadFile("Temp.dat"); }
};

TEST_F(TypeThroughTest, TheMenuItemTurnsItOnAndOffWithACheckMark) {
  StartWith(std::string(192, ' '), Kana());
  EXPECT_EQ(ItemShown(), " Type through table");
  Choose('t', 't');
  Run();
  EXPECT_TRUE(state.type_through_table);
  EXPECT_EQ(ItemShown(), "\xFBType through table");
  Choose('t', 't');
  Run();
  EXPECT_FALSE(state.type_through_table);
  EXPECT_EQ(ItemShown(), " Type through table");
  // Off, the text pane writes the key's own byte as before.
  Press(kTextPane, 0, 0);
  TypeKeys({'k'});
  EXPECT_EQ(Disk().substr(0, 2), "k ");
}

TEST_F(TypeThroughTest, TypedTextIsWrittenAsTheTableSpellsIt) {
  StartWith(std::string(192, ' '), Kana());
  Choose('t', 't');
  Run();
  Press(kTextPane, 0, 0);
  TypeKeys({'k', 'y'});
  EXPECT_EQ(Caption("Status"), "ky");
  EXPECT_EQ(Disk(), std::string(192, ' ')) << "nothing written while pending";
  TypeKeys({'o'});
  EXPECT_EQ(Disk().substr(0, 3), "\x89\xFC ");
  EXPECT_EQ(Caption("Status"), "20 =  ") << "the byte the cursor stands on now";
  EXPECT_EQ(Caption("Offset"), " 2");
  EXPECT_EQ(state.cursor_index, 2);
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 4), "kyo ") << "the page drawn again";

  // Backspace drops a character, Esc the whole pending text.
  TypeKeys({'k', 'y', 8});
  EXPECT_EQ(Caption("Status"), "k");
  TypeKeys({27});
  EXPECT_EQ(Caption("Status"), "");
  // Enter writes what is pending now: "n" alone, whose lowest key is ASCII n.
  TypeKeys({'n', 13});
  EXPECT_EQ(Disk().substr(0, 4), "\x89\xFCn ");
  // A character no entry begins with is refused and said so.
  TypeKeys({0x82});
  EXPECT_EQ(Caption("Status"), "No entry: \x82");
  EXPECT_EQ(Disk().substr(0, 4), "\x89\xFCn ");
  EXPECT_EQ(state.cursor_index, 3);
  // <$XX> writes the raw byte.
  TypeKeys({'<', '$', '1', 'F', '>'});
  EXPECT_EQ(Disk().substr(0, 5), "\x89\xFCn\x1F ");
}

// Kana from an input method arrive as characters beyond code page 437.
TEST_F(TypeThroughTest, KanaTypedThroughALineFormatTable) {
  WriteFile("ASCII.TBL", "82A0=\xE3\x81\x82\n82A2=\xE3\x81\x84\n20= \n");  // あ い
  WriteFile("Temp.dat", std::string(16, ' '));
  Start();
  ASSERT_TRUE(state.table.is_line_format());
  Press(kTextPane, 0, 0);
  Send(Event::Char(U'\u3042'));
  EXPECT_EQ(Disk(), std::string(16, ' ')) << "off: a character beyond code page 437 writes nothing";
  Choose('t', 't');
  Run();
  Send(Event::Char(U'\u3042'));
  Send(Event::Char(U'\u3044'));
  EXPECT_EQ(Disk().substr(0, 5), "\x82\xA0\x82\xA2 ");
  EXPECT_EQ(state.cursor_index, 4);
  Send(Event::Char(U'\u3046'));  // う: no entry
  EXPECT_EQ(form.label("Status").caption_utf8(), "No entry: \xE3\x81\x86");
  EXPECT_EQ(Disk().substr(0, 5), "\x82\xA0\x82\xA2 ");
}

// Text typed with the cursor inside a token is written from the token's
// first byte, which the text pane marks, so no half of it is left to pair
// with the new bytes; Undo takes it back in one step. Where the cursor came
// by a press on the hex pane, the token's first byte was not marked: the
// key is refused and nothing is written.
class TypeInsideATokenTest : public TypeThroughTest {
 protected:
  // `token` at 0x3F of a row of blanks read through `table`, the cursor on
  // its second byte; typing "ゆめ" writes `written` from 0x3F.
  void Check(const std::string& table, const std::string& token, const std::string& written) {
    std::string data(0x60, ' ');
    data.replace(0x3F, token.size(), token);
    WriteFile("ASCII.TBL", table);
    WriteFile("Temp.dat", data);
    Start();
    ASSERT_TRUE(state.table.is_line_format());
    Choose('t', 't');
    Run();
    Focus("Picture3");
    PlaceCursor(state, 0x40);
    Send(Event::Char(U'\u3086'));
    Send(Event::Char(U'\u3081'));
    std::string expected = data;
    expected.replace(0x3F, written.size(), written);
    EXPECT_EQ(Disk(), expected);
    EXPECT_EQ(state.cursor_offset(), 0x3F + std::ssize(written));
    Send(Event::Alt('u'));
    EXPECT_EQ(Disk(), data) << "one step";

    // A press on the hex pane marks the byte alone, then the text pane
    // takes the keys.
    Press(kHexPane, 0, 4);
    ASSERT_EQ(state.cursor_offset(), 0x40);
    Focus("Picture3");
    Send(Event::Char(U'\u3086'));
    EXPECT_EQ(Disk(), data);
    EXPECT_EQ(form.label("Status").caption_utf8(),
              "Inside a token that begins at 0x3F: put the cursor on its first byte");
  }
};

TEST_F(TypeInsideATokenTest, ShiftJis) {
  Check("20= \n82A4=\u3046\n82E4=\u3086\n82DF=\u3081\n", "\x82\xA4", "\x82\xE4\x82\xDF");
}

TEST_F(TypeInsideATokenTest, ThreeByteKeys) {
  Check("20= \n010203=\u3046\n010204=\u3086\n010205=\u3081\n", "\x01\x02\x03",
        "\x01\x02\x04\x01\x02\x05");
}

// Through tables that switch: a kanji typed in kana text writes the switch
// and its bytes; typed in a run of kanji, the kanji's bytes alone.
TEST_F(TypeThroughTest, AKanjiIsWrittenWithTheSwitchItNeeds) {
  WriteFile("ASCII.TBL", "61=a\n20= \n!F0=kanji,1\n!F2=kanji,0\n@kanji\n41=\u5C71\n42=\u5DDD\n");
  WriteFile("Temp.dat", std::string(8, ' ') + "\xF2\x41\x41\x41" + std::string(4, ' '));
  Start();
  ASSERT_TRUE(state.table.has_switches());
  Choose('t', 't');
  Run();
  Press(kTextPane, 0, 0);
  Send(Event::Char(U'\u5C71'));
  EXPECT_EQ(Disk().substr(0, 3), "\xF0\x41 ");
  EXPECT_EQ(state.cursor_index, 2);
  PlaceCursor(state, 10);  // the second 山 of the run
  Send(Event::Char(U'\u5DDD'));
  EXPECT_EQ(Disk().substr(8, 5), "\xF2\x41\x42\x41 ");
  EXPECT_EQ(CursorStatus(state).text, "41 = \u5C71");
  PlaceCursor(state, 8);
  EXPECT_EQ(CursorStatus(state).text, "F2 \u2192 kanji");
}

// A small-kana pair joins only at an even offset: at an odd one the text is
// spelt another way that reads back as it (k, then yo), and where there is
// none, nothing is written.
TEST_F(TypeThroughTest, AJoinedPairIsNotWrittenWhereItWouldNotJoin) {
  StartWith(std::string(192, ' '), Kana());
  Choose('t', 't');
  Run();
  Press(kTextPane, 1, 0);  // byte 1
  TypeKeys({'k', 'y', 'o'});
  EXPECT_EQ(Disk().substr(0, 4), " k\xBC ");
  EXPECT_EQ(state.cursor_index, 3);

  table::TranslationTable pairs_only;  // ki and a small yo, and nothing else
  pairs_only.SetEntry(0x81, "ki");
  pairs_only.SetEntry(0x84, "<small yo>");
  state.table = pairs_only;
  TypeKeys({'k', 'y', 'o'});  // at byte 3
  EXPECT_EQ(Caption("Status"), "Cannot be spelt here: kyo");
  EXPECT_EQ(Disk().substr(0, 4), " k\xBC ");
  EXPECT_EQ(state.cursor_index, 3);
}

TEST_F(TypeThroughTest, WritesGoThroughTheWorkingCopy) {
  StartWith(std::string(100, ' '), Kana());
  Choose('t', 't');
  Run();
  Press(kTextPane, 0, 0);
  {
    testing::ScopedFileSizeLimit limit(150);
    state.cursor_index = 160;
    TypeKeys({'k'});
    backend.Record();
    backend.Push(Event::Key('a'));
    backend.Enter();  // closes the message box
    Run();
  }
  EXPECT_TRUE(backend.Showed("Disk full"));
  EXPECT_EQ(Disk().size(), 100u) << "the failed write changed nothing";
  EXPECT_EQ(state.cursor_index, 160);
  EXPECT_EQ(Caption("Status"), "k") << "the pending text stays";
  // Past the end the working copy grows, as other keys make it.
  state.cursor_index = 100;
  TypeKeys({'a'});
  EXPECT_EQ(Disk().size(), 101u);
  EXPECT_EQ(Disk().substr(100), "\x88");
}

}  // namespace
}  // namespace tavro::editor
