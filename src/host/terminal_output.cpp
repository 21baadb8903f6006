#include "host/terminal_output.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/unicode.h"

namespace tavro::host {

namespace {

// PC colour order to ANSI order (the low three bits; bit 3 is brightness in
// both).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Csi(int64_t n, char final_char) {
  return "\033[" + (n == 1 ? std::string() : std::to_string(n)) + final_char;
}

// Beyond this many runs, and for a whole screen, they go out in row order:
// choosing the cheapest next run each time would cost more than it saves
// (every choice asks the terminal's description for the moves it weighs).
constexpr size_t kMostRunsToOrder = 64;
// Up to this many runs (a cursor moved, a label changed) the best order of
// all is found: 2^n * n * n steps.
constexpr size_t kMostRunsInBestOrder = 8;

}  // namespace

TerminalCodes TerminalCodes::Xterm() {
  TerminalCodes codes;
  codes.move_to = [](int64_t y, int64_t x) {
    return "\033[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
  };
  codes.column = [](int64_t x) { return Csi(x + 1, 'G'); };
  codes.right = [](int64_t n) { return Csi(n, 'C'); };
  // A few cells left or rows down are as many backspaces or line feeds.
  codes.left = [](int64_t n) { return n <= 3 ? std::string(n, '\b') : Csi(n, 'D'); };
  codes.down = [](int64_t n) { return n <= 3 ? std::string(n, '\n') : Csi(n, 'B'); };
  codes.up = [](int64_t n) { return Csi(n, 'A'); };
  codes.attribute = [](std::optional<uint8_t> from, uint8_t to) {
    const int fore = to & 15;
    const int back = to >> 4;
    std::string params;
    if (!from || (*from & 15) != fore) {
      params = std::to_string(((fore & 8) != 0 ? 90 : 30) + kAnsi[fore & 7]);
    }
    if (!from || (*from >> 4) != back) {
      params += params.empty() ? "" : ";";
      params += std::to_string(((back & 8) != 0 ? 100 : 40) + kAnsi[back & 7]);
    }
    return params.empty() ? std::string() : "\033[" + params + "m";
  };
  codes.fore256 = [](uint8_t colour) { return "\033[38;5;" + std::to_string(colour) + "m"; };
  codes.back256 = [](uint8_t colour) { return "\033[48;5;" + std::to_string(colour) + "m"; };
  codes.cells = [](char32_t ch) { return base::CharCells(ch); };
  codes.repeat = [](char ch, int64_t n) { return std::string(1, ch) + Csi(n - 1, 'b'); };
  codes.erase_to_end = "\033[K";
  return codes;
}

template <typename Ask>
int TerminalOutput::Kept::Get(int64_t index, Ask ask) {
  constexpr int16_t kNotAsked = std::numeric_limits<int16_t>::min();
  const auto block = static_cast<size_t>(index >> 8);
  if (block >= blocks_.size()) {
    blocks_.resize(block + 1);
  }
  std::vector<int16_t>& numbers = blocks_[block];
  if (numbers.empty()) {
    numbers.assign(256, kNotAsked);
  }
  int16_t& number = numbers[static_cast<size_t>(index & 255)];
  if (number == kNotAsked) {
    number = static_cast<int16_t>(std::clamp<int64_t>(ask(), -1, 4096));
  }
  return number;
}

namespace {

// The size of the code `make` gives, asked of `kept` first.
template <typename Numbers, typename Make>
size_t Size(Numbers& kept, int64_t index, Make make) {
  return static_cast<size_t>(kept.Get(index, [&] { return static_cast<int64_t>(make().size()); }));
}

}  // namespace

