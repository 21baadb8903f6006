// The mouse: a press captures it for the control and the part pressed until
// the last button is released; the scroll bar's arrows and trough repeat
// while held, its thumb follows a drag.
#include "host/form.h"

#include <algorithm>
#include <limits>

namespace tavro::host {

namespace {

EventArgs PointerArgs(const Event& e, int64_t inner_left, int64_t inner_top) {
  EventArgs args;
  args.buttons = e.buttons;
  args.shift = e.mods;
  args.x = e.x - inner_left;
  args.y = e.y - inner_top;
  args.event = e;
  return args;
}

}  // namespace

void Form::DispatchMouse(const Event& e) {
  if (capture_ && e.type == Event::Type::kMouseMove && e.buttons == 0) {
    // A move with no button held: the release was lost on the way, so the
    // press is over and this is a plain move.
    ReleaseCapture();
  }
  if (capture_) {
    CapturedMouse(e);
    return;
  }
  if (!visible_) {
    return;
  }
  const Rect& w = window_.rect;
  if (e.type == Event::Type::kWheel) {
    if (w.Contains(e.x, e.y)) {
      for (const auto& c : controls_) {
        if (c->kind() == ControlKind::kScrollBar) {
          auto& bar = static_cast<ScrollBar&>(*c);
          bar.Step(e.code * bar.small_change());
          break;
        }
      }
    }
    return;
  }
  if (e.type == Event::Type::kMouseDown) {
    if (e.y == w.top && e.x >= w.left + 1 && e.x <= w.left + 3) {
      OpenMenu(MenuState::kControlMenu, true);
      return;
    }
    if (e.y == w.top + 1 && e.x < w.left + w.width - 1) {
      OpenMenuAt(e.x);
      return;
    }
    Press(e);
    return;
  }
  // Without a capture only a move with no button held reaches a picture box:
  // a drag that began on a menu or in a box is nobody's.
  Control* c = ControlAt(e.x, e.y);
  if (e.type == Event::Type::kMouseMove && e.buttons == 0 && c != nullptr &&
      c->kind() == ControlKind::kPictureBox) {
    EventArgs args = PointerArgs(e, ScreenX(*c) + 1, ScreenY(*c) + 1);
    Fire(c->name(), EventKind::kMouseMove, args);
  }
}

void Form::Press(const Event& e) {
  Control* c = ControlAt(e.x, e.y);
  // Whatever was pressed holds the mouse, a label or the desktop too, so
  // that the drag that follows reaches no other control.
  capture_ = Capture{c, Capture::Part::kNothing, e.x, e.y};
  if (c == nullptr) {
    return;
  }
  if (c->kind() == ControlKind::kScrollBar) {
    PressScrollBar(static_cast<ScrollBar&>(*c), e);
    return;
  }
  if (c->kind() != ControlKind::kPictureBox) {
    return;
  }
  auto& box = static_cast<PictureBox&>(*c);
  focus_ = &box;
  EventArgs args = PointerArgs(e, ScreenX(box) + 1, ScreenY(box) + 1);
  if (args.x >= 0 && args.x < box.inner_width() && args.y >= 0 && args.y < box.inner_height()) {
    capture_->part = Capture::Part::kPointer;
    Fire(box.name(), EventKind::kMouseDown, args);
  }
}

void Form::CapturedMouse(const Event& e) {
  Capture& capture = *capture_;
  capture.x = e.x;
  capture.y = e.y;
  const bool released = e.type == Event::Type::kMouseUp && e.buttons == 0;
  switch (capture.part) {
    case Capture::Part::kPointer:
      PointerMouse(e);
      return;
    case Capture::Part::kThumb:
      if (e.type == Event::Type::kMouseMove || e.type == Event::Type::kMouseUp) {
        DragThumb(static_cast<ScrollBar&>(*capture.control), e.y);
      }
      break;
    default:
      break;
  }
  if (released) {
    ReleaseCapture();
  }
}

void Form::PointerMouse(const Event& e) {
  Control* c = capture_->control;
  EventArgs args = PointerArgs(e, ScreenX(*c) + 1, ScreenY(*c) + 1);
  const std::string name = c->name();
  switch (e.type) {
    case Event::Type::kMouseDown:
      Fire(name, EventKind::kMouseDown, args);
      break;
    case Event::Type::kMouseMove:
      Fire(name, EventKind::kMouseMove, args);
      break;
    case Event::Type::kMouseUp: {
      args.buttons = e.button;
      Fire(name, EventKind::kMouseUp, args);
      if (e.buttons == 0) {
        bool inside = ControlAt(e.x, e.y) == c;
        ReleaseCapture();
        if (inside) {
          EventArgs click;
          Fire(name, EventKind::kClick, click);
        }
      }
      break;
    }
    default:
      break;
  }
}

void Form::ReleaseCapture() {
  capture_.reset();
  repeat_at_ = -1;
}

Form::Capture::Part Form::ScrollBarPart(const ScrollBar& bar, int64_t sx, int64_t sy) const {
  const int64_t row = sy - ScreenY(bar);
  if (sx != ScreenX(bar) || row < 0 || row >= bar.outer_height()) {
    return Capture::Part::kNothing;
  }
  if (row == 0) {
    return Capture::Part::kLineUp;
  }
  if (row == bar.outer_height() - 1) {
    return Capture::Part::kLineDown;
  }
  const int64_t thumb = bar.ThumbRow();
  if (row - 1 < thumb) {
    return Capture::Part::kPageUp;
  }
  return row - 1 > thumb ? Capture::Part::kPageDown : Capture::Part::kThumb;
}

void Form::PressScrollBar(ScrollBar& bar, const Event& e) {
  focus_ = &bar;
  const Capture::Part part = ScrollBarPart(bar, e.x, e.y);
  capture_->part = part;
  if (part != Capture::Part::kThumb) {
    repeat_at_ = backend_.NowMs() + kRepeatDelayMs;
    StepScrollBar(bar, part);
  }
}

void Form::StepScrollBar(ScrollBar& bar, Capture::Part part) {
  switch (part) {
    case Capture::Part::kLineUp:
      bar.Step(-bar.small_change());
      break;
    case Capture::Part::kLineDown:
      bar.Step(bar.small_change());
      break;
    case Capture::Part::kPageUp:
      bar.Step(-bar.large_change());
      break;
    case Capture::Part::kPageDown:
      bar.Step(bar.large_change());
      break;
    default:
      break;
  }
}

void Form::DragThumb(ScrollBar& bar, int64_t sy) {
  const int64_t row = std::clamp<int64_t>(sy - ScreenY(bar) - 1, 0, bar.trough_length() - 1);
  // The value changes only when the thumb moves to another cell: a press and
  // release where it stands leaves the page alone.
  if (row != bar.ThumbRow()) {
    bar.SetValue(bar.ValueAtTroughRow(row));
  }
}

bool Form::RepeatDue() const {
  return repeat_at_ >= 0 && backend_.NowMs() >= repeat_at_;
}

int Form::WaitTimeout(int idle_ms) const {
  if (repeat_at_ < 0) {
    return idle_ms;
  }
  const int64_t left = std::max<int64_t>(repeat_at_ - backend_.NowMs(), 0);
  return static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max()));
}

void Form::Repeat() {
  if (!RepeatDue()) {
    return;
  }
  if (!capture_ || capture_->control == nullptr ||
      capture_->control->kind() != ControlKind::kScrollBar) {
    repeat_at_ = -1;
    return;
  }
  repeat_at_ = backend_.NowMs() + kRepeatIntervalMs;
  // Only while the pointer is over the part pressed: the trough stops once
  // the thumb has reached the pointer, as it does in every scroll bar.
  auto& bar = static_cast<ScrollBar&>(*capture_->control);
  if (ScrollBarPart(bar, capture_->x, capture_->y) == capture_->part) {
    StepScrollBar(bar, capture_->part);
  }
}

}  // namespace tavro::host
