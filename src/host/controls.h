#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "host/screen.h"

namespace tavro::host {

enum class ControlKind { kPictureBox, kLabel, kScrollBar };

// What every control has. Left and top are cells of the window's client
// area; width and height are outer sizes.
class Control {
 public:
  Control(ControlKind kind, std::string name, Rect rect, uint8_t back, uint8_t fore, int tab_index)
      : kind_(kind),
        name_(std::move(name)),
        rect_(rect),
        back_(back),
        fore_(fore),
        tab_index_(tab_index) {}
  virtual ~Control() = default;

  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const Rect& rect() const { return rect_; }
  int64_t outer_width() const { return rect_.width; }
  int64_t outer_height() const { return rect_.height; }
  uint8_t back() const { return back_; }
  uint8_t fore() const { return fore_; }
  int tab_index() const { return tab_index_; }
  virtual bool takes_focus() const { return false; }

  // Draws the control with its top-left outer cell at (x, y) of the screen.
  virtual void Draw(Screen& screen, int64_t x, int64_t y, bool focused) const = 0;

 private:
  ControlKind kind_;
  std::string name_;
  Rect rect_;
  uint8_t back_;
  uint8_t fore_;
  int tab_index_;
};

// A picture box: a single-line frame around an inner area that keeps its
// own image. Print writes into the image from the print position; what falls
// outside the inner area is clipped.
class PictureBox : public Control {
 public:
  static constexpr int64_t kTabWidth = 8;
  static constexpr uint8_t kFocusMark = 0xFE;  // ■ in the top-left corner

  PictureBox(std::string name, Rect rect, uint8_t back, uint8_t fore, int tab_index);

  bool takes_focus() const override { return true; }
  int64_t inner_width() const { return outer_width() - 2; }
  int64_t inner_height() const { return outer_height() - 2; }

  // Fills the image with the background; the print position goes to 0, 0.
  void Clear();
  void SetPrintPosition(int64_t column, int64_t row) {
    column_ = column;
    row_ = row;
  }
  int64_t print_column() const { return column_; }
  int64_t print_row() const { return row_; }
  // Code page 437 text, one column per character; a tab moves to the next
  // tab stop and a CR, an LF or a CR LF ends the line. With `new_line`, the
  // next print starts at column 0 of the next row.
  void Print(std::string_view text, bool new_line);
  // UTF-8 text, in as many columns as each character is wide; a wide
  // character that the right edge would cut is not drawn. Line ends and tabs
  // as Print; other control characters show as '.', bytes that are not UTF-8
  // as the replacement character.
  void PrintUtf8(std::string_view text, bool new_line);

  const Cell& ImageAt(int64_t x, int64_t y) const { return image_[y * inner_width() + x]; }
  // Puts `cell`, a character of width 1 in colours of its own, at inner cell
  // (x, y): a picture drawn cell by cell. Outside the image, nothing.
  void PutCell(int64_t x, int64_t y, const Cell& cell);
  // Shows the character at inner cell (x, y), both halves of a wide one, in
  // its colours swapped: a mark that hides nothing.
  void Invert(int64_t x, int64_t y);
  // The cells of the character drawn at inner cell (x, y), which lies in
  // the image: its first cell, and 2 for a wide one, whichever half x is.
  struct CharacterCells {
    int64_t x = 0;
    int64_t cells = 1;
  };
  CharacterCells CharacterAt(int64_t x, int64_t y) const;

  void Draw(Screen& screen, int64_t x, int64_t y, bool focused) const override;

 private:
  void NewLine() {
    column_ = 0;
    ++row_;
  }
  // Handles a line end or a tab at text[i], moving i past a CR LF; false for
  // any other character.
  bool Layout(std::string_view text, size_t& i);
  // Puts one character at the print position and moves it on.
  void PutAtPosition(char32_t ch, uint8_t attr);

