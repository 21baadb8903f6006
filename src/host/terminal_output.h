#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/screen.h"

namespace tavro::host {

// The control sequences a terminal takes, as its description gives them.
// A function that returns "" means the terminal lacks that move.
struct TerminalCodes {
  // To a cell, counted from 0: absolute (never empty), and the moves that
  // may cost fewer bytes: to a column of the row, and by n cells.
  std::function<std::string(int64_t row, int64_t column)> move_to;
  std::function<std::string(int64_t column)> column;
  std::function<std::string(int64_t n)> right;
  std::function<std::string(int64_t n)> left;
  std::function<std::string(int64_t n)> down;
  std::function<std::string(int64_t n)> up;
  // What turns attribute `from` (nothing: not known) into `to`.
  std::function<std::string(std::optional<uint8_t> from, uint8_t to)> attribute;
  // A foreground or background of the 256-colour palette; unset where the
  // terminal has no such palette, and cells show their attribute alone.
  std::function<std::string(uint8_t colour)> fore256;
  std::function<std::string(uint8_t colour)> back256;
  // How many cells the terminal gives a character, as its C library says
  // (wcwidth); a character it measures otherwise than the screen model is
  // sent as marks of the model's width, so that nothing after it shifts.
  std::function<int(char32_t)> cells;
  // The printable ASCII character `ch` written n times, in fewer bytes than
  // n where the terminal repeats a character; unset where it cannot.
  std::function<std::string(char ch, int64_t n)> repeat;
  // Blanks the cursor's cell and the rest of its row in the background
  // colour set; "" where the terminal would blank them in colours of its
  // own (no back-colour erase) or the attribute is more than colours.
  std::string erase_to_end;
  // Whether the bottom-right cell may be written: not where writing it
  // scrolls the screen (automatic margins without the deferred wrap xterm
  // has).
  bool last_cell = true;

  // An xterm's: ECMA-48 moves, repeat and erase, the 16 colours as SGR
  // 30-37, 90-97, 40-47 and 100-107 in one sequence, the 256 as 38;5 and
  // 48;5, and the screen model's own cell widths.
  static TerminalCodes Xterm();
};

// Turns a screen model into the bytes that make a terminal show it, sending
// only the cells that changed since the screen it showed before. It keeps
// where the terminal's cursor stands and which attribute is set, so that
// each run of changed cells costs the shortest move there is, and the runs
// are sent in the order that needs the fewest moves and attribute changes.
// Within a run, a character written again and again is repeated and the
// blanks that end a row are erased, where the terminal can and that is
// shorter.
class TerminalOutput {
 public:
  explicit TerminalOutput(TerminalCodes codes) : codes_(std::move(codes)) {}

  // The bytes that change what the terminal shows from `before` to `after`
  // in its `width` x `height` cells; `before` null: what it shows is not
  // known, and every cell is sent.
  std::string Update(const Screen* before, const Screen& after, int64_t width, int64_t height);

  // Where the cursor stands and which attribute is set are no longer known
  // (the terminal was given back and taken again, or written to otherwise).
  void Forget() {
    cursor_.reset();
    attribute_.reset();
    shown_fore256_ = 0;
    shown_back256_ = 0;
  }

 private:
  struct Place {
    int64_t row;
    int64_t column;
  };
  struct Run {
    int64_t row;
    int64_t first;
    int64_t end;  // one past its last cell
  };

  // The ways to move the cursor: none needed, to the cell, by rows and
  // cells, or by rows and to the column.
  enum class MoveWay { kNone, kAbsolute, kRelative, kToColumn };
  struct MoveChoice {
    MoveWay way;
    size_t size;
  };
  // The shortest way to `to` from where the cursor stands, on sizes kept
  // once asked: choosing the order of the runs weighs every run's start
  // after each one sent.
  MoveChoice ChooseMove(const std::optional<Place>& at, const Place& to);
  std::string Move(const Place& to);
  // What it costs to start `run` with the cursor `at` and `attribute` set.
  size_t StartCost(const std::optional<Place>& at,
                   std::optional<uint8_t> attribute,
                   const Screen& after,
                   const Run& run);
  // For a few runs, the order of sending them that costs the fewest bytes;
  // empty where there are too many to weigh every order.
  std::vector<size_t> BestOrder(const Screen& after, const std::vector<Run>& runs, int64_t width);
  void Send(const Screen& after, const Run& run, int64_t width, std::string& out);
  // Sets the terminal's colours to `cell`'s: its attribute, and the colours
  // of the 256 over it.
  void SendColours(const Cell& cell, std::string& out);
  // The bytes that write n cells of `ch` (printable ASCII) at the least.
  size_t WriteCost(char ch, int64_t n);
  // Whether `cell` shows colours of the 256 (and the terminal has them).
  bool HasColours256(const Cell& cell) const {
    return (cell.fore256 != 0 || cell.back256 != 0) && codes_.fore256 && codes_.back256;
  }
  // codes_.cells, kept for each character once asked.
  int Cells(char32_t ch);
  // codes_.attribute, kept once asked.
  const std::string& AttributeCode(std::optional<uint8_t> from, uint8_t to);

  TerminalCodes codes_;
  std::optional<Place> cursor_;
  std::optional<uint8_t> attribute_;
  // The colours of the 256 set over attribute_'s (0: attribute_'s own).
  uint8_t shown_fore256_ = 0;
  uint8_t shown_back256_ = 0;

  // Numbers asked of codes_ before, by what they were asked for, in blocks
  // of 256 made when first needed.
  class Kept {
   public:
    template <typename Ask>
    int Get(int64_t index, Ask ask);
    void Clear() { blocks_.clear(); }

   private:
    std::vector<std::vector<int16_t>> blocks_;
  };
  // The sizes of the moves (0: the terminal lacks that move).
  int64_t move_to_width_ = 0;      // of the screen `move_to_` is kept for
  Kept move_to_;                   // by row * width + column
  Kept column_;                    // by column
  Kept right_, left_, down_, up_;  // by n
  Kept repeat_;                    // by n (the character is one byte of it)
  Kept cells_;                     // the widths of characters, by character
  // The attribute codes, by (from + 1, or 0: not known) * 256 + to.
  std::unordered_map<int, std::string> attribute_codes_;
};

}  // namespace tavro::host
