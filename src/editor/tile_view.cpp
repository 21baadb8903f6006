#include "editor/tile_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/text.h"
#include "base/unicode.h"
#include "editor/edited_files.h"
#include "editor/font_table.h"
#include "editor/navigation.h"
#include "editor/set_table.h"
#include "editor/state.h"
#include "files/copy.h"
#include "files/same_file.h"
#include "files/whole_file.h"

namespace tavro::editor {

namespace {

constexpr char32_t kUpperHalf = U'\u2580';

// The working copy's length; 0 while it is closed.
int64_t CopyLength(const State& s) {
  return s.working_copy.is_open() ? s.working_copy.Length() : 0;
}

// The first byte of the first tile shown: the tiles from `start` are shown
// a view at a time, the view that holds the cursor.
int64_t FirstShown(const State& s) {
  const TileView& v = s.tiles;
  const int64_t cursor = s.cursor_offset();
  if (cursor < v.start) {
    return v.start;
  }
  const int64_t span = v.shown_tiles() * v.tile_bytes();
  return v.start + (cursor - v.start) / span * span;
}

// The first byte of the tile that holds the cursor; none before `start`.
std::optional<int64_t> Selected(const State& s) {
  const TileView& v = s.tiles;
  const int64_t cursor = s.cursor_offset();
  if (cursor < v.start) {
    return std::nullopt;
  }
  return v.start + (cursor - v.start) / v.tile_bytes() * v.tile_bytes();
}

// Where a value falls from light (0) to dark (3).
int Shade(int value, int values) {
  return (value * 3 + (values - 1) / 2) / (values - 1);
}

// The colour of a shade: four greys of the 16 colours (under the 256
// colours' greys too), light and dark of 8; the selected tile in blues.
uint8_t ShadeColour(int shade, int colours, bool selected) {
  constexpr uint8_t kGreys[] = {host::kBrightWhite, host::kWhite, host::kGrey, host::kBlack};
  constexpr uint8_t kBlues[] = {host::kBrightCyan, host::kCyan, host::kBlue, host::kBlack};
  if (colours >= 16) {
    return selected ? kBlues[shade] : kGreys[shade];
  }
  // Eight colours have no bright backgrounds: two shades.
  if (shade <= 1) {
    return selected ? host::kCyan : host::kWhite;
  }
  return host::kBlack;
}

// A value's step on the 256 colours' greys, from white (0) to black (25).
int GreyStep(int value, int values) {
  return (value * 25 + (values - 1) / 2) / (values - 1);
}

// A cell of two pixels, the upper over the lower.
void PutPixels(State& s, int64_t x, int64_t y, int upper, int lower, bool selected) {
  host::PictureBox& pane = *s.ui.hex_pane;
  const int values = tiles::ValueCount(s.tiles.format);
  const int colours = s.form.colours();
  const int top = Shade(upper, values);
  const int bottom = Shade(lower, values);
  if (colours == 0) {
    // No colours: dark pixels as marks, the selected tile in the other video.
    constexpr char32_t kMarks[2][2] = {{U'.', U','}, {U'\'', U'#'}};
    const uint8_t attr =
        selected ? host::Attr(host::kBlack, host::kWhite) : host::Attr(pane.back(), pane.fore());
    pane.PutCell(x, y, {kMarks[top >= 2 ? 1 : 0][bottom >= 2 ? 1 : 0], attr});
    return;
  }
  host::Cell cell{kUpperHalf, host::Attr(ShadeColour(bottom, colours, selected),
                                         ShadeColour(top, colours, selected))};
  // The 256 colours' greys tell 16 values apart; the selected tile keeps its
  // blues.
  if (colours >= 256 && !selected) {
    cell.fore256 = host::Grey256(GreyStep(upper, values));
    cell.back256 = host::Grey256(GreyStep(lower, values));
  }
  pane.PutCell(x, y, cell);
}

std::string TileStatus(const State& s) {
  const TileView& v = s.tiles;
  std::string text = "Tile";
  const std::optional<int64_t> selected = Selected(s);
  if (selected) {
    if (v.font && *selected >= v.font->first_offset) {
      const int64_t code = v.font->first_code + (*selected - v.font->first_offset) / v.tile_bytes();
      text += " " + CodeKey(code);
    }
    text += " at 0x" + base::HexText(static_cast<uint64_t>(*selected));
  }
  text += ": " + std::string(tiles::InfoOf(v.format).name) + " " + std::to_string(v.size.width) +
          "x" + std::to_string(v.size.height) + ", " + std::to_string(v.columns) +
          " across, start +" + std::to_string(v.start);
  return text;
}

void ShowTileStatus(State& s) {
  s.status = {TileStatus(s)};
}

void Hide(State& s) {
  s.tiles.shown = false;
  s.rendered.reset();  // the hex pane's pairs come back
}

// Moves the cursor to the first byte of the tile `delta` tiles from the
// selected one, when the working copy holds it.
void MoveByTiles(State& s, int64_t delta) {
  const int64_t tile = s.tiles.tile_bytes();
  const int64_t from = Selected(s).value_or(s.tiles.start);
  const int64_t to = from + delta * tile;
  if (to >= s.tiles.start && to < CopyLength(s)) {
    PlaceCursor(s, to);
  }
  ShowTileStatus(s);
}

// The code of this tile, typed in hex (0x or $ before it allowed).
std::optional<int64_t> ParseCode(std::string_view text) {
  text = base::Trimmed(text);
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  int64_t code = 0;
  for (const char c : text) {
    const int digit = base::HexDigitValue(c);
    if (digit < 0) {
      return std::nullopt;
    }
    code = code * 16 + digit;
  }
  return code;
}

// Asks for the table's name and the selected tile's code. False when either
// was not given, or the name is no file to write.
bool StartFontTable(State& s, int64_t tile) {
  const std::string name =
      s.boxes.Input("Save the table made from the font as...", kProductTitle, "font.tbl");
  if (name.empty()) {
    return false;
  }
  if (const std::optional<files::FileStatus> st = files::StatusOf(name); st && !st->regular()) {
    s.boxes.Message(base::NotRegularFileMessage(name, st->mode));
    return false;
  }
  if (const std::optional<std::string> edited = EditedFileAt(s, name)) {
    s.boxes.Message(name + " is " + *edited + ":\rno table made.");
    return false;
  }
  const std::string answer = s.boxes.Input(
      "Code of this tile, in hex (00 or 20 where it is the font's first)...", kProductTitle, "00");
  if (answer.empty()) {
    return false;
  }
  const std::optional<int64_t> code = ParseCode(answer);
  if (!code) {
    s.boxes.Message("A code is 1 to 4 hex digits");
    return false;
  }
  s.tiles.font = TileView::Font{.table = name, .first_offset = tile, .first_code = *code};
  return true;
}

// The selected tile's character typed: its line in the font's table, the
// table read again so that the text pane shows it, and on to the next tile.
void TypeTileText(State& s, const std::string& text) {
  const std::optional<int64_t> tile = Selected(s);
  if (!tile || *tile >= CopyLength(s)) {
    s.boxes.Message("No tile holds the cursor");
    return;
  }
  if (!s.tiles.font && !StartFontTable(s, *tile)) {
    return;
  }
  const TileView::Font& font = *s.tiles.font;
  if (*tile < font.first_offset) {
    s.boxes.Message("This tile is before the one whose code was given (" +
                    CodeKey(font.first_code) + " at 0x" +
                    base::HexText(static_cast<uint64_t>(font.first_offset)) + ")");
    return;
  }
  const int64_t code = font.first_code + (*tile - font.first_offset) / s.tiles.tile_bytes();
  if (code > 0xFFFF) {
    s.boxes.Message("Codes go up to FFFF");
    return;
  }
  const std::string key = CodeKey(code);
  std::string table;
  try {
    if (files::StatusOf(font.table)) {
      table = AsLineText(files::ReadWholeText(font.table));
    }
  } catch (const base::RuntimeError& error) {
    s.boxes.Message(error.what());
    return;
  }
  const std::optional<std::string> old = EntryOf(table, key);
  if (old != text) {
    if (old && !s.boxes.Ask(key + " is \"" + *old + "\" in " + font.table + ". Make it \"" + text +
                            "\"?")) {
      return;
    }
    try {
      files::WriteWholeFile(font.table, WithEntry(table, key, text));
    } catch (const base::RuntimeError& error) {
      s.boxes.Message(error.what());
      return;
    }
    if (!UseTableFile(s, font.table)) {
      return;
    }
  }
  MoveByTiles(s, 1);
  s.status = {key + "=" + text + " in " + font.table};
}

}  // namespace

void TransTiles(State& s) {
  if (s.tiles.shown) {
    Hide(s);
    s.status = {"Ready", false};
    return;
  }
  s.tiles.shown = true;
  s.rendered.reset();
  ShowTileStatus(s);
}

void NextTileFormat(State& s) {
  if (!s.tiles.shown) {
    return;
  }
  s.tiles.format = tiles::NextFormat(s.tiles.format);
  s.tiles.start %= s.tiles.tile_bytes();
  ShowTileStatus(s);
}

void NextTileColumns(State& s) {
  if (!s.tiles.shown) {
    return;
  }
  s.tiles.columns = s.tiles.columns % s.tiles.most_columns() + 1;
  ShowTileStatus(s);
}

void TileStartBack(State& s) {
  if (!s.tiles.shown) {
    return;
  }
  s.tiles.start = (s.tiles.start + s.tiles.tile_bytes() - 1) % s.tiles.tile_bytes();
  ShowTileStatus(s);
}

void NextTileSize(State& s) {
  if (!s.tiles.shown) {
    return;
  }
  constexpr tiles::TileSize kSizes[] = {{8, 8}, {8, 16}, {16, 16}};
  size_t next = 0;
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    if (kSizes[i] == s.tiles.size) {
      next = (i + 1) % std::size(kSizes);
    }
  }
  s.tiles.size = kSizes[next];
  s.tiles.columns = std::min(s.tiles.columns, s.tiles.most_columns());
  s.tiles.start %= s.tiles.tile_bytes();
  ShowTileStatus(s);
}