  std::vector<Cell> image_;
  int64_t column_ = 0;
  int64_t row_ = 0;
};

// A label: its caption left-aligned, no frame. A caption longer than the
// label either grows the label to the right up to `max_width` cells, or, with
// `show_end`, shows the caption's end behind a mark, or, with `max_rows`,
// wraps onto rows below it, as many as that, the last ending in a mark when
// even they cannot hold it.
//
// The caption is code page 437 text (SetCaption) or UTF-8 (SetCaptionUtf8);
// either reads back in both forms. A UTF-8 caption is kept byte for byte,
// bytes that are not UTF-8 included: they show as the replacement character.
class Label : public Control {
 public:
  static constexpr uint8_t kMoreMark = base::kMoreMark;

  Label(std::string name, Rect rect, uint8_t back, uint8_t fore, std::string caption);

  // In code page 437 ('?' for a character it lacks).
  std::string caption() const;
  // In UTF-8: the bytes given to SetCaptionUtf8.
  std::string caption_utf8() const;
  void SetCaption(std::string caption) {
    caption_ = std::move(caption);
    utf8_ = false;
  }
  void SetCaptionUtf8(std::string caption) {
    caption_ = std::move(caption);
    utf8_ = true;
  }
  void set_max_width(int64_t width) { max_width_ = width; }
  void set_show_end(bool show_end) { show_end_ = show_end; }
  void set_max_rows(int64_t rows) { max_rows_ = rows; }
  // The rows the caption takes: 1, or more when it wraps.
  std::vector<std::string> ShownRowsUtf8() const;
  // The text shown in the label's cells (without padding), in code page 437
  // as caption() gives it and in UTF-8.
  std::string ShownText() const;
  std::string ShownUtf8() const;

  void Draw(Screen& screen, int64_t x, int64_t y, bool focused) const override;

 private:
  std::string caption_;
  bool utf8_ = false;
  int64_t max_width_ = 0;
  bool show_end_ = false;
  int64_t max_rows_ = 1;
};

// A vertical scroll bar. Setting the value (or a maximum that pulls it down)
// runs the change callback before the setter returns; the same value does
// nothing; a value outside the range is "Invalid property value".
class ScrollBar : public Control {
 public:
  ScrollBar(std::string name, Rect rect, int tab_index);

  bool takes_focus() const override { return true; }
  int64_t min() const { return min_; }
  int64_t max() const { return max_; }
  int64_t value() const { return value_; }
  int64_t small_change() const { return small_change_; }
  int64_t large_change() const { return large_change_; }

  // A user's change: the value moves and the change is reported.
  void SetValue(int64_t value);
  // What the bar shows, as the program's state has it: no change reported.
  void Show(int64_t max, int64_t value);
  void set_small_change(int64_t step) { small_change_ = step; }
  void set_large_change(int64_t step) { large_change_ = step; }
  // Called with the new value after every change of it.
  void set_on_change(std::function<void(int64_t)> on_change) { on_change_ = std::move(on_change); }
  // Moves by `delta`, clamped to the range.
  void Step(int64_t delta);

  // Trough geometry, in rows from the control's top.
  int64_t trough_length() const { return outer_height() - 2; }
  int64_t ThumbRow() const;
  // The value whose thumb stands at trough row `row` (0-based, clamped).
  int64_t ValueAtTroughRow(int64_t row) const;

  void Draw(Screen& screen, int64_t x, int64_t y, bool focused) const override;

 private:
  int64_t min_ = 0;
  int64_t max_ = 0;
  int64_t value_ = 0;
  int64_t small_change_ = 1;
  int64_t large_change_ = 10;
  std::function<void(int64_t)> on_change_;
};

// A menu entry: a title on the menu bar, an item below a title, or a
// separator. An ampersand marks the next letter as the access key.
struct MenuEntry {
  std::string name;
  std::string caption;
  std::string parent;  // "" for a title
  bool enabled = true;
  bool checked = false;       // an item drawn with a check mark before its caption
  std::string key_hint = {};  // the item's key, at its right ("F3", "Alt+G"), or ""

  bool separator() const { return caption == "-"; }
  std::string ShownCaption() const;
  // The access letter in lower case, or 0.
  char AccessKey() const;
  // Index of the access letter within ShownCaption(), or -1.
  int64_t AccessIndex() const;
};

}  // namespace tavro::host
