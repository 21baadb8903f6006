#include "edit/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavro::edit {
namespace {

// A file in memory that writes as the working copy does (a write past the
// end lengthens it, zeros filling any gap) and records each write.
struct File {
  std::vector<uint8_t> bytes;
  History history;

  void Write(int64_t offset, const std::string& text, Kind kind = Kind::kTyped) {
    const std::vector<uint8_t> data(text.begin(), text.end());
    const auto length = static_cast<int64_t>(bytes.size());
    std::vector<uint8_t> replaced;
    for (int64_t p = offset; p < std::min(length, offset + static_cast<int64_t>(data.size()));
         ++p) {
      replaced.push_back(bytes[static_cast<size_t>(p)]);
    }
    Apply(offset, data);
    history.Record(offset, length, replaced, data, kind);
  }
  void Apply(int64_t offset, std::span<const uint8_t> data) {
    const size_t end = static_cast<size_t>(offset) + data.size();
    if (end > bytes.size()) {
      bytes.resize(end);
    }
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
  }
  void Apply(const Change& change) {
    Apply(change.offset, change.bytes);
    if (static_cast<int64_t>(bytes.size()) > change.length) {
      bytes.resize(static_cast<size_t>(change.length));
    }
  }
  bool Undo() {
    if (!history.CanUndo()) {
      return false;
    }
    Apply(history.UndoChange());
    history.Undone();
    return true;
  }
  bool Redo() {
    if (!history.CanRedo()) {
      return false;
    }
    Apply(history.RedoChange());
    history.Redone();
    return true;
  }
  std::string Text() const { return {bytes.begin(), bytes.end()}; }
};

// Each case starts from "abcdef", makes its writes, undoes once and redoes
// once, and shows the file after each.
struct Case {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> writes;
  Kind kind;
  std::string after_undo;
  std::string after_redo;
  size_t steps;
};

TEST(HistoryTest, UndoRestoresAndRedoRewritesEachKindOfWrite) {
  const Case cases[] = {
      {"overwrite", {{1, "X"}}, Kind::kStep, "abcdef", "aXcdef", 1},
      {"append at the end", {{6, "gh"}}, Kind::kStep, "abcdef", "abcdefgh", 1},
      {"straddling the end", {{4, "XYZ"}}, Kind::kStep, "abcdef", "abcdXYZ", 1},
      {"past the end, a gap", {{8, "Z"}}, Kind::kStep, "abcdef", std::string("abcdef\0\0Z", 9), 1},
      {"typed run: one step", {{1, "X"}, {2, "Y"}, {3, "Z"}}, Kind::kTyped, "abcdef", "aXYZef", 1},
      {"typed run past the end",
       {{5, "X"}, {6, "Y"}, {7, "Z"}},
       Kind::kTyped,
       "abcdef",
       "abcdeXYZ",
       1},
      {"same byte twice (hex digits)",
       {{2, "1"}, {2, "2"}, {3, "3"}},
       Kind::kTyped,
       "abcdef",
       "ab23ef",
       1},
      {"overlapping entries", {{1, "XYZ"}, {2, "PQR"}}, Kind::kTyped, "abcdef", "aXPQRf", 1},
      {"own steps do not join", {{1, "X"}, {2, "Y"}}, Kind::kStep, "aXcdef", "aXYdef", 2},
      {"a typed gap starts a step", {{1, "X"}, {3, "Y"}}, Kind::kTyped, "aXcdef", "aXcYef", 2},
      {"a typed write before the run", {{3, "X"}, {2, "Y"}}, Kind::kTyped, "abcXef", "abYXef", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f{.bytes = {'a', 'b', 'c', 'd', 'e', 'f'}, .history = {}};
    for (const auto& [offset, text] : c.writes) {
      f.Write(offset, text, c.kind);
    }
    EXPECT_EQ(f.Text(), c.after_redo);
    EXPECT_EQ(f.history.steps(), c.steps);
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.Text(), c.after_undo);
    EXPECT_EQ(f.bytes.size(), c.after_undo.size());
    ASSERT_TRUE(f.Redo());
    EXPECT_EQ(f.Text(), c.after_redo);
  }
}

TEST(HistoryTest, UndoPastTheStartAndRedoPastTheEndDoNothing) {
  File f{.bytes = {'a', 'b'}, .history = {}};
  EXPECT_FALSE(f.Undo());
  f.Write(0, "X", Kind::kStep);
  f.Write(1, "Y", Kind::kStep);
  EXPECT_TRUE(f.Undo());
  EXPECT_TRUE(f.Undo());
  EXPECT_FALSE(f.Undo());
  EXPECT_EQ(f.Text(), "ab");
  EXPECT_TRUE(f.Redo());
  EXPECT_TRUE(f.Redo());
  EXPECT_FALSE(f.Redo());
  EXPECT_EQ(f.Text(), "XY");
}

TEST(HistoryTest, ANewEditClearsTheRedoList) {
  File f{.bytes = {'a', 'b', 'c'}, .history = {}};
  f.Write(0, "X", Kind::kStep);
  f.Write(1, "Y", Kind::kStep);
  f.Undo();
  f.Write(2, "Z", Kind::kStep);
  EXPECT_FALSE(f.history.CanRedo());
  EXPECT_EQ(f.history.steps(), 2u);
  f.Undo();
  f.Undo();
  EXPECT_EQ(f.Text(), "abc");
}

TEST(HistoryTest, ARunEndsWhenTheCursorMovesOrAfterUndo) {
  File f{.bytes = {'a', 'b', 'c', 'd'}, .history = {}};
  f.Write(0, "W");
  f.history.EndRun();
  f.Write(1, "X");
  EXPECT_EQ(f.history.steps(), 2u);
  f.Undo();
  f.Write(1, "Y");  // after the undo: not joined to the run before
  EXPECT_EQ(f.history.steps(), 2u);
  f.Undo();
  EXPECT_EQ(f.Text(), "Wbcd");
}

TEST(HistoryTest, TheSavedStateIsWhereUndoAndRedoComeBackTo) {
  File f{.bytes = {'a', 'b', 'c'}, .history = {}};
  EXPECT_FALSE(f.history.AtSaved()) << "unknown until the editor says it is saved";
  f.history.MarkSaved();
  f.Write(0, "X");
  EXPECT_FALSE(f.history.AtSaved());
  f.history.MarkSaved();
  f.Write(1, "Y");  // typed on, but the save split the run
  EXPECT_EQ(f.history.steps(), 2u);
  EXPECT_FALSE(f.history.AtSaved());
  f.Undo();
  EXPECT_TRUE(f.history.AtSaved());
  f.Undo();
  EXPECT_FALSE(f.history.AtSaved());
  f.Redo();
  EXPECT_TRUE(f.history.AtSaved());
  // A new edit where Redo would have gone makes the saved state unreachable.
  f.Undo();
  f.Write(2, "Z", Kind::kStep);
  f.Undo();
  f.Redo();
  EXPECT_FALSE(f.history.AtSaved());
  f.history.Clear();
  EXPECT_FALSE(f.history.CanUndo());
  EXPECT_FALSE(f.history.AtSaved());
}

// Random writes of either kind at random places, some past the end, with
// undos and redos among them; undoing all of them gives back the original,
// and redoing all of them the last state.
TEST(HistoryTest, RandomEditsUndoneAllGiveTheOriginalBack) {
  std::mt19937 random(20261223);
  for (int round = 0; round < 200; ++round) {
    File f;
    f.bytes.resize(std::uniform_int_distribution<size_t>(0, 40)(random));
    for (auto& b : f.bytes) {
      b = static_cast<uint8_t>(random());
    }
    const std::vector<uint8_t> original = f.bytes;
    const int edits = std::uniform_int_distribution<int>(1, 30)(random);
    for (int e = 0; e < edits; ++e) {
      const int action = std::uniform_int_distribution<int>(0, 9)(random);
      if (action == 0) {
        f.Undo();
      } else if (action == 1) {
        f.Redo();
      } else if (action == 2) {
        f.history.EndRun();
      } else {
        const auto offset = std::uniform_int_distribution<int64_t>(
            0, static_cast<int64_t>(f.bytes.size()) + 3)(random);
        std::string text(std::uniform_int_distribution<size_t>(1, 4)(random), ' ');
        for (char& c : text) {
          c = static_cast<char>(random());
        }
        f.Write(offset, text, action < 6 ? Kind::kTyped : Kind::kStep);
      }
    }
    while (f.Redo()) {
    }
    const std::vector<uint8_t> last = f.bytes;
    while (f.Undo()) {
    }
    ASSERT_EQ(f.bytes, original) << "round " << round;
    while (f.Redo()) {
    }
    ASSERT_EQ(f.bytes, last) << "round " << round;
  }
}

}  // namespace
}  // namespace tavro::edit
