// The modal boxes: a message, a Yes/No or Yes/No/Cancel question, an input
// box and a list, each with its own event loop while it is up.
#include "host/form.h"

#include <algorithm>
#include <cctype>

#include "base/cp437.h"
#include "base/escape.h"
#include "base/unicode.h"

namespace tavro::host {

namespace {

constexpr uint8_t kBoxAttr = Attr(kWhite, kBlack);
constexpr uint8_t kButtonFocused = Attr(kBlue, kBrightWhite);
constexpr uint8_t kFieldAttr = Attr(kBlack, kBrightWhite);
// Not the box's own colours: an empty field's cursor would look like a gap
// before the field, which typed text then fills from one cell further left.
constexpr uint8_t kFieldCursor = Attr(kCyan, kBlack);
constexpr size_t kInputLimit = 4096;
// The widest line a box holds: the screen less the frame and a blank on
// either side.
constexpr int64_t kLineLimit = Screen::kWidth - 4;
// Ends text cut for want of rows.
constexpr std::string_view kCutMark = "\u2026";  // …

// The lines of a box's text, which breaks at '\r'. The names in it are shown
// with their format controls escaped, so that none turns a line around or
// breaks it.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (std::string& line : lines) {
    line = base::EscapeFormatControls(line);
  }
  return lines;
}

// Breaks a line longer than `width` at its last blank that fits, else at
// `width` itself; the blank a line breaks at is dropped.
// The bytes of the longest start of UTF-8 `line` that fits in `width` cells.
size_t FittingBytes(std::string_view line, int64_t width) {
  size_t pos = 0;
  int64_t cells = 0;
  while (pos < line.size()) {
    const base::Utf8Char c = base::DecodeUtf8(line, pos);
    cells += c.valid ? base::CharCells(c.ch) : 1;
    if (cells > width) {
      break;
    }
    pos += c.length;
  }
  return pos;
}

// Breaks UTF-8 `line` into lines of at most `width` cells, at a blank where
// there is one, else between characters.
void Wrap(std::string_view line, int64_t width, std::vector<std::string>& out) {
  for (size_t fit = FittingBytes(line, width); fit < line.size(); fit = FittingBytes(line, width)) {
    const size_t blank = line.rfind(' ', fit);
    if (blank == std::string_view::npos || blank == 0) {
      out.emplace_back(line.substr(0, std::max<size_t>(fit, 1)));
      line.remove_prefix(std::max<size_t>(fit, 1));
    } else {
      out.emplace_back(line.substr(0, blank));
      line.remove_prefix(blank + 1);
    }
  }
  out.emplace_back(line);
}

int64_t I64(size_t n) {
  return static_cast<int64_t>(n);
}

int64_t Len(std::string_view s) {
  return I64(s.size());
}

// The cells of text[from, to).
int64_t Width(const std::u32string& text, size_t from, size_t to) {
  int64_t width = 0;
  for (size_t i = from; i < to && i < text.size(); ++i) {
    width += base::CharCells(text[i]);
  }
  return width;
}

// The character a key types into the field, or nothing.
std::optional<char32_t> TypedChar(const Event& e) {
  if (e.type == Event::Type::kKey && e.code >= 32 && e.code != 127) {
    return base::Cp437ToUnicode(static_cast<uint8_t>(e.code));
  }
  // Combining marks too, though they take no cell: a name is kept exactly as
  // typed or pasted.
  if (e.type == Event::Type::kChar) {
    return static_cast<char32_t>(e.code);
  }
  return std::nullopt;
}

bool IsEnter(const Event& e) {
  return e.IsKey(13);
}
bool IsEscape(const Event& e) {
  return e.IsKey(27);
}

}  // namespace

// A modal box: a message, a question, an input box or a list. Its texts are
// UTF-8; the field's text is kept as characters, its cursor and scroll are
// character indices.
struct Form::Box {
  enum class Kind { kMessage, kYesNo, kYesNoCancel, kInput, kList };
  Kind kind = Kind::kMessage;
  std::vector<std::string> lines;
  std::string title;
  std::vector<std::string> buttons;
  // kInput: 0 the field, 1 OK, 2 Cancel. Otherwise the button index.
  int focus = 0;
  std::u32string text;
  size_t cursor = 0;
  size_t scroll = 0;
  Rect rect;
  int result = -1;
  // kList: the lines are the list; `scroll` is its first line shown.
  size_t selected = 0;
  std::string hint;  // on the bottom line
  std::string keys;  // upper-case letters that pick a line, besides Enter
  int key = 13;      // what picked it