void TileStartOn(State& s) {
  if (!s.tiles.shown) {
    return;
  }
  s.tiles.start = (s.tiles.start + 1) % s.tiles.tile_bytes();
  ShowTileStatus(s);
}

bool TileViewKey(State& s, const host::Event& key) {
  using host::KeyName;
  if (!s.tiles.shown) {
    return false;
  }
  if (key.type == host::Event::Type::kSpecial && key.mods == 0) {
    const int64_t columns = s.tiles.columns;
    switch (key.key) {
      case KeyName::kLeft:
        MoveByTiles(s, -1);
        return true;
      case KeyName::kRight:
        MoveByTiles(s, 1);
        return true;
      case KeyName::kUp:
        MoveByTiles(s, -columns);
        return true;
      case KeyName::kDown:
        MoveByTiles(s, columns);
        return true;
      default:
        return false;
    }
  }
  if (key.type == host::Event::Type::kChar) {
    std::string text;
    base::AppendUtf8(text, static_cast<char32_t>(key.code));
    TypeTileText(s, text);
    return true;
  }
  if (key.type != host::Event::Type::kKey) {
    return false;
  }
  // No key writes a byte while the tiles are shown.
  if (key.code == 13) {
    const std::optional<int64_t> tile = Selected(s);
    Hide(s);
    if (tile) {
      PlaceCursor(s, *tile);
    }
    s.status = {"Ready", false};
  } else if (key.code == 27) {
    Hide(s);
    s.status = {"Ready", false};
  } else if (key.code >= 32 && key.code != 127) {
    TypeTileText(s, base::Utf8FromCp437(std::string(1, static_cast<char>(key.code)),
                                        base::Cp437Controls::kAsIs));
  }
  return true;
}

