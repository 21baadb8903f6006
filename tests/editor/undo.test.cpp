#include "editor/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "editor/navigation.h"
#include "support/app_fixture.h"

namespace tavro::editor {
namespace {

namespace fs = std::filesystem;
using host::Event;

class UndoTest : public testing::AppTest {
 protected:
  // Keys typed in a pane from the cursor put at `at`, as a click would.
  void TypeIn(const char* pane, int64_t at, std::string_view keys) {
    PlaceCursor(state, at);
    Focus(pane);
    for (char c : keys) {
      Send(Event::Key(static_cast<unsigned char>(c)));
    }
  }
  void Text(int64_t at, std::string_view keys) { TypeIn("Picture3", at, keys); }
  void Hex(int64_t at, std::string_view keys) { TypeIn("Picture2", at, keys); }
  void Digits(int64_t at, std::string_view digits) {
    state.hex_digits = true;
    Hex(at, digits);
    state.hex_digits = false;
  }
  void Undo() { Send(Event::Alt('u')); }
  void Redo() { Send(Event::Alt('r')); }
  std::string Disk() { return ReadFile("Temp.dat"); }
};

TEST_F(UndoTest, EditSequencesLeaveTheseBytesOnDisk) {
  enum Op { kText, kThrough, kHex, kDigits, kUndo, kRedo };
  struct Edit {
    Op op;
    int64_t at = 0;
    const char* keys = "";
  };
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::string disk;
    const char* status;
  };
  const Case cases[] = {
      {"overwrite", {{kText, 1, "X"}, {kUndo}}, "abcdef", "Undone"},
      {"overwrite, redo", {{kText, 1, "X"}, {kUndo}, {kRedo}}, "aXcdef", "Redone"},
      {"append", {{kText, 6, "gh"}, {kUndo}}, "abcdef", "Undone"},
      {"append, redo", {{kText, 6, "gh"}, {kUndo}, {kRedo}}, "abcdefgh", "Redone"},
      {"past the end, over a gap", {{kText, 9, "Q"}, {kUndo}}, "abcdef", "Undone"},
      {"a typed run over the end", {{kText, 4, "WXYZ"}, {kUndo}}, "abcdef", "Undone"},
      {"a run of typed keys is one step", {{kText, 0, "XYZ"}, {kUndo}}, "abcdef", "Undone"},
      {"a click ends a run", {{kText, 0, "XY"}, {kText, 2, "Z"}, {kUndo}}, "XYcdef", "Undone"},
      {"hex digits", {{kDigits, 0, "4142"}, {kUndo}}, "abcdef", "Undone"},
      {"hex digits, redo", {{kDigits, 0, "4142"}, {kUndo}, {kRedo}}, "ABcdef", "Redone"},
      {"a high digit appended", {{kDigits, 6, "7"}, {kUndo}}, "abcdef", "Undone"},
      {"typed through the table", {{kThrough, 1, "XY\r"}, {kUndo}}, "abcdef", "Undone"},
      {"typed through the table, redo",
       {{kThrough, 1, "XY\r"}, {kUndo}, {kRedo}},
       "aXYdef",
       "Redone"},
      {"hex pane keys write table entries", {{kHex, 2, "PQ"}, {kUndo}}, "abcdef", "Undone"},
      {"undo past the start", {{kText, 0, "X"}, {kUndo}, {kUndo}}, "abcdef", "Nothing to undo"},
      {"a new edit clears the redo list",
       {{kText, 0, "X"}, {kText, 3, "Y"}, {kUndo}, {kText, 1, "Z"}, {kRedo}},
       "XZcdef",
       "Nothing to redo"},
      {"undo all, redo all",
       {{kText, 0, "X"}, {kDigits, 5, "3"}, {kUndo}, {kUndo}, {kRedo}, {kRedo}},
       "Xbcde6",
       "Redone"},
  };
  StartWith("abcdef");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.working_copy.Close();
    WriteFile("Temp.dat", "abcdef");
    state.working_copy.Open();
    ForgetEdits(state);
    state.ui.status_label->SetCaption("Ready");
    for (const Edit& e : c.edits) {
      switch (e.op) {
        case kText:
          Text(e.at, e.keys);
          break;
        case kThrough:
          state.type_through_table = true;
          Text(e.at, e.keys);
          state.type_through_table = false;
          break;
        case kHex:
          Hex(e.at, e.keys);
          break;
        case kDigits:
          Digits(e.at, e.keys);
          break;
        case kUndo:
          Undo();
          break;
        case kRedo:
          Redo();
          break;
      }
    }
    EXPECT_EQ(Disk(), c.disk);
    EXPECT_EQ(Disk().size(), c.disk.size());
    EXPECT_EQ(Caption("Status"), c.status);
  }
}

TEST_F(UndoTest, UndoPutsTheCursorOnTheFirstByteRestoredOnItsPage) {
  StartWith(std::string(192 * 3, 'a'));
  Text(2 * 192 + 37, "xyz");
  form.scroll_bar("VScroll1").SetValue(0);
  Undo();
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(state.cursor_index, 37);
  EXPECT_EQ(Caption("Offset"), " 421");
  EXPECT_EQ(PaneRow("Picture2", 2).substr(10, 2), "\xDB\xDB");
  EXPECT_EQ(PaneRow("Picture3", 2)[5], '\xDB');
  EXPECT_EQ(Disk(), std::string(192 * 3, 'a'));
  // Undoing an append shrinks the file back; the cursor is where it began.
  Text(192 * 3, "tail");
  Undo();
  EXPECT_EQ(Disk().size(), 192u * 3);
  EXPECT_EQ(state.cursor_offset(), 192 * 3);
}