  int64_t list_rows() const { return rect.height - 2; }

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

namespace {

void DrawList(Screen& screen, const Form::Box& box) {
  const Rect& r = box.rect;
  for (int64_t row = 0; row < box.list_rows(); ++row) {
    const size_t i = box.scroll + static_cast<size_t>(row);
    if (i >= box.lines.size()) {
      break;
    }
    const uint8_t attr = i == box.selected ? kButtonFocused : kBoxAttr;
    screen.Fill({r.left + 1, r.top + 1 + row, r.width - 2, 1}, ' ', attr);
    screen.PutUtf8(r.left + 2, r.top + 1 + row, box.lines[i], attr, r.left + r.width - 2);
  }
  if (I64(box.lines.size()) > box.list_rows()) {
    const std::string where =
        " " + std::to_string(box.selected + 1) + "/" + std::to_string(box.lines.size()) + " ";
    screen.PutText(r.left + r.width - 2 - Len(where), r.top + r.height - 1, where, kBoxAttr);
  }
  if (!box.hint.empty()) {
    const std::string hint = " " + box.hint + " ";
    screen.PutUtf8(r.left + 2, r.top + r.height - 1, hint, kBoxAttr, r.left + r.width - 2);
  }
}

}  // namespace

void Form::DrawBox(Screen& screen, const Box& box) const {
  const Rect& r = box.rect;
  screen.Fill(r, ' ', kBoxAttr);
  screen.Frame(r, Screen::FrameStyle::kDouble, kBoxAttr);
  if (!box.title.empty()) {
    std::string title = " " + box.title + " ";
    screen.PutUtf8(r.left + (r.width - base::TextCells(title)) / 2, r.top, title, kBoxAttr,
                   screen.width());
  }
  if (box.kind == Box::Kind::kList) {
    DrawList(screen, box);
    return;
  }
  for (size_t i = 0; i < box.lines.size(); ++i) {
    screen.PutUtf8(r.left + 2, r.top + 1 + I64(i), box.lines[i], kBoxAttr, screen.width());
  }
  if (box.kind == Box::Kind::kInput) {
    const int64_t y = box.field_row();
    const int64_t left = r.left + 2;
    const int64_t end = left + box.field_width();
    screen.Fill({left, y, box.field_width(), 1}, ' ', kFieldAttr);
    int64_t x = left;
    for (size_t i = box.scroll; i < box.text.size() && x < end; ++i) {
      const bool cursor = box.focus == 0 && i == box.cursor;
      x += screen.PutChar(x, y, box.text[i], cursor ? kFieldCursor : kFieldAttr);
    }
    if (box.focus == 0 && box.cursor >= box.text.size()) {
      screen.Put(x, y, ' ', kFieldCursor);
    }
  }
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    bool focused = box.focus == static_cast<int>(i) + box.first_button_focus();
    screen.PutText(box.ButtonX(i), box.button_row(), box.buttons[i],
                   focused ? kButtonFocused : kBoxAttr);
  }
}

// Centred on the screen, raised where needed so that it ends on row
// `bottom` - 1 at the latest.
static Rect CenteredRect(int64_t width, int64_t height, int64_t bottom) {
  width = std::min<int64_t>(width, Screen::kWidth);
  height = std::min<int64_t>(height, bottom);
  const int64_t top = std::min((Screen::kHeight - height) / 2, bottom - height);
  return Rect{(Screen::kWidth - width) / 2, top, width, height};
}

int64_t Form::BoxBottom() const {
  const int64_t window_bottom = window_.rect.top + window_.rect.height;
  return window_bottom > 0 ? std::min(window_bottom, Screen::kHeight) : Screen::kHeight;
}