bool TileViewPointer(State& s, int buttons, int64_t x, int64_t y) {
  if (!s.tiles.shown) {
    return false;
  }
  if ((buttons & host::kLeftButton) == 0 || x < 0 || y < 0) {
    return true;
  }
  const int64_t column = x / s.tiles.size.width;
  const int64_t row = y / (s.tiles.size.height / 2);
  if (column >= s.tiles.columns || row >= s.tiles.rows()) {
    return true;
  }
  const int64_t tile = FirstShown(s) + (row * s.tiles.columns + column) * s.tiles.tile_bytes();
  if (tile < CopyLength(s)) {
    PlaceCursor(s, tile);
  }
  ShowTileStatus(s);
  return true;
}

void DrawTileView(State& s) {
  host::PictureBox& pane = *s.ui.hex_pane;
  pane.Clear();
  if (!s.working_copy.is_open()) {
    return;
  }
  const int64_t length = CopyLength(s);
  const int64_t first = FirstShown(s);
  if (first >= length) {
    return;
  }
  const TileView& v = s.tiles;
  const int64_t tile_bytes = v.tile_bytes();
  std::vector<uint8_t> bytes(
      static_cast<size_t>(std::min(v.shown_tiles() * tile_bytes, length - first)));
  s.working_copy.ReadAt(first, bytes);
  const std::optional<int64_t> selected = Selected(s);
  for (int64_t t = 0; t * tile_bytes < static_cast<int64_t>(bytes.size()); ++t) {
    const auto from = static_cast<size_t>(t * tile_bytes);
    const std::vector<uint8_t> pixels = tiles::DecodeTile(
        v.format, v.size,
        std::span<const uint8_t>(bytes).subspan(
            from, std::min(static_cast<size_t>(tile_bytes), bytes.size() - from)));
    const bool is_selected = selected == first + t * tile_bytes;
    const int64_t width = v.size.width;
    const int64_t left = t % v.columns * width;
    const int64_t top = t / v.columns * (v.size.height / 2);
    for (int64_t y = 0; y < v.size.height / 2; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        PutPixels(s, left + x, top + y, pixels[static_cast<size_t>(2 * y * width + x)],
                  pixels[static_cast<size_t>((2 * y + 1) * width + x)], is_selected);
      }
    }
  }
}

}  // namespace tavro::editor