TerminalOutput::MoveChoice TerminalOutput::ChooseMove(const std::optional<Place>& at,
                                                      const Place& to) {
  MoveChoice best{MoveWay::kAbsolute, Size(move_to_, to.row * move_to_width_ + to.column,
                                           [&] { return codes_.move_to(to.row, to.column); })};
  if (!at) {
    return best;
  }
  const Place& from = *at;
  if (from.row == to.row && from.column == to.column) {
    return {MoveWay::kNone, 0};
  }
  auto consider = [&best](MoveWay way, size_t size) {
    if (size != 0 && size < best.size) {
      best = {way, size};
    }
  };
  const int64_t rows = to.row - from.row;
  size_t vertical = 0;
  if (rows > 0) {
    vertical = Size(down_, rows, [&] { return codes_.down(rows); });
  } else if (rows < 0) {
    vertical = Size(up_, -rows, [&] { return codes_.up(-rows); });
  }
  if (rows != 0 && vertical == 0) {
    return best;
  }
  const int64_t columns = to.column - from.column;
  size_t horizontal = 0;
  if (columns > 0) {
    horizontal = Size(right_, columns, [&] { return codes_.right(columns); });
  } else if (columns < 0) {
    horizontal = Size(left_, -columns, [&] { return codes_.left(-columns); });
  }
  if (columns == 0 || horizontal != 0) {
    consider(MoveWay::kRelative, vertical + horizontal);
  }
  if (columns != 0) {
    const size_t column = Size(column_, to.column, [&] { return codes_.column(to.column); });
    if (column != 0) {
      consider(MoveWay::kToColumn, vertical + column);
    }
  }
  return best;
}

std::string TerminalOutput::Move(const Place& to) {
  const MoveWay way = ChooseMove(cursor_, to).way;
  if (way == MoveWay::kNone) {
    return {};
  }
  if (way == MoveWay::kAbsolute) {
    return codes_.move_to(to.row, to.column);
  }
  const Place& from = *cursor_;
  std::string out;
  if (to.row > from.row) {
    out = codes_.down(to.row - from.row);
  } else if (to.row < from.row) {
    out = codes_.up(from.row - to.row);
  }
  if (way == MoveWay::kToColumn) {
    out += codes_.column(to.column);
  } else if (to.column > from.column) {
    out += codes_.right(to.column - from.column);
  } else if (to.column < from.column) {
    out += codes_.left(from.column - to.column);
  }
  return out;
}

const std::string& TerminalOutput::AttributeCode(std::optional<uint8_t> from, uint8_t to) {
  const int key = (from ? *from + 1 : 0) * 256 + to;
  auto kept = attribute_codes_.find(key);
  if (kept == attribute_codes_.end()) {
    kept = attribute_codes_.emplace(key, codes_.attribute(from, to)).first;
  }
  return kept->second;
}

size_t TerminalOutput::StartCost(const std::optional<Place>& at,
                                 std::optional<uint8_t> attribute,
                                 const Screen& after,
                                 const Run& run) {
  const uint8_t first = after.At(run.first, run.row).attr;
  const size_t change = attribute == first ? 0 : AttributeCode(attribute, first).size();
  return ChooseMove(at, {run.row, run.first}).size + change;
}

int TerminalOutput::Cells(char32_t ch) {
  return cells_.Get(ch, [&] { return codes_.cells(ch); });
}

namespace {

bool IsPrintableAscii(char32_t ch) {
  return ch >= 0x20 && ch < 0x7F;
}

// Where the row's last cells, narrow blanks of one attribute, begin.
int64_t BlankTailStart(const Screen& after, int64_t row, int64_t width) {
  int64_t x = width;
  const uint8_t attribute = after.At(width - 1, row).attr;
  while (x > 0) {
    const Cell& cell = after.At(x - 1, row);
    if (cell.ch != U' ' || cell.width != 1 || cell.attr != attribute || cell.fore256 != 0 ||
        cell.back256 != 0) {
      break;
    }
    --x;
  }
  return x;
}

}  // namespace

size_t TerminalOutput::WriteCost(char ch, int64_t n) {
  const auto plain = static_cast<size_t>(n);
  if (n < 2 || !codes_.repeat) {
    return plain;
  }
  const size_t repeated = Size(repeat_, n, [&] { return codes_.repeat(ch, n); });
  return repeated != 0 ? std::min(plain, repeated) : plain;
}

void TerminalOutput::SendColours(const Cell& cell, std::string& out) {
  const bool extended = HasColours256(cell);
  const uint8_t fore = extended ? cell.fore256 : 0;
  const uint8_t back = extended ? cell.back256 : 0;
  // A colour of the 256 that the terminal shows goes with the attribute sent
  // whole: where this cell lacks it, or has another attribute.
  const bool shown256 = shown_fore256_ != 0 || shown_back256_ != 0;
  if (shown256 && ((shown_fore256_ != 0 && fore == 0) || (shown_back256_ != 0 && back == 0) ||
                   attribute_ != cell.attr)) {
    attribute_.reset();
    shown_fore256_ = 0;
    shown_back256_ = 0;
  }
  if (attribute_ != cell.attr) {
    out += AttributeCode(attribute_, cell.attr);
    attribute_ = cell.attr;
  }
  if (fore != shown_fore256_) {
    out += codes_.fore256(fore);
    shown_fore256_ = fore;
  }
  if (back != shown_back256_) {
    out += codes_.back256(back);
    shown_back256_ = back;
  }
}