namespace {

// One event for a list box: moves the selection, keeping it in view, or
// closes the box (result 0: picked, 1: cancelled).
void ListEvent(Form::Box& box, const Event& e) {
  const size_t count = box.lines.size();
  const auto rows = static_cast<size_t>(std::max<int64_t>(box.list_rows(), 1));
  size_t& at = box.selected;
  if (IsEnter(e)) {
    box.result = 0;
  } else if (IsEscape(e)) {
    box.result = 1;
  } else if (e.type == Event::Type::kKey && e.code < 128 && std::isalpha(e.code) &&
             box.keys.find(static_cast<char>(std::toupper(e.code))) != std::string::npos) {
    box.key = std::toupper(e.code);
    box.result = 0;
  } else if (e.IsSpecial(KeyName::kUp)) {
    at -= at > 0 ? 1 : 0;
  } else if (e.IsSpecial(KeyName::kDown)) {
    at += at + 1 < count ? 1 : 0;
  } else if (e.IsSpecial(KeyName::kPageUp)) {
    at -= std::min(at, rows);
  } else if (e.IsSpecial(KeyName::kPageDown)) {
    at = std::min(count - 1, at + rows);
  } else if (e.IsSpecial(KeyName::kHome)) {
    at = 0;
  } else if (e.IsSpecial(KeyName::kEnd)) {
    at = count - 1;
  } else if (e.type == Event::Type::kWheel) {
    at = e.code < 0 ? at - std::min<size_t>(at, 3) : std::min(count - 1, at + 3);
  } else if (e.type == Event::Type::kMouseDown && e.button == kLeftButton) {
    const int64_t row = e.y - box.rect.top - 1;
    const bool inside = e.x > box.rect.left && e.x < box.rect.left + box.rect.width - 1 &&
                        row >= 0 && row < box.list_rows();
    if (inside && box.scroll + static_cast<size_t>(row) < count) {
      const size_t line = box.scroll + static_cast<size_t>(row);
      // A press on the line already selected picks it, as a double click would.
      box.result = line == at ? 0 : -1;
      at = line;
    }
  }
  if (at < box.scroll) {
    box.scroll = at;
  } else if (at >= box.scroll + rows) {
    box.scroll = at - rows + 1;
  }
}

}  // namespace