TEST_F(UndoTest, UndoingEveryEditSinceTheSaveLeavesNothingUnsaved) {
  StartWith("abcdef");
  ASSERT_FALSE(state.working_copy.modified());
  Text(0, "X");
  EXPECT_TRUE(state.working_copy.modified());
  Undo();
  EXPECT_FALSE(state.working_copy.modified());
  Redo();
  EXPECT_TRUE(state.working_copy.modified());
  state.working_copy.MarkSaved();  // what a Save ends with
  Text(1, "Y");                    // typed on, but a step of its own
  Undo();
  EXPECT_FALSE(state.working_copy.modified()) << "back at the saved file";
  EXPECT_EQ(Disk(), "Xbcdef");
  Undo();
  EXPECT_TRUE(state.working_copy.modified()) << "the saved file had the X";
  Redo();
  EXPECT_FALSE(state.working_copy.modified());
  EXPECT_FALSE(fs::exists(state.working_copy.record_path()));
  Choose('f', 'x');  // Exit: no question about unsaved changes
  Run();
  EXPECT_FALSE(form.running());
}

TEST_F(UndoTest, OpenAndCloseLeaveNothingToUndo) {
  WriteFile("other.dat", "123456");
  StartWith("abcdef");
  Text(0, "X");
  state.working_copy.MarkSaved();  // no question about discarding it
  OpenNamed("other.dat");
  Run();
  ASSERT_EQ(Disk(), "123456");
  Undo();
  EXPECT_EQ(Disk(), "123456");
  EXPECT_EQ(Caption("Status"), "Nothing to undo");

  Text(0, "Y");
  Choose('f', 'c');
  Run();
  state.ui.status_label->SetCaption("Ready");
  Undo();
  EXPECT_EQ(Caption("Status"), "Nothing to undo");
  EXPECT_EQ(Disk(), "Y23456");
  EXPECT_TRUE(form.running());
}

TEST_F(UndoTest, AFailedWriteIsReportedAndLeavesTheHistoryAsItWas) {
  StartWith(std::string(200, 'a'));
  Text(100, "X");
  {
    testing::ScopedFileSizeLimit limit(50);  // no write at offset 50 or on
    backend.Record();
    backend.Push(Event::Alt('u'));
    backend.Enter();
    Run();
  }
  EXPECT_TRUE(backend.Showed("Disk full"));
  EXPECT_EQ(Disk()[100], 'X');
  Undo();
  EXPECT_EQ(Disk(), std::string(200, 'a'));

  WriteFile("Temp.dat", "abcdef");
  state.working_copy.Open();
  ForgetEdits(state);
  Text(6, "gh");
  Undo();
  {
    testing::ScopedFileSizeLimit limit(6);
    backend.Record();
    backend.Push(Event::Alt('r'));
    backend.Enter();  // closes the message box
    Run();
  }
  EXPECT_TRUE(backend.Showed("Disk full"));
  EXPECT_EQ(Disk(), "abcdef");
  Redo();
  EXPECT_EQ(Disk(), "abcdefgh");
  Undo();
  EXPECT_EQ(Disk(), "abcdef");
}

// A write that stops part way is still undone: the bytes it did write go.
TEST_F(UndoTest, APartWrittenEditIsUndoneToo) {
  StartWith("abcdef");
  state.table.SetEntry('k', "kyo");
  Text(0, "X");
  {
    testing::ScopedFileSizeLimit limit(8);
    PlaceCursor(state, 6);
    Focus("Picture2");
    backend.Push(Event::Key('k'));
    backend.Enter();  // "Disk full"
    Run();
  }
  ASSERT_EQ(Disk(), "Xbcdefky");
  Undo();
  EXPECT_EQ(Disk(), "Xbcdef");
  Undo();
  EXPECT_EQ(Disk(), "abcdef");
}

// Random runs of keys in either pane, hex digits among them, at random
// places on and past the end, with undos and redos between; then as many
// undos as there were keys give back the original file byte for byte.
TEST_F(UndoTest, RandomEditsThenAsManyUndosGiveBackTheOriginal) {
  std::mt19937 random(16);
  std::string original(450, ' ');
  for (char& c : original) {
    c = static_cast<char>(random());
  }
  StartWith(original);
  state.table.SetEntry('k', "kyo");  // a hex pane key that writes three bytes
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int keys_typed = 0;
    for (int e = 0; e < 12; ++e) {
      const int what = std::uniform_int_distribution<int>(0, 9)(random);
      if (what == 0) {
        Undo();
        continue;
      }
      if (what == 1) {
        Redo();
        continue;
      }
      const int64_t length = static_cast<int64_t>(Disk().size());
      const int64_t at = std::uniform_int_distribution<int64_t>(0, length + 8)(random);
      const size_t n = std::uniform_int_distribution<size_t>(1, 6)(random);
      std::string keys;
      for (size_t k = 0; k < n; ++k) {
        keys += what < 4 ? "0123456789abcdef"[random() % 16] : "kxy\r\x1A"[random() % 5];
      }
      if (what < 4) {
        Digits(at, keys);
      } else if (what < 7) {
        Text(at, keys);
      } else {
        Hex(at, keys);
      }
      keys_typed += static_cast<int>(n);
    }
    for (int u = 0; u < keys_typed; ++u) {
      Undo();
    }
    ASSERT_EQ(Disk(), original);
    ForgetEdits(state);
  }
}

}  // namespace
}  // namespace tavro::editor
