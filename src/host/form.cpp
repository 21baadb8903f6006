#include "host/form.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "base/error.h"

namespace tavro::host {

namespace {

constexpr uint8_t kDesktop = Attr(kBlack, kWhite);

int64_t Len(std::string_view s) {
  return static_cast<int64_t>(s.size());
}

}  // namespace

Form::Form(Backend& backend) : backend_(backend) {
  // A window that fills the terminal cannot be moved, sized or minimised:
  // the control menu offers only what works.
  control_menu_ = {
      {"ControlClose", "&Close", "", true},
  };
}

Form::~Form() = default;

void Form::CreateWindow(const WindowProperties& properties) {
  window_ = properties;
}

PictureBox& Form::AddPictureBox(std::string name, Rect rect, uint8_t back, uint8_t fore, int tab) {
  auto box = std::make_unique<PictureBox>(std::move(name), rect, back, fore, tab);
  PictureBox& ref = *box;
  controls_.push_back(std::move(box));
  return ref;
}

Label& Form::AddLabel(std::string name,
                      Rect rect,
                      uint8_t back,
                      uint8_t fore,
                      std::string caption) {
  auto label = std::make_unique<Label>(std::move(name), rect, back, fore, std::move(caption));
  Label& ref = *label;
  controls_.push_back(std::move(label));
  return ref;
}

ScrollBar& Form::AddScrollBar(std::string name, int tab) {
  // Attached to the right edge: from the row below the top frame row, down
  // the height of the client area and the menu bar.
  Rect rect{
      window_.rect.width - 1,
      -1,
      1,
      window_.rect.height - 3,
  };
  auto bar = std::make_unique<ScrollBar>(std::move(name), rect, tab);
  ScrollBar& ref = *bar;
  bar->set_on_change([this, bar_name = ref.name()](int64_t value) {
    EventArgs args;
    args.value = value;
    Fire(bar_name, EventKind::kChange, args);
  });
  controls_.push_back(std::move(bar));
  return ref;
}

void Form::AddMenuEntry(MenuEntry entry) {
  menu_.push_back(std::move(entry));
}

void Form::Bind(std::string_view control, EventKind kind, Handler handler) {
  const bool menu_entry = std::any_of(menu_.begin(), menu_.end(),
                                      [control](const MenuEntry& e) { return e.name == control; });
  if (control != window_.name && Find(control) == nullptr && !menu_entry) {
    throw std::logic_error("a binding names no control: " + std::string(control));
  }
  bindings_[{std::string(control), kind}] = std::move(handler);
}

Control* Form::Find(std::string_view name) const {
  for (const auto& c : controls_) {
    if (c->name() == name) {
      return c.get();
    }
  }
  return nullptr;
}

template <typename T>
static T& Checked(Control* control, ControlKind kind) {
  if (control == nullptr || control->kind() != kind) {
    throw base::RuntimeError(base::ErrorCode::kIllegalFunctionCall);
  }
  return static_cast<T&>(*control);
}

PictureBox& Form::picture(std::string_view name) {
  return Checked<PictureBox>(Find(name), ControlKind::kPictureBox);
}
Label& Form::label(std::string_view name) {
  return Checked<Label>(Find(name), ControlKind::kLabel);
}
ScrollBar& Form::scroll_bar(std::string_view name) {
  return Checked<ScrollBar>(Find(name), ControlKind::kScrollBar);
}

int64_t Form::ScreenX(const Control& control) const {
  if (control.kind() == ControlKind::kScrollBar) {
    return window_.rect.left + control.rect().left;
  }
  return window_.rect.left + 1 + control.rect().left;
}

int64_t Form::ScreenY(const Control& control) const {
  // The client area starts below the top frame row and the menu bar.
  return window_.rect.top + 2 + control.rect().top;
}

Control* Form::ControlAt(int64_t sx, int64_t sy) const {
  // Later controls are drawn over earlier ones.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    const Control& c = **it;
    if (Rect{ScreenX(c), ScreenY(c), c.outer_width(), c.outer_height()}.Contains(sx, sy)) {
      return it->get();
    }
  }
  return nullptr;
}

