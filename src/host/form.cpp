#include "host/form.h"

#include <algorithm>
#include <new>

#include "host/error.h"
#include "host/headless_backend.h"

namespace tavro::host {

namespace {

constexpr uint8_t kDesktop = Attr(kBlack, kWhite);
constexpr uint8_t kMenuBar = Attr(kWhite, kBlack);
constexpr uint8_t kMenuAccess = Attr(kWhite, kRed);
constexpr uint8_t kMenuSelected = Attr(kBlack, kWhite);
constexpr uint8_t kMenuSelectedAccess = Attr(kBlack, kBrightRed);
constexpr uint8_t kMenuDisabled = Attr(kWhite, kGrey);
constexpr uint8_t kBoxAttr = Attr(kWhite, kBlack);
constexpr uint8_t kButtonFocused = Attr(kBlue, kBrightWhite);
constexpr uint8_t kFieldAttr = Attr(kBlack, kBrightWhite);
constexpr uint8_t kFieldCursor = Attr(kWhite, kBlack);
constexpr size_t kInputLimit = 4096;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

int64_t I64(size_t n) {
  return static_cast<int64_t>(n);
}

int64_t Len(std::string_view s) {
  return I64(s.size());
}

bool IsEnter(const Event& e) {
  return e.IsKey(13);
}
bool IsEscape(const Event& e) {
  return e.IsKey(27);
}

}  // namespace

// A modal box: a message, a Yes/No question or an input box.
struct Form::Box {
  enum class Kind { kMessage, kYesNo, kInput };
  Kind kind = Kind::kMessage;
  std::vector<std::string> lines;
  std::string title;
  std::vector<std::string> buttons;
  // kInput: 0 the field, 1 OK, 2 Cancel. Otherwise the button index.
  int focus = 0;
  std::string text;
  size_t cursor = 0;
  size_t scroll = 0;
  Rect rect;
  int result = -1;

  int64_t field_width() const { return rect.width - 4; }
  // Below the frame, the prompt lines and one blank row.
  int64_t field_row() const { return rect.top + 2 + I64(lines.size()); }
  int64_t button_row() const { return rect.top + rect.height - 2; }
  int first_button_focus() const { return kind == Kind::kInput ? 1 : 0; }

