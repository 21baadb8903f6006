#include "host/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/cp437.h"
#include "base/error.h"
#include "base/unicode.h"
#include "host/headless_backend.h"
#include "support/printers.h"

namespace tavro::host {
namespace {

// A window with one picture box and a scroll bar, recording every event.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.CreateWindow({"W", "Test", {0, 2, 80, 19}, kBlue, kBlack});
    form.AddPictureBox("Pane", {10, 0, 34, 14}, kBlue, kBrightCyan, 0);
    form.AddScrollBar("Bar", 1);
    for (EventKind kind :
         {EventKind::kMouseDown, EventKind::kMouseMove, EventKind::kMouseUp, EventKind::kClick}) {
      form.Bind("Pane", kind, [this, kind](EventArgs& e) {
        log.push_back({kind, e.buttons, e.x, e.y});
      });
    }
    form.Bind("Bar", EventKind::kChange, [this](EventArgs&) { ++changes; });
    form.Start();
  }
  void Send(const Event& e) {
    backend.Push(e);
    form.DeliverPending();
  }

  struct Seen {
    EventKind kind;
    int buttons;
    int64_t x, y;
    bool operator==(const Seen&) const = default;
  };
  HeadlessBackend backend;
  Form form{backend};
  std::vector<Seen> log;
  int changes = 0;
};

// The pane's inner area starts at screen cell (12, 5).
TEST_F(FormTest, PressCapturesTheMouseUntilRelease) {
  Send(Event::MouseDown(12, 5));
  Send(Event::MouseMove(5, 1));  // far outside: still the pane's
  Send(Event::MouseMove(60, 30));
  Send(Event::MouseUp(13, 6));
  Send(Event::MouseMove(70, 10));  // released: not the pane's any more
  const std::vector<Seen> expected = {
      {EventKind::kMouseDown, 1, 0, 0},   {EventKind::kMouseMove, 1, -7, -4},
      {EventKind::kMouseMove, 1, 48, 25}, {EventKind::kMouseUp, 1, 1, 1},
      {EventKind::kClick, 0, 0, 0},
  };
  EXPECT_EQ(log, expected);
}

TEST_F(FormTest, BorderPressGivesFocusButNoMouseDown) {
  Send(Event::Key(9));
  ASSERT_EQ(form.focus()->name(), "Bar");
  Send(Event::MouseDown(11, 4));  // the pane's frame corner
  EXPECT_EQ(form.focus()->name(), "Pane");
  EXPECT_TRUE(log.empty());
  // Moves over the frame are delivered, with coordinates outside the inner area.
  Send(Event::MouseMove(11, 5, 0));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (Seen{EventKind::kMouseMove, 0, -1, 0}));
}

TEST_F(FormTest, ReleaseOutsideIsNoClick) {
  Send(Event::MouseDown(12, 5));
  Send(Event::MouseUp(70, 20));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().kind, EventKind::kClick);
}

TEST_F(FormTest, ScrollBarChangeRunsOnlyWhenTheValueChanges) {
  ScrollBar& bar = form.scroll_bar("Bar");
  bar.Show(20, 0);
  EXPECT_EQ(changes, 0);
  bar.SetValue(0);
  EXPECT_EQ(changes, 0) << "the same value does nothing";
  bar.SetValue(15);
  EXPECT_EQ(changes, 1);
  // What the program shows on the bar is no change of the user's.
  bar.Show(4, 4);
  EXPECT_EQ(bar.value(), 4);
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(bar.Show(3, 4), base::RuntimeError);
  EXPECT_THROW(bar.SetValue(5), base::RuntimeError);
  EXPECT_THROW(bar.SetValue(-1), base::RuntimeError);
  EXPECT_EQ(changes, 1);
}