Handler* Form::Binding(std::string_view control, EventKind kind) {
  auto it = bindings_.find({std::string(control), kind});
  return it == bindings_.end() ? nullptr : &it->second;
}

bool Form::Fire(std::string_view control, EventKind kind, EventArgs& args) {
  Handler* handler = Binding(control, kind);
  if (handler == nullptr) {
    return false;
  }
  // A copy, so that a handler that rebinds its own pair stays alive.
  Handler run = *handler;
  run(args);
  return true;
}

void Form::MoveFocus(int direction) {
  std::vector<Control*> stops;
  for (const auto& c : controls_) {
    if (c->takes_focus()) {
      stops.push_back(c.get());
    }
  }
  if (stops.empty()) {
    return;
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](Control* a, Control* b) { return a->tab_index() < b->tab_index(); });
  auto it = std::find(stops.begin(), stops.end(), focus_);
  auto n = static_cast<int64_t>(stops.size());
  int64_t index = it == stops.end() ? 0 : (it - stops.begin() + direction + n) % n;
  focus_ = stops[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- running

void Form::Start() {
  running_ = true;
  exit_code_ = 0;
  Guarded([this] {
    EventArgs args;
    Fire(window_.name, EventKind::kLoad, args);
  });
  if (running_) {
    Show();
  }
}

void Form::Show() {
  if (focus_ == nullptr) {
    MoveFocus(0);
  }
  visible_ = true;
  Refresh();
}

int Form::Run() {
  Start();
  while (running_) {
    if (RepeatDue()) {
      Guarded([this] { Repeat(); });
    } else if (std::optional<Event> event = NextEvent(WaitTimeout(-1))) {
      Deliver(*event);
    }
    if (running_) {
      Refresh();
    }
  }
  backend_.Shutdown();
  return exit_code_;
}

void Form::Deliver(const Event& event) {
  Guarded([&] { Dispatch(event); });
}

void Form::Guarded(const std::function<void()>& run) {
  try {
    run();
  } catch (const InputExhausted&) {
    throw;  // a test's script ran out, not the program
  } catch (const base::RuntimeError& e) {
    Fatal(e.what());
  } catch (const std::bad_alloc&) {
    Fatal(base::ErrorMessage(base::ErrorCode::kOutOfMemory));
  } catch (const std::exception& e) {
    Fatal(e.what());
  }
}

void Form::DeliverPending() {
  while (running_) {
    if (RepeatDue()) {
      Guarded([this] { Repeat(); });
    } else if (std::optional<Event> event = NextEvent(WaitTimeout(0))) {
      Deliver(*event);
    } else if (!RepeatDue()) {
      break;
    }
    if (running_) {
      Refresh();
    }
  }
}

void Form::Fatal(std::string_view message) {
  visible_ = false;
  running_ = false;
  exit_code_ = 255;
  ReleaseCapture();
  backend_.FatalReport(message);
}

void Form::CloseWindow() {
  visible_ = false;
  running_ = false;
  exit_code_ = 0;
}

void Form::RequestClose() {
  EventArgs args;
  if (Fire(window_.name, EventKind::kQueryClose, args) && args.handled) {
    return;
  }
  CloseWindow();
}

std::optional<Event> Form::NextEvent(int timeout_ms) {
  if (!pending_.empty()) {
    Event e = pending_.front();
    pending_.pop_front();
    return e;
  }
  return backend_.Poll(timeout_ms);
}

bool Form::EscapePressed() {
  bool escape = false;
  while (std::optional<Event> e = backend_.Poll(0)) {
    if (e->IsKey(27)) {
      escape = true;
    } else {
      pending_.push_back(*e);
    }
  }
  return escape;
}

// ---------------------------------------------------------------- dispatch

void Form::Dispatch(const Event& event) {
  if (event.type == Event::Type::kResize) {
    return;
  }
  if (menu_open()) {
    if (event.IsMouse()) {
      MenuMouse(event);
    } else {
      MenuKey(event);
    }
    return;
  }
  if (event.IsMouse()) {
    DispatchMouse(event);
  } else {
    DispatchKey(event);
  }
}

void Form::DispatchKey(const Event& e) {
  EventArgs preview;
  preview.event = e;
  preview.key_code = e.code;
  if (Fire(window_.name, EventKind::kKeyPreview, preview) && preview.handled) {
    return;
  }
  if (e.type == Event::Type::kAlt) {
    if (e.code == ' ') {
      OpenMenu(MenuState::kControlMenu, true);
      return;
    }
    OpenMenuByAccessKey(e.code);
    return;
  }
  if (e.IsSpecial(KeyName::kF10)) {
    OpenMenu(0, false);
    return;
  }
  if (e.IsSpecial(KeyName::kF4, kAlt)) {
    RequestClose();
    return;
  }
  if (e.IsKey(9)) {
    MoveFocus(+1);
    return;
  }
  if (e.IsSpecial(KeyName::kBackTab) || e.IsSpecial(KeyName::kBackTab, kShift)) {
    MoveFocus(-1);
    return;
  }
  // A character beyond code page 437 has no code: it goes to the control as
  // a key down, for a handler that takes text.
  if (focus_ == nullptr) {
    return;
  }
  EventArgs args;
  args.event = e;
  if (e.type == Event::Type::kKey) {
    args.key_code = e.code;
    Fire(focus_->name(), EventKind::kKeyPress, args);
    return;
  }
  if (Fire(focus_->name(), EventKind::kKeyDown, args)) {
    return;
  }
  if (focus_->kind() == ControlKind::kScrollBar) {
    ScrollBarKey(static_cast<ScrollBar&>(*focus_), e);
  }
}

bool Form::ScrollBarKey(ScrollBar& bar, const Event& e) {
  if (e.type != Event::Type::kSpecial) {
    return false;
  }
  switch (e.key) {
    case KeyName::kUp:
    case KeyName::kLeft:
      bar.Step(-bar.small_change());
      return true;
    case KeyName::kDown:
    case KeyName::kRight:
      bar.Step(bar.small_change());
      return true;
    case KeyName::kPageUp:
      bar.Step(-bar.large_change());
      return true;
    case KeyName::kPageDown:
      bar.Step(bar.large_change());
      return true;
    case KeyName::kHome:
      bar.SetValue(bar.min());
      return true;
    case KeyName::kEnd:
      bar.SetValue(bar.max());
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- drawing

const Screen& Form::Compose() {
  if (render_) {
    render_();
  }
  screen_.Clear(kDesktop);
  if (visible_) {
    const Rect& w = window_.rect;
    const uint8_t frame = Attr(window_.back, kWhite);
    screen_.Fill(w, ' ', Attr(window_.back, window_.fore));
    screen_.Frame(w, Screen::FrameStyle::kDouble, frame);
    // Control-menu box on the left, minimize and maximize on the right.
    screen_.PutText(w.left + 1, w.top, "[\xF0]", frame);
    screen_.PutText(w.left + w.width - 7, w.top, "[\x1F][\x1E]", frame);
    std::string title = " " + window_.caption + " ";
    screen_.PutText(w.left + (w.width - Len(title)) / 2, w.top, title,
                    Attr(window_.back, kBrightWhite));
    DrawMenuBar(screen_);
    for (const auto& c : controls_) {
      c->Draw(screen_, ScreenX(*c), ScreenY(*c), c.get() == focus_);
    }
    DrawDropDown(screen_);
  }
  for (const Box* box : boxes_) {
    DrawBox(screen_, *box);
  }
  return screen_;
}

void Form::Refresh() {
  backend_.Present(Compose());
}

}  // namespace tavro::host