int Form::RunBox(Box& box) {
  // The box takes the mouse: a press held on the window when it opened ends
  // here, or its release would never arrive.
  ReleaseCapture();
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
    if (box.kind == Box::Kind::kList) {
      ListEvent(box, e);
      continue;
    }
    if (e.IsMouse()) {
      int b = box.ButtonAt(e.x, e.y);
      if (b >= 0 && e.type == Event::Type::kMouseDown) {
        box.focus = first + b;
      } else if (b >= 0 && e.type == Event::Type::kMouseUp) {
        box.result = b;
      } else if (box.kind == Box::Kind::kInput && e.type == Event::Type::kMouseDown &&
                 e.y == box.field_row() && e.x >= box.rect.left + 2 &&
                 e.x < box.rect.left + 2 + box.field_width()) {
        // The character whose cells were hit, or the end.
        box.focus = 0;
        const int64_t cell = e.x - box.rect.left - 2;
        box.cursor = box.scroll;
        while (box.cursor < box.text.size() &&
               Width(box.text, box.scroll, box.cursor + 1) <= cell) {
          ++box.cursor;
        }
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
    if (box.kind == Box::Kind::kYesNo || box.kind == Box::Kind::kYesNoCancel) {
      if (e.IsKey('y') || e.IsKey('Y')) {
        box.result = 0;
      } else if (e.IsKey('n') || e.IsKey('N')) {
        box.result = 1;
      } else if (buttons == 3 && (e.IsKey('c') || e.IsKey('C'))) {
        box.result = 2;
      } else if (e.IsSpecial(KeyName::kLeft) || e.IsSpecial(KeyName::kRight)) {
        const int step = e.IsSpecial(KeyName::kRight) ? 1 : buttons - 1;
        box.focus = (box.focus + step) % buttons;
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
    if (const std::optional<char32_t> ch = TypedChar(e)) {
      if (box.text.size() < kInputLimit) {
        box.text.insert(box.cursor++, 1, *ch);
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
    // Keep the cursor's cells (one past the end) inside the visible part of
    // the field.
    if (box.cursor < box.scroll) {
      box.scroll = box.cursor;
    }
    const int64_t cursor_width =
        box.cursor < box.text.size() ? Width(box.text, box.cursor, box.cursor + 1) : 1;
    int64_t shown = Width(box.text, box.scroll, box.cursor);
    while (box.scroll < box.cursor && shown + cursor_width > box.field_width()) {
      shown -= base::CharCells(box.text[box.scroll++]);
    }
  }
  int result = box.result;
  return result;
}

// Sizes a box to its lines, at least `min_width` wide, with `extra_rows`
// below the lines for the frame, the field and the buttons, and centres it.
// Lines too wide for the screen wrap; rows below `bottom` are cut.
static void LayOut(Form::Box& box, int64_t min_width, int64_t extra_rows, int64_t bottom) {
  std::vector<std::string> lines;
  for (const auto& line : box.lines) {
    Wrap(line, kLineLimit, lines);
  }
  const auto rows = static_cast<size_t>(std::max<int64_t>(bottom - extra_rows, 1));
  if (lines.size() > rows) {
    lines.resize(rows);
    std::string& last = lines.back();
    last.resize(FittingBytes(last, kLineLimit - base::TextCells(kCutMark)));
    last += kCutMark;
  }
  box.lines = std::move(lines);
  int64_t width = min_width;
  for (const auto& line : box.lines) {
    width = std::max(width, base::TextCells(line) + 4);
  }
  box.rect = CenteredRect(width, I64(box.lines.size()) + extra_rows, bottom);
}

void Form::Message(std::string_view text) {
  ShowMessage(SplitLines(text));
}

void Form::ShowMessage(std::vector<std::string> lines) {
  Box box;
  box.kind = Box::Kind::kMessage;
  box.lines = std::move(lines);
  box.buttons = {"< OK >"};
  LayOut(box, 16, 4, BoxBottom());
  RunBox(box);
  Refresh();
}

bool Form::Ask(std::string_view text, bool default_yes) {
  Box box;
  box.kind = Box::Kind::kYesNo;
  box.lines = SplitLines(text);
  box.buttons = {"< Yes >", "< No >"};
  box.focus = default_yes ? 0 : 1;
  LayOut(box, 22, 4, BoxBottom());
  const int result = RunBox(box);
  Refresh();
  return result == 0;
}

Form::Answer Form::AskYesNoCancel(std::string_view text) {
  Box box;
  box.kind = Box::Kind::kYesNoCancel;
  box.lines = SplitLines(text);
  box.buttons = {"< Yes >", "< No >", "< Cancel >"};
  LayOut(box, 32, 4, BoxBottom());
  const int result = RunBox(box);
  Refresh();
  return result == 0 ? Answer::kYes : result == 1 ? Answer::kNo : Answer::kCancel;
}

std::string Form::Input(std::string_view prompt, std::string_view title, std::string_view initial) {
  Box box;
  box.kind = Box::Kind::kInput;
  box.lines = SplitLines(prompt);
  box.title = std::string(title);
  box.buttons = {"< OK >", "< Cancel >"};
  LayOut(box, 60, 6, BoxBottom());
  for (size_t at = 0; at < initial.size() && box.text.size() < kInputLimit;) {
    const base::Utf8Char c = base::DecodeUtf8(initial, at);
    box.text += c.valid ? c.ch : base::kReplacement;
    at += c.length;
  }
  box.cursor = box.text.size();
  // The end of a long text in view, with a cell for the cursor after it.
  while (Width(box.text, box.scroll, box.cursor) + 1 > box.field_width()) {
    ++box.scroll;
  }
  const int result = RunBox(box);
  Refresh();
  std::string typed;
  if (result == 0) {
    for (char32_t ch : box.text) {
      base::AppendUtf8(typed, ch);
    }
  }
  return typed;
}

std::optional<Form::ListPick> Form::List(std::string_view title,
                                         const std::vector<std::string>& lines,
                                         std::string_view hint,
                                         std::string_view keys,
                                         size_t selected) {
  if (lines.empty()) {
    return std::nullopt;
  }
  Box box;
  box.kind = Box::Kind::kList;
  box.lines = lines;
  box.title = std::string(title);
  box.hint = std::string(hint);
  for (const char c : keys) {
    box.keys += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Room for the title, and for the hint beside the place "n/m".
  int64_t width = std::max(base::TextCells(title) + 6, base::TextCells(hint) + 14);
  for (const auto& line : lines) {
    width = std::max(width, base::TextCells(line) + 4);
  }
  box.rect = CenteredRect(width, I64(lines.size()) + 2, BoxBottom());
  box.selected = std::min(selected, lines.size() - 1);
  box.scroll = box.selected >= static_cast<size_t>(box.list_rows())
                   ? box.selected - static_cast<size_t>(box.list_rows()) + 1
                   : 0;
  const int result = RunBox(box);
  Refresh();
  if (result != 0) {
    return std::nullopt;
  }
  return ListPick{box.selected, box.key};
}

}  // namespace tavro::host
