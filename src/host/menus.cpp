// The menu bar, its drop-downs and the control menu: opening, keys, the
// mouse, choosing an item, drawing.
#include "host/form.h"

#include <algorithm>

namespace tavro::host {

namespace {

constexpr uint8_t kMenuBar = Attr(kWhite, kBlack);
constexpr uint8_t kMenuAccess = Attr(kWhite, kRed);
constexpr uint8_t kMenuSelected = Attr(kBlack, kWhite);
constexpr uint8_t kMenuSelectedAccess = Attr(kBlack, kBrightRed);
constexpr uint8_t kMenuDisabled = Attr(kWhite, kGrey);
// The check mark of a checked item: the square root sign of code page 437.
constexpr uint8_t kCheckMark = 0xFB;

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
  if (menu_state_.title == MenuState::kControlMenu) {
    return "control";
  }
  if (menu_state_.title < 0) {
    return "";
  }
  return Titles()[static_cast<size_t>(menu_state_.title)]->name;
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
  const MenuState& s = menu_state_;
  const std::vector<const MenuEntry*> items = MenuItems(s.title);
  const int64_t left = s.title == MenuState::kControlMenu
                           ? window_.rect.left
                           : TitleX(static_cast<size_t>(s.title)) - 1;
  int64_t width = 0;
  int64_t hints = 0;
  for (const auto* item : items) {
    width = std::max(width, Len(item->ShownCaption()));
    hints = std::max(hints, Len(item->key_hint));
  }
  // The keys stand in a column of their own, two blanks from the captions.
  if (hints > 0) {
    width += 2 + hints;
  }
  return Rect{left, window_.rect.top + 2, width + 4, I64(items.size()) + 2};
}

void Form::OpenMenu(int title, bool with_items) {
  if (title != MenuState::kControlMenu && Titles().empty()) {
    return;
  }
  MenuState& s = menu_state_;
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

void Form::OpenMenuByAccessKey(int code) {
  auto titles = Titles();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i]->AccessKey() == code) {
      OpenMenu(static_cast<int>(i), true);
      return;
    }
  }
}

void Form::OpenMenuAt(int64_t x) {
  auto titles = Titles();
  for (size_t i = 0; i < titles.size(); ++i) {
    int64_t left = TitleX(i);
    if (x >= left - 1 && x <= left + Len(titles[i]->ShownCaption())) {
      OpenMenu(static_cast<int>(i), true);
      return;
    }
  }
}

void Form::CloseMenu() {
  menu_state_ = MenuState{};
}

void Form::ChooseItem(const MenuEntry& item) {
  if (item.separator() || !item.enabled) {
    return;
  }
  std::string name = item.name;
  CloseMenu();
  if (name == "ControlClose") {
    RequestClose();
    return;
  }
  Refresh();
  EventArgs args;
  Fire(name, EventKind::kClick, args);
}

bool Form::MenuKey(const Event& e) {
  MenuState& s = menu_state_;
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
  MenuState& s = menu_state_;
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
  const MenuState& s = menu_state_;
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

void Form::SetMenuChecked(std::string_view name, bool checked) {
  for (MenuEntry& entry : menu_) {
    if (entry.name == name) {
      entry.checked = checked;
    }
  }
}

void Form::DrawDropDown(Screen& screen) const {
  const MenuState& s = menu_state_;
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
    if (item.checked) {
      screen.Put(r.left + 1, y, kCheckMark, attr);
    }
    screen.PutText(r.left + 2, y, shown, attr);
    if (!item.key_hint.empty()) {
      screen.PutText(r.left + r.width - 2 - Len(item.key_hint), y, item.key_hint, attr);
    }
    int64_t a = item.AccessIndex();
    if (a >= 0 && item.enabled) {
      screen.Put(r.left + 2 + a, y, static_cast<uint8_t>(shown[static_cast<size_t>(a)]),
                 selected ? kMenuSelectedAccess : kMenuAccess);
    }
  }
}

}  // namespace tavro::host