  // Left column of button i.
  int64_t ButtonX(size_t i) const {
    int64_t total = 0;
    for (const auto& b : buttons) {
      total += Len(b) + 2;
    }
    total -= 2;
    int64_t x = rect.left + (rect.width - total) / 2;
    for (size_t k = 0; k < i; ++k) {
      x += Len(buttons[k]) + 2;
    }
    return x;
  }
  int ButtonAt(int64_t sx, int64_t sy) const {
    if (sy != button_row()) {
      return -1;
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (sx >= ButtonX(i) && sx < ButtonX(i) + Len(buttons[i])) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
};

struct Form::MenuState {
  static constexpr int kControlMenu = -2;
  int title = -1;
  bool items_open = false;
  int item = -1;
};

Form::Form(Backend& backend) : backend_(backend), menu_state_(std::make_unique<MenuState>()) {
  control_menu_ = {
      {"ControlRestore", "&Restore", "", false},   {"ControlMove", "&Move", "", false},
      {"ControlSize", "&Size", "", false},         {"ControlMinimize", "Mi&nimize", "", false},
      {"ControlMaximize", "Ma&ximize", "", false}, {"ControlSep", "-", "", true},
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
  auto bar = std::make_unique<ScrollBar>(name, rect, tab);
  ScrollBar& ref = *bar;
  bar->set_on_change([this, name] {
    EventArgs args;
    Fire(name, EventKind::kChange, args);
  });
  controls_.push_back(std::move(bar));
  return ref;
}

void Form::AddMenuEntry(MenuEntry entry) {
  menu_.push_back(std::move(entry));
}

void Form::Bind(std::string_view control, EventKind kind, Handler handler) {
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
    throw RuntimeError(ErrorCode::kIllegalFunctionCall);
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

void Form::SetFocus(std::string_view name) {
  Control* c = Find(name);
  if (c != nullptr && c->takes_focus()) {
    focus_ = c;
  }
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
  int64_t n = I64(stops.size());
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
    std::optional<Event> event = NextEvent(-1);
    if (event) {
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
  } catch (const RuntimeError& e) {
    Fatal(e.what());
  } catch (const std::bad_alloc&) {
    Fatal(ErrorMessage(ErrorCode::kOutOfMemory));
  } catch (const std::exception& e) {
    Fatal(e.what());
  }
}

void Form::DeliverPending() {
  while (running_) {
    std::optional<Event> event = NextEvent(0);
    if (!event) {
      break;
    }
    Deliver(*event);
    if (running_) {
      Refresh();
    }
  }
}

void Form::Fatal(std::string_view message) {
  visible_ = false;
  running_ = false;
  exit_code_ = 255;
  capture_.reset();
  backend_.FatalReport(message);
}

void Form::CloseWindow() {
  visible_ = false;
  running_ = false;
  exit_code_ = 0;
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
    if (IsEscape(*e)) {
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
  if (menu_state_->title != -1) {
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
    auto titles = Titles();
    for (size_t i = 0; i < titles.size(); ++i) {
      if (titles[i]->AccessKey() == e.code) {
        OpenMenu(static_cast<int>(i), true);
        return;
      }
    }
    return;
  }
  if (e.IsSpecial(KeyName::kF10)) {
    OpenMenu(0, false);
    return;
  }
  if (e.IsSpecial(KeyName::kF4, kAlt)) {
    CloseWindow();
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

void Form::DispatchMouse(const Event& e) {
  if (capture_) {
    Control* c = capture_->control;
    if (capture_->scroll_thumb) {
      auto& bar = static_cast<ScrollBar&>(*c);
      if (e.type == Event::Type::kMouseMove || e.type == Event::Type::kMouseUp) {
        bar.SetValue(bar.ValueAtTroughRow(e.y - ScreenY(bar) - 1));
      }
      if (e.type == Event::Type::kMouseUp && e.buttons == 0) {
        capture_.reset();
      }
      return;
    }
    EventArgs args;
    args.buttons = e.buttons;
    args.shift = e.mods;
    args.x = e.x - ScreenX(*c) - 1;
    args.y = e.y - ScreenY(*c) - 1;
    args.event = e;
    std::string name = c->name();
    switch (e.type) {
      case Event::Type::kMouseDown:
        args.buttons = e.buttons;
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
          capture_.reset();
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
      auto titles = Titles();
      for (size_t i = 0; i < titles.size(); ++i) {
        int64_t x = TitleX(i);
        if (e.x >= x - 1 && e.x <= x + Len(titles[i]->ShownCaption())) {
          OpenMenu(static_cast<int>(i), true);
          return;
        }
      }
      return;
    }
  }
  Control* c = ControlAt(e.x, e.y);
  if (c == nullptr) {
    return;
  }
  if (c->kind() == ControlKind::kScrollBar) {
    if (e.type == Event::Type::kMouseDown) {
      ScrollBarMouse(static_cast<ScrollBar&>(*c), e);
    }
    return;
  }
  if (c->kind() != ControlKind::kPictureBox) {
    return;
  }
  auto& box = static_cast<PictureBox&>(*c);
  EventArgs args;
  args.buttons = e.buttons;
  args.shift = e.mods;
  args.x = e.x - ScreenX(box) - 1;
  args.y = e.y - ScreenY(box) - 1;
  args.event = e;
  bool inner =
      args.x >= 0 && args.x < box.inner_width() && args.y >= 0 && args.y < box.inner_height();
  if (e.type == Event::Type::kMouseDown) {
    focus_ = &box;
    if (inner) {
      capture_ = Capture{&box, false};
      Fire(box.name(), EventKind::kMouseDown, args);
    }
  } else if (e.type == Event::Type::kMouseMove) {
    Fire(box.name(), EventKind::kMouseMove, args);
  }
}

void Form::ScrollBarMouse(ScrollBar& bar, const Event& e) {
  focus_ = &bar;
  int64_t row = e.y - ScreenY(bar);
  if (row == 0) {
    bar.Step(-bar.small_change());
  } else if (row == bar.outer_height() - 1) {
    bar.Step(bar.small_change());
  } else {
    int64_t trough_row = row - 1;
    int64_t thumb = bar.ThumbRow();
    if (trough_row < thumb) {
      bar.Step(-bar.large_change());
    } else if (trough_row > thumb) {
      bar.Step(bar.large_change());
    } else {
      capture_ = Capture{&bar, true};
    }
  }
}

// ---------------------------------------------------------------- menus

std::vector<const MenuEntry*> Form::Titles() const {
  std::vector<const MenuEntry*> out;
  for (const auto& m : menu_) {
    if (m.parent.empty()) {
      out.push_back(&m);
    }
  }
  return out;
}

std::vector<const MenuEntry*> Form::Items(std::string_view title) const {
  std::vector<const MenuEntry*> out;
  for (const auto& m : menu_) {
    if (m.parent == title) {
      out.push_back(&m);
    }
  }
  return out;
}

int64_t Form::TitleX(size_t index) const {
  auto titles = Titles();
  int64_t x = window_.rect.left + 2;
  for (size_t i = 0; i < index && i < titles.size(); ++i) {
    x += Len(titles[i]->ShownCaption()) + 2;
  }
  return x;
}

std::string Form::open_menu() const {
  if (menu_state_->title == MenuState::kControlMenu) {
    return "control";
  }
  if (menu_state_->title < 0) {
    return "";
  }
  return Titles()[static_cast<size_t>(menu_state_->title)]->name;
}

std::vector<const MenuEntry*> Form::MenuItems(int title) const {
  if (title != MenuState::kControlMenu) {
    return Items(Titles()[static_cast<size_t>(title)]->name);
  }
  std::vector<const MenuEntry*> out;
  for (const auto& e : control_menu_) {
    out.push_back(&e);
  }
  return out;
}

Rect Form::DropDownRect() const {
  const MenuState& s = *menu_state_;
  const std::vector<const MenuEntry*> items = MenuItems(s.title);
  const int64_t left = s.title == MenuState::kControlMenu
                           ? window_.rect.left
                           : TitleX(static_cast<size_t>(s.title)) - 1;
  int64_t width = 0;
  for (const auto* item : items) {
    width = std::max(width, Len(item->ShownCaption()));
  }
  return Rect{left, window_.rect.top + 2, width + 4, I64(items.size()) + 2};
}

void Form::OpenMenu(int title, bool with_items) {
  if (title != MenuState::kControlMenu && Titles().empty()) {
    return;
  }
  MenuState& s = *menu_state_;
  s.title = title;
  s.items_open = with_items;
  s.item = -1;
  const std::vector<const MenuEntry*> items = MenuItems(title);
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i]->separator() && items[i]->enabled) {
      s.item = static_cast<int>(i);
      break;
    }
  }
}

void Form::CloseMenu() {
  *menu_state_ = MenuState{};
}

void Form::ChooseItem(const MenuEntry& item) {
  if (item.separator() || !item.enabled) {
    return;
  }
  std::string name = item.name;
  CloseMenu();
  if (name == "ControlClose") {
    CloseWindow();
    return;
  }
  Refresh();
  EventArgs args;
  Fire(name, EventKind::kClick, args);
}

bool Form::MenuKey(const Event& e) {
  MenuState& s = *menu_state_;
  auto titles = Titles();
  const bool control = s.title == MenuState::kControlMenu;
  const std::vector<const MenuEntry*> items = MenuItems(s.title);
  auto step_item = [&](int direction) {
    if (items.empty()) {
      return;
    }
    int n = static_cast<int>(items.size());
    int i = s.item;
    for (int k = 0; k < n; ++k) {
      i = ((i < 0 ? (direction > 0 ? -1 : 0) : i) + direction + n) % n;
      if (!items[static_cast<size_t>(i)]->separator() && items[static_cast<size_t>(i)]->enabled) {
        s.item = i;
        return;
      }
    }
  };
  auto step_title = [&](int direction) {
    int n = static_cast<int>(titles.size());
    if (n == 0) {
      return;
    }
    int next = control ? (direction > 0 ? 0 : n - 1) : (s.title + direction + n) % n;
    OpenMenu(next, s.items_open);
  };

  if (IsEscape(e) || e.IsSpecial(KeyName::kF10)) {
    CloseMenu();
  } else if (e.IsSpecial(KeyName::kLeft)) {
    step_title(-1);
  } else if (e.IsSpecial(KeyName::kRight)) {
    step_title(+1);
  } else if (e.IsSpecial(KeyName::kDown)) {
    if (!s.items_open) {
      s.items_open = true;
    } else {
      step_item(+1);
    }
  } else if (e.IsSpecial(KeyName::kUp)) {
    if (s.items_open) {
      step_item(-1);
    }
  } else if (IsEnter(e)) {
    if (!s.items_open) {
      s.items_open = true;
    } else if (s.item >= 0) {
      ChooseItem(*items[static_cast<size_t>(s.item)]);
    }
  } else if (e.type == Event::Type::kKey || e.type == Event::Type::kAlt) {
    int c = e.code;
    if (c >= 'A' && c <= 'Z') {
      c = c - 'A' + 'a';
    }
    if (s.items_open && e.type == Event::Type::kKey) {
      for (const auto* item : items) {
        if (!item->separator() && item->AccessKey() == c) {
          ChooseItem(*item);
          return true;
        }
      }
    } else {
      for (size_t i = 0; i < titles.size(); ++i) {
        if (titles[i]->AccessKey() == c) {
          OpenMenu(static_cast<int>(i), true);
          return true;
        }
      }
    }
  }
  return true;
}

bool Form::MenuMouse(const Event& e) {
  MenuState& s = *menu_state_;
  const Rect& w = window_.rect;
  if (e.type == Event::Type::kWheel) {
    return true;
  }
  if (e.y == w.top + 1 && s.title != MenuState::kControlMenu) {
    auto titles = Titles();
    for (size_t i = 0; i < titles.size(); ++i) {
      int64_t x = TitleX(i);
      if (e.x >= x - 1 && e.x <= x + Len(titles[i]->ShownCaption())) {
        if (e.type == Event::Type::kMouseDown) {
          if (s.title == static_cast<int>(i) && s.items_open) {
            CloseMenu();
          } else {
            OpenMenu(static_cast<int>(i), true);
          }
        } else if (e.type == Event::Type::kMouseMove && e.buttons != 0 &&
                   s.title != static_cast<int>(i)) {
          OpenMenu(static_cast<int>(i), true);
        }
        return true;
      }
    }
  }
  if (s.items_open) {
    Rect r = DropDownRect();
    if (r.Contains(e.x, e.y)) {
      const std::vector<const MenuEntry*> items = MenuItems(s.title);
      int64_t index = e.y - r.top - 1;
      if (index >= 0 && index < I64(items.size())) {
        const MenuEntry& item = *items[static_cast<size_t>(index)];
        if (!item.separator() && item.enabled) {
          s.item = static_cast<int>(index);
          if (e.type == Event::Type::kMouseUp) {
            ChooseItem(item);
          }
        }
      }
      return true;
    }
  }
  if (e.type == Event::Type::kMouseDown) {
    CloseMenu();
  }
  return true;
}

void Form::DrawMenuBar(Screen& screen) const {
  const Rect& w = window_.rect;
  const MenuState& s = *menu_state_;
  screen.Fill({w.left + 1, w.top + 1, w.width - 2, 1}, ' ', kMenuBar);
  auto titles = Titles();
  for (size_t i = 0; i < titles.size(); ++i) {
    bool open = s.title == static_cast<int>(i);
    int64_t x = TitleX(i);
    std::string shown = titles[i]->ShownCaption();
    screen.Fill({x - 1, w.top + 1, Len(shown) + 2, 1}, ' ', open ? kMenuSelected : kMenuBar);
    screen.PutText(x, w.top + 1, shown, open ? kMenuSelected : kMenuBar);
    int64_t a = titles[i]->AccessIndex();
    if (a >= 0) {
      screen.Put(x + a, w.top + 1, static_cast<uint8_t>(shown[static_cast<size_t>(a)]),
                 open ? kMenuSelectedAccess : kMenuAccess);
    }
  }
}

void Form::DrawDropDown(Screen& screen) const {
  const MenuState& s = *menu_state_;
  if (s.title == -1 || !s.items_open) {
    return;
  }
  const std::vector<const MenuEntry*> items = MenuItems(s.title);
  Rect r = DropDownRect();
  screen.Fill(r, ' ', kMenuBar);
  screen.Frame(r, Screen::FrameStyle::kSingle, kMenuBar);
  for (size_t i = 0; i < items.size(); ++i) {
    int64_t y = r.top + 1 + I64(i);
    const MenuEntry& item = *items[i];
    if (item.separator()) {
      screen.Put(r.left, y, 0xC3, kMenuBar);
      for (int64_t x = r.left + 1; x < r.left + r.width - 1; ++x) {
        screen.Put(x, y, 0xC4, kMenuBar);
      }
      screen.Put(r.left + r.width - 1, y, 0xB4, kMenuBar);
      continue;
    }
    bool selected = s.item == static_cast<int>(i);
    uint8_t attr = !item.enabled ? kMenuDisabled : selected ? kMenuSelected : kMenuBar;
    screen.Fill({r.left + 1, y, r.width - 2, 1}, ' ', attr);
    std::string shown = item.ShownCaption();
    screen.PutText(r.left + 2, y, shown, attr);
    int64_t a = item.AccessIndex();
    if (a >= 0 && item.enabled) {
      screen.Put(r.left + 2 + a, y, static_cast<uint8_t>(shown[static_cast<size_t>(a)]),
                 selected ? kMenuSelectedAccess : kMenuAccess);
    }
  }
}

// ---------------------------------------------------------------- drawing

const Screen& Form::Compose() {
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

// ---------------------------------------------------------------- boxes

void Form::DrawBox(Screen& screen, const Box& box) const {
  const Rect& r = box.rect;
  screen.Fill(r, ' ', kBoxAttr);
  screen.Frame(r, Screen::FrameStyle::kDouble, kBoxAttr);
  if (!box.title.empty()) {
    std::string title = " " + box.title + " ";
    screen.PutText(r.left + (r.width - Len(title)) / 2, r.top, title, kBoxAttr);
  }
  for (size_t i = 0; i < box.lines.size(); ++i) {
    screen.PutText(r.left + 2, r.top + 1 + I64(i), box.lines[i], kBoxAttr);
  }
  if (box.kind == Box::Kind::kInput) {
    int64_t y = box.field_row();
    int64_t fw = box.field_width();
    screen.Fill({r.left + 2, y, fw, 1}, ' ', kFieldAttr);
    std::string_view visible = std::string_view(box.text).substr(
        std::min(box.scroll, box.text.size()), static_cast<size_t>(fw));
    screen.PutText(r.left + 2, y, visible, kFieldAttr);
    if (box.focus == 0) {
      int64_t cx = r.left + 2 + static_cast<int64_t>(box.cursor - box.scroll);
      uint8_t ch = box.cursor < box.text.size() ? static_cast<uint8_t>(box.text[box.cursor]) : ' ';
      screen.Put(cx, y, ch, kFieldCursor);
    }
  }
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    bool focused = box.focus == static_cast<int>(i) + box.first_button_focus();
    screen.PutText(box.ButtonX(i), box.button_row(), box.buttons[i],
                   focused ? kButtonFocused : kBoxAttr);
  }
}

static Rect CenteredRect(int64_t width, int64_t height) {
  width = std::min<int64_t>(width, Screen::kWidth);
  height = std::min<int64_t>(height, Screen::kHeight);
  return Rect{(Screen::kWidth - width) / 2, (Screen::kHeight - height) / 2, width, height};
}

int Form::RunBox(Box& box) {
  boxes_.push_back(&box);
  struct Pop {
    std::vector<Box*>& boxes;
    ~Pop() { boxes.pop_back(); }
  } pop{boxes_};
  const int buttons = static_cast<int>(box.buttons.size());
  const int first = box.first_button_focus();
  const int stops = first + buttons;
  while (box.result < 0) {
    Refresh();
    std::optional<Event> got = NextEvent(-1);
    if (!got) {
      continue;
    }
    const Event& e = *got;
    if (e.IsMouse()) {
      int b = box.ButtonAt(e.x, e.y);
      if (b >= 0 && e.type == Event::Type::kMouseDown) {
        box.focus = first + b;
      } else if (b >= 0 && e.type == Event::Type::kMouseUp) {
        box.result = b;
      } else if (box.kind == Box::Kind::kInput && e.type == Event::Type::kMouseDown &&
                 e.y == box.field_row() && e.x >= box.rect.left + 2 &&
                 e.x < box.rect.left + 2 + box.field_width()) {
        box.focus = 0;
        box.cursor =
            std::min(box.text.size(), box.scroll + static_cast<size_t>(e.x - box.rect.left - 2));
      }
      continue;
    }
    if (IsEscape(e)) {
      box.result = buttons - 1;  // OK alone, No, or Cancel
      continue;
    }
    if (IsEnter(e)) {
      box.result = box.focus < first ? 0 : box.focus - first;
      continue;
    }
    if (e.IsKey(9) || e.IsSpecial(KeyName::kBackTab) || e.IsSpecial(KeyName::kBackTab, kShift)) {
      int direction = e.IsKey(9) ? 1 : -1;
      box.focus = (box.focus + direction + stops) % stops;
      continue;
    }
    if (box.kind == Box::Kind::kMessage) {
      if (e.IsKey(' ')) {
        box.result = 0;
      }
      continue;
    }
    if (box.kind == Box::Kind::kYesNo) {
      if (e.IsKey('y') || e.IsKey('Y')) {
        box.result = 0;
      } else if (e.IsKey('n') || e.IsKey('N')) {
        box.result = 1;
      } else if (e.IsSpecial(KeyName::kLeft) || e.IsSpecial(KeyName::kRight)) {
        box.focus = 1 - box.focus;
      } else if (e.IsKey(' ')) {
        box.result = box.focus;
      }
      continue;
    }
    // The input box.
    if (box.focus != 0) {
      if (e.IsKey(' ')) {
        box.result = box.focus - first;
      } else if (e.IsSpecial(KeyName::kLeft) || e.IsSpecial(KeyName::kRight)) {
        box.focus = box.focus == 1 ? 2 : 1;
      }
      continue;
    }
    if (e.type == Event::Type::kKey && e.code >= 32 && e.code != 127) {
      if (box.text.size() < kInputLimit) {
        box.text.insert(box.cursor++, 1, static_cast<char>(e.code));
      }
    } else if (e.IsKey(8) && box.cursor > 0) {
      box.text.erase(--box.cursor, 1);
    } else if (e.IsSpecial(KeyName::kDelete) && box.cursor < box.text.size()) {
      box.text.erase(box.cursor, 1);
    } else if (e.IsSpecial(KeyName::kLeft) && box.cursor > 0) {
      --box.cursor;
    } else if (e.IsSpecial(KeyName::kRight) && box.cursor < box.text.size()) {
      ++box.cursor;
    } else if (e.IsSpecial(KeyName::kHome)) {
      box.cursor = 0;
    } else if (e.IsSpecial(KeyName::kEnd)) {
      box.cursor = box.text.size();
    }
    // Keep the cursor inside the visible part of the field.
    auto fw = static_cast<size_t>(box.field_width());
    if (box.cursor < box.scroll) {
      box.scroll = box.cursor;
    } else if (box.cursor >= box.scroll + fw) {
      box.scroll = box.cursor - fw + 1;
    }
  }
  int result = box.result;
  return result;
}

// Sizes a box to its lines, at least `min_width` wide, with `extra_rows`
// below the lines for the frame, the field and the buttons, and centres it.
static void LayOut(Form::Box& box, int64_t min_width, int64_t extra_rows) {
  int64_t width = min_width;
  for (const auto& line : box.lines) {
    width = std::max(width, Len(line) + 4);
  }
  box.rect = CenteredRect(width, I64(box.lines.size()) + extra_rows);
}

void Form::MessageBox(std::string_view text) {
  Box box;
  box.kind = Box::Kind::kMessage;
  box.lines = SplitLines(text);
  box.buttons = {"< OK >"};
  LayOut(box, 16, 4);
  RunBox(box);
  Refresh();
}

bool Form::AskYesNo(std::string_view text, bool default_yes) {
  Box box;
  box.kind = Box::Kind::kYesNo;
  box.lines = SplitLines(text);
  box.buttons = {"< Yes >", "< No >"};
  box.focus = default_yes ? 0 : 1;
  LayOut(box, 22, 4);
  const int result = RunBox(box);
  Refresh();
  return result == 0;
}

std::string Form::InputBox(std::string_view prompt, std::string_view title) {
  Box box;
  box.kind = Box::Kind::kInput;
  box.lines = SplitLines(prompt);
  box.title = std::string(title);
  box.buttons = {"< OK >", "< Cancel >"};
  LayOut(box, 60, 6);
  const int result = RunBox(box);
  Refresh();
  return result == 0 ? box.text : std::string();
}

}  // namespace tavro::host