void TerminalOutput::Send(const Screen& after, const Run& run, int64_t width, std::string& out) {
  out += Move({run.row, run.first});
  cursor_ = Place{run.row, run.first};
  const int64_t blank_tail =
      codes_.erase_to_end.empty() ? width : BlankTailStart(after, run.row, width);
  for (int64_t x = run.first; x < run.end;) {
    Cell cell = after.At(x, run.row);
    if (cell.width == 0) {
      ++x;  // the right half of a wide character, sent with its left half
      continue;
    }
    // A wide character that the terminal's edge would cut is a blank.
    if (cell.width == 2 && x + 1 >= width) {
      cell = Cell{U' ', cell.attr, 1};
    }
    SendColours(cell, out);
    // The blanks that end the row, erased where that is shorter; those past
    // the run are blank already.
    if (x >= blank_tail && codes_.erase_to_end.size() < WriteCost(' ', run.end - x)) {
      out += codes_.erase_to_end;
      return;
    }
    // A character again and again, repeated where that is shorter.
    int64_t same = 1;
    if (IsPrintableAscii(cell.ch) && cell.width == 1) {
      while (x + same < run.end && after.At(x + same, run.row) == cell) {
        ++same;
      }
    }
    const auto ch = static_cast<char>(cell.ch);
    if (same > 1 && WriteCost(ch, same) < static_cast<size_t>(same)) {
      out += codes_.repeat(ch, same);
    } else {
      same = 1;
      char32_t shown = cell.ch;
      if (Cells(shown) != cell.width) {
        shown = cell.width == 2 ? U'\uFF1F' : U'?';  // ？ or ?
      }
      base::AppendUtf8(out, shown);
    }
    const int64_t end = x + (same > 1 ? same : cell.width);
    if (end >= width) {
      cursor_.reset();  // at the last column the cursor may wait to wrap
    } else {
      cursor_->column = end;
    }
    x = end;
  }
}

std::string TerminalOutput::Update(const Screen* before,
                                   const Screen& after,
                                   int64_t width,
                                   int64_t height) {
  width = std::min(width, after.width());
  height = std::min(height, after.height());
  if (before != nullptr &&
      (before->width() != after.width() || before->height() != after.height())) {
    before = nullptr;
  }
  if (move_to_width_ != width) {
    move_to_.Clear();
    move_to_width_ = width;
  }
  // The changed cells, a run of them at a time. A wide character is sent
  // again whenever either of its halves changed.
  std::vector<Run> runs;
  for (int64_t y = 0; y < height; ++y) {
    const int64_t row_end = y == height - 1 && !codes_.last_cell ? width - 1 : width;
    for (int64_t x = 0; x < row_end; ++x) {
      const Cell& cell = after.At(x, y);
      const bool changed = cell.width != 0 && (before == nullptr || cell != before->At(x, y) ||
                                               (cell.width == 2 && x + 1 < after.width() &&
                                                after.At(x + 1, y) != before->At(x + 1, y)));
      if (!changed) {
        continue;
      }
      const int64_t end = std::min(x + std::max<int64_t>(cell.width, 1), row_end);
      if (!runs.empty() && runs.back().row == y) {
        Run& last = runs.back();
        // Unchanged narrow cells of the run's attribute between two runs
        // are written again where that is shorter than moving over them.
        bool bridge = true;
        std::string gap;
        const uint8_t attribute = after.At(last.end - 1, y).attr;
        for (int64_t g = last.end; g < x && bridge; ++g) {
          const Cell& skipped = after.At(g, y);
          bridge = skipped.width == 1 && skipped.attr == attribute && Cells(skipped.ch) == 1 &&
                   !HasColours256(skipped);
          base::AppendUtf8(gap, skipped.ch);
        }
        if (bridge && (last.end == x || gap.size() <= Size(right_, x - last.end, [&] {
                                          return codes_.right(x - last.end);
                                        }))) {
          last.end = end;
          x = end - 1;
          continue;
        }
      }
      runs.push_back({y, x, end});
      x = end - 1;
    }
  }
  std::string out;
  size_t cells = 0;
  for (const Run& run : runs) {
    cells += static_cast<size_t>(run.end - run.first);
  }
  out.reserve(cells * 3 + runs.size() * 16);  // a code page 437 glyph takes 3 bytes
  if (before == nullptr || runs.size() > kMostRunsToOrder) {
    for (const Run& run : runs) {
      Send(after, run, width, out);
    }
    return out;
  }
  if (const std::vector<size_t> order = BestOrder(after, runs, width); !order.empty()) {
    for (const size_t k : order) {
      Send(after, runs[k], width, out);
    }
    return out;
  }
  // Else the cheapest run to start next, from where the cursor stands with
  // the attribute it has; on a tie the first in row order.
  std::vector<bool> sent(runs.size(), false);
  for (size_t done = 0; done < runs.size(); ++done) {
    size_t best = 0;
    size_t best_cost = std::numeric_limits<size_t>::max();
    for (size_t k = 0; k < runs.size(); ++k) {
      if (sent[k]) {
        continue;
      }
      const size_t cost = StartCost(cursor_, attribute_, after, runs[k]);
      if (cost < best_cost) {
        best = k;
        best_cost = cost;
      }
    }
    sent[best] = true;
    Send(after, runs[best], width, out);
  }
  return out;
}