TEST_F(FormTest, ScrollBarMouseArrowsTroughAndThumb) {
  ScrollBar& bar = form.scroll_bar("Bar");
  bar.Show(100, 0);
  // Column 79: arrow at row 3, trough rows 4 to 17, arrow at row 18.
  Send(Event::MouseDown(79, 18));
  Send(Event::MouseUp(79, 18));
  EXPECT_EQ(bar.value(), 1);
  Send(Event::MouseDown(79, 16));  // trough below the thumb
  Send(Event::MouseUp(79, 16));
  EXPECT_EQ(bar.value(), 11);
  Send(Event::MouseDown(79, 3));
  Send(Event::MouseUp(79, 3));
  EXPECT_EQ(bar.value(), 10);
  // Drag the thumb to the bottom of the trough.
  Send(Event::MouseDown(79, 4 + bar.ThumbRow()));
  Send(Event::MouseMove(79, 17));
  Send(Event::MouseUp(79, 17));
  EXPECT_EQ(bar.value(), 100);
  EXPECT_EQ(form.focus()->name(), "Bar");
  // Keys while it has the focus.
  Send(Event::Special(KeyName::kPageUp));
  EXPECT_EQ(bar.value(), 90);
  Send(Event::Special(KeyName::kUp));
  EXPECT_EQ(bar.value(), 89);
  Send(Event::Special(KeyName::kHome));
  EXPECT_EQ(bar.value(), 0);
  Send(Event::Special(KeyName::kUp));
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(FormTest, ThumbCoversA64BitRange) {
  ScrollBar& bar = form.scroll_bar("Bar");
  const int64_t huge = int64_t{1} << 60;
  bar.Show(huge, 0);
  bar.SetValue(huge);
  EXPECT_EQ(bar.ThumbRow(), 13);
  EXPECT_EQ(bar.ValueAtTroughRow(13), huge);
  EXPECT_EQ(bar.ValueAtTroughRow(0), 0);
}

// Cell -> value -> cell agrees for every cell where the range has at least a
// value per cell; where it has fewer, value -> cell -> value agrees for every
// value. Either way a value's own cell stands for that value.
TEST(ScrollBarThumb, CellsAndValuesRoundTrip) {
  const int64_t huge = int64_t{1} << 62;
  std::vector<int64_t> maxima;
  for (int64_t m = 0; m <= 300; ++m) {
    maxima.push_back(m);
  }
  for (int64_t m : {int64_t{999}, int64_t{65535}, int64_t{1} << 32, huge - 1, huge}) {
    maxima.push_back(m);
  }
  for (int64_t height = 4; height <= 60; ++height) {  // troughs of 2 to 58 cells
    ScrollBar bar("Bar", {0, 0, 1, height}, 0);
    const int64_t cells = bar.trough_length();
    for (int64_t max : maxima) {
      bar.Show(max, std::min<int64_t>(bar.value(), max));
      for (int64_t cell = 0; cell < cells; ++cell) {
        const int64_t value = bar.ValueAtTroughRow(cell);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, max);
        bar.SetValue(value);
        if (max >= cells - 1) {
          ASSERT_EQ(bar.ThumbRow(), cell) << "height " << height << " max " << max;
        }
        ASSERT_EQ(bar.ValueAtTroughRow(bar.ThumbRow()), value)
            << "height " << height << " max " << max << " cell " << cell;
      }
      if (max < cells) {
        for (int64_t value = 0; value <= max; ++value) {
          bar.SetValue(value);
          ASSERT_EQ(bar.ValueAtTroughRow(bar.ThumbRow()), value)
              << "height " << height << " max " << max;
        }
      }
      EXPECT_EQ(bar.ValueAtTroughRow(cells - 1), max);
    }
  }
}

