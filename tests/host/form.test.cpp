#include "host/form.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/error.h"
#include "host/headless_backend.h"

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
  bar.SetMax(20);
  EXPECT_EQ(changes, 0);
  bar.SetValue(0);
  EXPECT_EQ(changes, 0) << "the same value does nothing";
  bar.SetValue(15);
  EXPECT_EQ(changes, 1);
  bar.SetMax(30);
  EXPECT_EQ(changes, 1);
  bar.SetMax(4);  // pulls the value down
  EXPECT_EQ(bar.value(), 4);
  EXPECT_EQ(changes, 2);
  EXPECT_THROW(bar.SetValue(5), RuntimeError);
  EXPECT_THROW(bar.SetValue(-1), RuntimeError);
  EXPECT_EQ(changes, 2);
}

TEST_F(FormTest, ScrollBarMouseArrowsTroughAndThumb) {
  ScrollBar& bar = form.scroll_bar("Bar");
  bar.SetMax(100);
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
  bar.SetMax(huge);
  bar.SetValue(huge);
  EXPECT_EQ(bar.ThumbRow(), 13);
  EXPECT_EQ(bar.ValueAtTroughRow(13), huge);
  EXPECT_EQ(bar.ValueAtTroughRow(0), 0);
}

TEST_F(FormTest, UnhandledRuntimeErrorEndsWithTheFatalReport) {
  form.Bind("Pane", EventKind::kMouseDown,
            [](EventArgs&) { throw RuntimeError(ErrorCode::kBadFileNameOrNumber); });
  Send(Event::MouseDown(12, 5));
  EXPECT_EQ(backend.fatal_message(), std::optional<std::string>("Bad file name or number"));
  EXPECT_FALSE(form.running());
  EXPECT_EQ(form.exit_code(), 255);
}

TEST_F(FormTest, InputBoxEditsAndAnswers) {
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
    EXPECT_EQ(form.InputBox("Prompt", "Title"), c.answer);
    EXPECT_EQ(backend.queued(), 0u);
  }
}

TEST_F(FormTest, InputBoxStartsWithTheTextGiven) {
  backend.Enter();
  EXPECT_EQ(form.InputBox("Name", "Title", "relative.tbl"), "relative.tbl");
  backend.Type("x");
  backend.Push(Event::Special(KeyName::kHome));
  backend.Type("y");
  backend.Enter();
  EXPECT_EQ(form.InputBox("Name", "Title", "ab"), "yabx") << "the cursor starts after the text";
  backend.Escape();
  EXPECT_EQ(form.InputBox("Name", "Title", "relative.tbl"), "") << "Cancel is still no answer";
}

TEST_F(FormTest, BoxesShowTheirTextsAndTakeClicks) {
  backend.Type("abc");
  // Find the Cancel button on the presented screen, then click it.
  EXPECT_THROW(form.InputBox("Search for...", "Tavro 2.0 BETA 2"), InputExhausted);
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
  EXPECT_EQ(form.InputBox("Search for...", "Tavro 2.0 BETA 2"), "");

  backend.Push(Event::Key('y'));
  EXPECT_TRUE(form.AskYesNo("Discard?"));
  backend.Enter();
  EXPECT_FALSE(form.AskYesNo("Discard?")) << "Enter answers No by default";
  backend.Escape();
  EXPECT_FALSE(form.AskYesNo("Discard?", true));
}

TEST_F(FormTest, MessageBoxBreaksLinesAtCarriageReturn) {
  EXPECT_THROW(form.MessageBox("first\rsecond"), InputExhausted);
  std::string text = backend.screen().ToString();
  size_t first = text.find("first");
  size_t second = text.find("second");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(second - first, 81u) << "the second line directly below the first";
  backend.Enter();
  form.MessageBox("x");
  EXPECT_EQ(backend.queued(), 0u);
}

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines.push_back("line " + std::to_string(i));
  }
  return lines;
}

TEST_F(FormTest, ListBoxMovesTheSelectionAndPicksWithEnterOrItsKeys) {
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
    const Pick pick = form.ListBox("Hits", NumberedLines(40), "T: table", "t");
    ASSERT_EQ(pick.has_value(), c.pick.has_value()) << c.keys.size() << " keys";
    if (pick) {
      EXPECT_EQ(pick->index, c.pick->index);
      EXPECT_EQ(pick->key, c.pick->key);
    }
    EXPECT_EQ(backend.queued(), 0u);
  }
  EXPECT_FALSE(form.ListBox("Hits", {}, "", "")) << "nothing to pick from";
}

TEST_F(FormTest, ListBoxFillsTheWindowsRowsAndScrollsToTheSelection) {
  backend.Push(Event::Special(KeyName::kEnd));
  EXPECT_THROW(form.ListBox("Hits", NumberedLines(40), "T: table", "T"), InputExhausted);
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

  // A short list is as tall as its lines, centred, and starts at `selected`.
  backend.Enter();
  const auto pick = form.ListBox("Hits", NumberedLines(3), "T: table", "T", 2);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->index, 2u);
  EXPECT_THROW(form.ListBox("Hits", NumberedLines(3), "T: table", "T"), InputExhausted);
  EXPECT_NE(backend.screen().Row(8).find(" Hits "), std::string::npos);
  EXPECT_NE(backend.screen().Row(11).find("line 2"), std::string::npos);
  EXPECT_NE(backend.screen().Row(12).find(" T: table "), std::string::npos);
  EXPECT_EQ(backend.screen().Row(12).find("/3 "), std::string::npos) << "all lines in view";
}

TEST_F(FormTest, ListBoxPressSelectsAndASecondPressPicks) {
  // Three lines in rows 9 to 11.
  backend.Push(Event::MouseDown(40, 11));
  backend.Push(Event::MouseUp(40, 11));
  backend.Push(Event::MouseDown(40, 10));
  backend.Push(Event::MouseDown(40, 10));
  const auto pick = form.ListBox("Hits", NumberedLines(3), "", "");
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->index, 1u);
  EXPECT_EQ(backend.queued(), 0u);
}

}  // namespace
}  // namespace tavro::host