std::vector<size_t> TerminalOutput::BestOrder(const Screen& after,
                                              const std::vector<Run>& runs,
                                              int64_t width) {
  const size_t n = runs.size();
  if (n > kMostRunsInBestOrder) {
    return {};
  }
  // Where each run leaves the cursor and which attribute it leaves set,
  // found by sending it alone from its own first cell.
  struct End {
    std::optional<Place> cursor;
    std::optional<uint8_t> attribute;
  };
  std::vector<End> ends;
  const std::optional<Place> cursor = cursor_;
  const std::optional<uint8_t> attribute = attribute_;
  const uint8_t fore = shown_fore256_;
  const uint8_t back = shown_back256_;
  std::string scratch;
  bool colours256 = false;
  for (const Run& run : runs) {
    for (int64_t x = run.first; x < run.end; ++x) {
      colours256 = colours256 || HasColours256(after.At(x, run.row));
    }
    cursor_ = Place{run.row, run.first};
    scratch.clear();
    Send(after, run, width, scratch);
    ends.push_back({cursor_, attribute_});
  }
  cursor_ = cursor;
  attribute_ = attribute;
  shown_fore256_ = fore;
  shown_back256_ = back;
  if (colours256) {
    return {};  // a run's colours of the 256 are more than the attribute it leaves
  }
  // The cheapest way to have sent each set of runs, ending with each run of
  // it: each run's own bytes are the same in any order, so only its start
  // counts, from where the run before left the cursor and its attribute.
  const size_t sets = size_t{1} << n;
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> cost(sets * n, kNone);
  std::vector<uint8_t> previous(sets * n, 0);
  for (size_t k = 0; k < n; ++k) {
    cost[(size_t{1} << k) * n + k] = StartCost(cursor_, attribute_, after, runs[k]);
  }
  for (size_t set = 1; set < sets; ++set) {
    for (size_t last = 0; last < n; ++last) {
      const size_t here = cost[set * n + last];
      if (here == kNone) {
        continue;
      }
      for (size_t next = 0; next < n; ++next) {
        if ((set >> next & 1) != 0) {
          continue;
        }
        const size_t to = (set | size_t{1} << next) * n + next;
        const size_t total =
            here + StartCost(ends[last].cursor, ends[last].attribute, after, runs[next]);
        if (total < cost[to]) {
          cost[to] = total;
          previous[to] = static_cast<uint8_t>(last);
        }
      }
    }
  }
  size_t set = sets - 1;
  size_t last = 0;
  for (size_t k = 1; k < n; ++k) {
    if (cost[set * n + k] < cost[set * n + last]) {
      last = k;
    }
  }
  std::vector<size_t> order(n);
  for (size_t k = n; k-- > 0;) {
    order[k] = last;
    const size_t before = previous[set * n + last];
    set &= ~(size_t{1} << last);
    last = before;
  }
  return order;
}

}  // namespace tavro::host