TEST_F(FormTest, ThumbPressedAndReleasedInPlaceChangesNothing) {
  ScrollBar& bar = form.scroll_bar("Bar");
  for (int64_t max : {int64_t{3}, int64_t{39}, int64_t{100}, int64_t{5000}, int64_t{1} << 40}) {
    bar.Show(max, std::min<int64_t>(bar.value(), max));
    for (int64_t value : {int64_t{0}, int64_t{1}, max / 3, max / 2 + 1, max - 1, max}) {
      bar.SetValue(std::clamp<int64_t>(value, 0, max));
      const int64_t before = bar.value();
      const int before_changes = changes;
      const int64_t y = 4 + bar.ThumbRow();
      Send(Event::MouseDown(79, y));
      Send(Event::MouseMove(79, y));
      Send(Event::MouseUp(79, y));
      EXPECT_EQ(bar.value(), before) << "max " << max;
      EXPECT_EQ(changes, before_changes) << "max " << max;
    }
  }
  // Dragged one cell down, the thumb lands in that cell.
  bar.Show(39, std::min<int64_t>(bar.value(), 39));
  bar.SetValue(0);
  Send(Event::MouseDown(79, 4));
  Send(Event::MouseMove(79, 5));
  EXPECT_EQ(bar.ThumbRow(), 1);
  EXPECT_GT(bar.value(), 0);
  Send(Event::MouseUp(79, 5));
  EXPECT_EQ(bar.ThumbRow(), 1);
}

TEST_F(FormTest, HeldArrowRepeatsUntilRelease) {
  ScrollBar& bar = form.scroll_bar("Bar");
  bar.Show(1000, 0);
  auto hold = [this](int64_t ms) {
    backend.Pause(ms);
    form.DeliverPending();
  };
  Send(Event::MouseDown(79, 18));  // the down arrow
  EXPECT_EQ(bar.value(), 1);
  hold(390);
  EXPECT_EQ(bar.value(), 1) << "no repeat before about 400 ms";
  hold(20);
  EXPECT_EQ(bar.value(), 2);
  hold(1000);  // a repeat every 50 to 100 ms
  EXPECT_GE(bar.value(), 2 + 10);
  EXPECT_LE(bar.value(), 2 + 20);
  Send(Event::MouseUp(79, 18));
  const int64_t released = bar.value();
  hold(1000);
  EXPECT_EQ(bar.value(), released) << "nothing after the release";

  // Off the arrow the repeat waits; back on it, it goes on.
  bar.SetValue(500);
  Send(Event::MouseDown(79, 3));  // the up arrow
  Send(Event::MouseMove(70, 3));
  hold(1000);
  EXPECT_EQ(bar.value(), 499);
  Send(Event::MouseMove(79, 3));
  hold(500);
  EXPECT_LT(bar.value(), 499);
  Send(Event::MouseUp(79, 3));
}

TEST_F(FormTest, HeldTroughPagesUntilTheThumbReachesThePointer) {
  ScrollBar& bar = form.scroll_bar("Bar");
  bar.Show(100, 0);
  Send(Event::MouseDown(79, 10));  // trough row 6, below the thumb
  EXPECT_EQ(bar.value(), 10);
  backend.Pause(3000);
  form.DeliverPending();
  EXPECT_LT(bar.value(), 100) << "stops at the pointer, not at the end";
  EXPECT_NEAR(bar.ThumbRow(), 6, 1);
  Send(Event::MouseUp(79, 10));
}

TEST_F(FormTest, DragThatBeganElsewhereNeverReachesThePane) {
  form.AddLabel("Caption", {10, 15, 20, 1}, kBlue, kBlack, "label");
  ScrollBar& bar = form.scroll_bar("Bar");
  bar.Show(100, 0);
  bar.SetValue(50);
  struct Start {
    const char* what;
    int64_t x, y;
  };
  const Start starts[] = {
      {"the pane's frame", 11, 4}, {"a label", 13, 20},           {"the up arrow", 79, 3},
      {"the thumb", 79, 10},       {"the window's title", 30, 2}, {"outside the window", 5, 23},
  };
  for (const Start& start : starts) {
    log.clear();
    Send(Event::MouseDown(start.x, start.y));
    Send(Event::MouseMove(20, 8));  // inside the pane
    Send(Event::MouseMove(21, 9));
    Send(Event::MouseUp(21, 9));
    EXPECT_TRUE(log.empty()) << start.what;
  }
  // A press inside the pane still drags there.
  Send(Event::MouseDown(12, 5));
  Send(Event::MouseMove(20, 8));
  Send(Event::MouseUp(20, 8));
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(FormTest, UnhandledRuntimeErrorEndsWithTheFatalReport) {
  form.Bind("Pane", EventKind::kMouseDown,
            [](EventArgs&) { throw base::RuntimeError(base::ErrorCode::kBadFileNameOrNumber); });
  Send(Event::MouseDown(12, 5));
  EXPECT_EQ(backend.fatal_message(), std::optional<std::string>("Bad file name or number"));
  EXPECT_FALSE(form.running());
  EXPECT_EQ(form.exit_code(), 255);
}

TEST_F(FormTest, InputEditsAndAnswers) {
  struct Case {
    std::vector<Event> keys;
    std::string answer;
  };
  const Case cases[] = {
      {{Event::Key('a'), Event::Key('b'), Event::Key(13)}, "ab"},
      {{Event::Key('a'), Event::Key(27)}, ""},
      {{Event::Key('a'), Event::Key('c'), Event::Special(KeyName::kLeft), Event::Key('b'),
        Event::Special(KeyName::kEnd), Event::Key(8), Event::Key(13)},
       "ab"},
      {{Event::Key('x'), Event::Special(KeyName::kHome), Event::Special(KeyName::kDelete),
        Event::Key('y'), Event::Key(13)},
       "y"},
      {{Event::Key('a'), Event::Key(9), Event::Key(9), Event::Key(13)}, ""},  // on Cancel
      {{Event::Key('a'), Event::Key(9), Event::Key(13)}, "a"},                // on OK
      {{Event::Key(' '), Event::Key('b'), Event::Key(' '), Event::Key(13)}, " b "},
  };
  for (const auto& c : cases) {
    for (const auto& k : c.keys) {
      backend.Push(k);
    }
    EXPECT_EQ(form.Input("Prompt", "Title"), c.answer);
    EXPECT_EQ(backend.queued(), 0u);
  }
}

TEST_F(FormTest, InputStartsWithTheTextGiven) {
  backend.Enter();
  EXPECT_EQ(form.Input("Name", "Title", "relative.tbl"), "relative.tbl");
  backend.Type("x");
  backend.Push(Event::Special(KeyName::kHome));
  backend.Type("y");
  backend.Enter();
  EXPECT_EQ(form.Input("Name", "Title", "ab"), "yabx") << "the cursor starts after the text";
  backend.Escape();
  EXPECT_EQ(form.Input("Name", "Title", "relative.tbl"), "") << "Cancel is still no answer";
  backend.Push(Event::Key(8));
  backend.Enter();
  EXPECT_EQ(form.Input("Name", "Title", "かな.tbl"), "かな.tb") << "a character at a time";
}

TEST_F(FormTest, InputTakesAnyTextAndEditsByCharacter) {
  // The field's first cell and its row, for a box with a one-line prompt.
  constexpr int64_t kLeft = 12;
  constexpr int64_t kRow = 12;
  struct Case {
    std::string typed;  // UTF-8, as a terminal sends it
    std::vector<Event> keys;
    std::string answer;
  };
  const Case cases[] = {
      {"かな.bin", {}, "かな.bin"},
      {"caf\xC3\xA9 \xE2\x82\xAC", {}, "café €"},  // é has a code page 437 key, € none
      {"cafe\xCC\x81", {}, "cafe\xCC\x81"},        // a combining mark is kept
      {"かなx",
       {Event::Special(KeyName::kLeft), Event::Special(KeyName::kLeft), Event::Key(8)},
       "なx"},
      {"かな", {Event::Special(KeyName::kHome), Event::Special(KeyName::kDelete)}, "な"},
      {"かな", {Event::Special(KeyName::kLeft), Event::Key('-')}, "か-な"},
      // A press on either half of a wide character puts the cursor before it.
      {"かなx", {Event::MouseDown(kLeft + 1, kRow), Event::Key('-')}, "-かなx"},
      {"かなx", {Event::MouseDown(kLeft + 2, kRow), Event::Key('-')}, "か-なx"},
      {"かなx", {Event::MouseDown(kLeft + 40, kRow), Event::Key('-')}, "かなx-"},
  };
  for (const auto& c : cases) {
    backend.TypeUtf8(c.typed);
    for (const auto& k : c.keys) {
      backend.Push(k);
    }
    backend.Enter();
    EXPECT_EQ(form.Input("Prompt", "Title"), c.answer) << c.typed;
    EXPECT_EQ(backend.queued(), 0u);
  }

  // Text wider than the field: the part shown holds the cursor and whole
  // characters only.
  std::string kana;
  for (char32_t ch = U'\u3042'; ch < U'\u3042' + 40; ++ch) {
    base::AppendUtf8(kana, ch);
  }
  const auto nth = [&](size_t from, size_t count) { return kana.substr(3 * from, 3 * count); };
  backend.TypeUtf8(kana);
  EXPECT_THROW(form.Input("Prompt", "Title"), InputExhausted);
  EXPECT_EQ(backend.screen().TextUtf8(kLeft, kRow, 56), nth(13, 27) + "  ");
  backend.TypeUtf8(kana);
  backend.Push(Event::Special(KeyName::kHome));
  EXPECT_THROW(form.Input("Prompt", "Title"), InputExhausted);
  EXPECT_EQ(backend.screen().TextUtf8(kLeft, kRow, 56), nth(0, 28));
  EXPECT_EQ(backend.screen().At(kLeft, kRow).attr, Attr(kCyan, kBlack)) << "the cursor";

  // An empty field shows its first cell, the cursor's, apart from the box,
  // where typed text then begins.
  EXPECT_THROW(form.Input("Prompt", "Title"), InputExhausted);
  EXPECT_NE(backend.screen().At(kLeft, kRow).attr, backend.screen().At(kLeft - 1, kRow).attr);
  EXPECT_EQ(backend.screen().At(kLeft + 1, kRow).attr, Attr(kBlack, kBrightWhite));
}

TEST_F(FormTest, BoxesShowTheirTextsAndTakeClicks) {
  backend.Type("abc");
  // Find the Cancel button on the presented screen, then click it.
  EXPECT_THROW(form.Input("Search for...", "Tavro 2.0 BETA 2"), InputExhausted);
  const Screen shown = backend.screen();
  std::string text = shown.ToString();
  EXPECT_NE(text.find(" Tavro 2.0 BETA 2 "), std::string::npos);
  EXPECT_NE(text.find("Search for..."), std::string::npos);
  EXPECT_NE(text.find("abc"), std::string::npos);
  size_t at = text.find("< Cancel >");
  ASSERT_NE(at, std::string::npos);
  int64_t x = static_cast<int64_t>(at % 81);
  int64_t y = static_cast<int64_t>(at / 81);
  backend.Type("abc");
  backend.Click(x + 2, y);
  EXPECT_EQ(form.Input("Search for...", "Tavro 2.0 BETA 2"), "");

  backend.Push(Event::Key('y'));
  EXPECT_TRUE(form.Ask("Discard?"));
  backend.Enter();
  EXPECT_FALSE(form.Ask("Discard?")) << "Enter answers No by default";
  backend.Escape();
  EXPECT_FALSE(form.Ask("Discard?", true));
}

TEST_F(FormTest, YesNoCancelAnswersByKeyButtonAndEsc) {
  using Answer = Form::Answer;
  struct Case {
    std::vector<Event> keys;
    Answer answer;
  };
  const Case cases[] = {
      {{Event::Key(13)}, Answer::kYes},  // Enter answers Yes at first
      {{Event::Key('y')}, Answer::kYes},
      {{Event::Key('N')}, Answer::kNo},
      {{Event::Key('c')}, Answer::kCancel},
      {{Event::Key(27)}, Answer::kCancel},
      {{Event::Special(KeyName::kRight), Event::Key(13)}, Answer::kNo},
      {{Event::Special(KeyName::kLeft), Event::Key(' ')}, Answer::kCancel},
      {{Event::Key(9), Event::Key(9), Event::Key(9), Event::Key(13)}, Answer::kYes},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    for (const auto& k : cases[i].keys) {
      backend.Push(k);
    }
    EXPECT_EQ(form.AskYesNoCancel("Save changes to a.bin?"), cases[i].answer);
    EXPECT_EQ(backend.queued(), 0u);
  }
  // The buttons can be clicked.
  EXPECT_THROW(form.AskYesNoCancel("Save changes to a.bin?"), InputExhausted);
  const std::string text = backend.screen().ToString();
  EXPECT_NE(text.find("Save changes to a.bin?"), std::string::npos);
  for (const auto& [button, answer] :
       {std::pair{"< No >", Answer::kNo}, std::pair{"< Cancel >", Answer::kCancel},
        std::pair{"< Yes >", Answer::kYes}}) {
    const size_t at = text.find(button);
    ASSERT_NE(at, std::string::npos) << button;
    backend.Click(static_cast<int64_t>(at % 81) + 2, static_cast<int64_t>(at / 81));
    EXPECT_EQ(form.AskYesNoCancel("Save changes to a.bin?"), answer) << button;
  }
}

TEST_F(FormTest, MessageBoxBreaksLinesAtCarriageReturn) {
  EXPECT_THROW(form.Message("first\rsecond"), InputExhausted);
  std::string text = backend.screen().ToString();
  size_t first = text.find("first");
  size_t second = text.find("second");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(second - first, 81u) << "the second line directly below the first";
  backend.Enter();
  form.Message("x");
  EXPECT_EQ(backend.queued(), 0u);
}

// The text rows of the box on `screen`, each checked for its frame.
std::vector<std::string> BoxRows(const Screen& screen) {
  for (int64_t top = 0; top < screen.height(); ++top) {
    const std::string row = screen.Row(top);
    const size_t left = row.find('\xC9');  // ╔
    if (left == std::string::npos) {
      continue;
    }
    const size_t right = row.find('\xBB', left);  // ╗
    EXPECT_NE(right, std::string::npos);
    std::vector<std::string> rows;
    for (int64_t y = top + 1; y < screen.height() && screen.Row(y)[left] == '\xBA'; ++y) {
      EXPECT_EQ(screen.Row(y)[right], '\xBA') << "right frame, row " << y;
      std::string text = screen.Row(y).substr(left + 2, right - left - 3);
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }
  ADD_FAILURE() << "no box on the screen";
  return {};
}

// Boxes of a form without a window, so that the box's frame is the only one.
TEST(MessageBoxLayout, LongLinesWrapInsideTheBox) {
  HeadlessBackend backend;
  Form form(backend);
  const std::string name(104, 'n');
  struct Case {
    std::string text;
    std::vector<std::string> rows;  // the box's text rows, then the button row
  };
  const Case cases[] = {
      // Breaks at the last blank that fits; a word too long for a row breaks anywhere.
      {"Table file " + name + ".TBL not found",
       {"Table file", name.substr(0, 76), name.substr(76) + ".TBL not found", "", "< OK >"}},
      {std::string(70, 'a') + " " + std::string(10, 'b') + "\rsecond",
       {std::string(70, 'a'), std::string(10, 'b'), "second", "", "< OK >"}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(form.Message(c.text), InputExhausted);
    std::vector<std::string> rows = BoxRows(backend.screen());
    for (std::string& row : rows) {
      row.erase(0, row.find_first_not_of(' '));  // the centred button
    }
    EXPECT_EQ(rows, c.rows);
    backend.Enter();
    form.Message("x");
  }
}

// A name's format controls show as escapes, never as themselves.
TEST(MessageBoxLayout, FormatControlsAreEscaped) {
  HeadlessBackend backend;
  Form form(backend);
  EXPECT_THROW(form.Message("a\u202Egpj.exe\u2028x exists."), InputExhausted);
  EXPECT_EQ(BoxRows(backend.screen()).front(), "a\\u202egpj.exe\\u2028x exists.");
  EXPECT_THROW(form.Ask("Replace \U000E0001?"), InputExhausted);
  EXPECT_EQ(BoxRows(backend.screen()).front(), "Replace \\U000e0001?");
}

// Wide characters wrap by the cells they take, never inside a character.
TEST(MessageBoxLayout, WideCharactersWrapByCells) {
  HeadlessBackend backend;
  Form form(backend);
  std::string kana;
  for (int i = 0; i < 50; ++i) {
    kana += "\u3042";  // あ, two cells
  }
  EXPECT_THROW(form.Message(kana), InputExhausted);
  std::vector<size_t> counts;
  for (int64_t y = 0; y < backend.screen().height(); ++y) {
    const std::string row = backend.screen().RowUtf8(y);
    EXPECT_EQ(row.find("\uFFFD"), std::string::npos) << row;
    size_t n = 0;
    for (size_t at = row.find("\u3042"); at != std::string::npos; at = row.find("\u3042", at + 3)) {
      ++n;
    }
    if (n > 0) {
      counts.push_back(n);
    }
  }
  EXPECT_EQ(counts, (std::vector<size_t>{38, 12}));
}

TEST(MessageBoxLayout, TextTooLongForTheScreenIsCut) {
  HeadlessBackend backend;
  Form form(backend);
  EXPECT_THROW(form.Message(std::string(4000, 'z')), InputExhausted);
  const std::vector<std::string> rows = BoxRows(backend.screen());
  // The frame, the text, a blank row and the button fill the 25 rows.
  ASSERT_EQ(rows.size(), 25u - 2);
  EXPECT_EQ(rows.front(), std::string(76, 'z'));
  // The last text row ends in the cut mark, in the row's last cell.
  const int64_t last_text_row = 1 + static_cast<int64_t>(rows.size()) - 3;
  EXPECT_EQ(backend.screen().TextUtf8(2, last_text_row, 76), std::string(75, 'z') + "\u2026");
  backend.Enter();
  form.Message("x");
}

// A terminal just the window's size shows rows 0 to 20: a box grows no lower.
TEST_F(FormTest, LongMessageStaysOnTheWindowsRows) {
  EXPECT_THROW(form.Message(std::string(4000, 'z')), InputExhausted);
  const Screen& shown = backend.screen();
  EXPECT_EQ(shown.At(0, 0).ch, base::Cp437ToUnicode(0xC9));   // ╔
  EXPECT_EQ(shown.At(0, 20).ch, base::Cp437ToUnicode(0xC8));  // ╚
  EXPECT_EQ(shown.TextUtf8(2, 17, 76), std::string(75, 'z') + "\u2026");
  for (int64_t y = 21; y < shown.height(); ++y) {
    EXPECT_EQ(shown.Row(y), std::string(80, ' ')) << "row " << y;
  }
  backend.Enter();
  form.Message("x");
}

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines.push_back("line " + std::to_string(i));
  }
  return lines;
}

TEST_F(FormTest, ListMovesTheSelectionAndPicksWithEnterOrItsKeys) {
  using Pick = std::optional<Form::ListPick>;
  const Event down = Event::Special(KeyName::kDown), up = Event::Special(KeyName::kUp);
  const Event page_down = Event::Special(KeyName::kPageDown);
  const Event page_up = Event::Special(KeyName::kPageUp);
  struct Case {
    std::vector<Event> keys;
    Pick pick;  // index and key
  };
  // 40 lines: 19 fit in the window's 21 rows with the frame.
  const Case cases[] = {
      {{down, down, Event::Key(13)}, Form::ListPick{2, 13}},
      {{up, Event::Key(13)}, Form::ListPick{0, 13}},
      {{page_down, Event::Key(13)}, Form::ListPick{19, 13}},
      {{page_down, page_down, Event::Key(13)}, Form::ListPick{38, 13}},
      {{page_down, page_down, page_down, Event::Key(13)}, Form::ListPick{39, 13}},
      {{page_down, down, page_up, Event::Key(13)}, Form::ListPick{1, 13}},
      {{Event::Special(KeyName::kEnd), up, Event::Key(13)}, Form::ListPick{38, 13}},
      {{down, Event::Special(KeyName::kHome), Event::Key(13)}, Form::ListPick{0, 13}},
      {{Event::Wheel(40, 12, 1), Event::Key(13)}, Form::ListPick{3, 13}},
      {{down, Event::Key('t')}, Form::ListPick{1, 'T'}},
      {{Event::Key('T')}, Form::ListPick{0, 'T'}},
      {{Event::Key('x'), Event::Key('1'), Event::Key(13)}, Form::ListPick{0, 13}},
      {{down, Event::Key(27)}, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const Event& k : c.keys) {
      backend.Push(k);
    }
    const Pick pick = form.List("Hits", NumberedLines(40), "T: table", "t");
    ASSERT_EQ(pick.has_value(), c.pick.has_value()) << c.keys.size() << " keys";
    if (pick) {
      EXPECT_EQ(pick->index, c.pick->index);
      EXPECT_EQ(pick->key, c.pick->key);
    }
    EXPECT_EQ(backend.queued(), 0u);
  }
  EXPECT_FALSE(form.List("Hits", {}, "", "")) << "nothing to pick from";
}

TEST_F(FormTest, ListBoxFillsTheWindowsRowsAndScrollsToTheSelection) {
  backend.Push(Event::Special(KeyName::kEnd));
  EXPECT_THROW(form.List("Hits", NumberedLines(40), "T: table", "T"), InputExhausted);
  const Screen& shown = backend.screen();
  // The window ends on row 20, the last a terminal is sure to show. The
  // frame takes rows 0 and 20; the last 19 lines are in view.
  EXPECT_NE(shown.Row(0).find(" Hits "), std::string::npos) << shown.Row(0);
  EXPECT_NE(shown.Row(1).find("line 21"), std::string::npos) << shown.Row(1);
  EXPECT_NE(shown.Row(19).find("line 39"), std::string::npos) << shown.Row(19);
  EXPECT_NE(shown.Row(20).find(" T: table "), std::string::npos) << shown.Row(20);
  EXPECT_NE(shown.Row(20).find(" 40/40 "), std::string::npos) << shown.Row(20);
  EXPECT_EQ(shown.Row(21).find(" Hits "), std::string::npos);
  const size_t x = shown.Row(19).find("line 39");
  EXPECT_EQ(shown.At(static_cast<int64_t>(x), 19).attr, Attr(kBlue, kBrightWhite))
      << "the selected line stands out";
  EXPECT_NE(shown.At(static_cast<int64_t>(x), 18).attr, Attr(kBlue, kBrightWhite));

  // A short list is as tall as its lines, centred on the screen, and starts
  // at `selected`.
  backend.Enter();
  const auto pick = form.List("Hits", NumberedLines(3), "T: table", "T", 2);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->index, 2u);
  EXPECT_THROW(form.List("Hits", NumberedLines(3), "T: table", "T"), InputExhausted);
  EXPECT_NE(backend.screen().Row(10).find(" Hits "), std::string::npos);
  EXPECT_NE(backend.screen().Row(13).find("line 2"), std::string::npos);
  EXPECT_NE(backend.screen().Row(14).find(" T: table "), std::string::npos);
  EXPECT_EQ(backend.screen().Row(14).find("/3 "), std::string::npos) << "all lines in view";
}

TEST_F(FormTest, ListBoxPressSelectsAndASecondPressPicks) {
  // Three lines in rows 11 to 13.
  backend.Push(Event::MouseDown(40, 13));
  backend.Push(Event::MouseUp(40, 13));
  backend.Push(Event::MouseDown(40, 12));
  backend.Push(Event::MouseDown(40, 12));
  const auto pick = form.List("Hits", NumberedLines(3), "", "");
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->index, 1u);
  EXPECT_EQ(backend.queued(), 0u);
}

}  // namespace
}  // namespace tavro::host
