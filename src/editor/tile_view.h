#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/event.h"
#include "tiles/tiles.h"

namespace tavro {

struct State;

// Translation, Tiles...: while shown, the hex pane draws the bytes as tiles
// of `size` (8x8, or glyphs of 8x8 tiles), two pixels a cell, `columns` a
// row and as many rows as the pane holds: the tiles of the stretch that
// holds the cursor, counted from `start` (0 to a tile's bytes less one:
// where the tiles line up, changed a byte at a time to find a font's
// alignment). The selected tile is the one that holds the cursor.
struct TileView {
  // The hex pane's inner cells, and the pixel rows they hold.
  static constexpr int64_t kPaneCells = 32;
  static constexpr int64_t kPanePixelRows = 24;

  bool shown = false;
  tiles::Format format = tiles::Format::k2bppGb;
  tiles::TileSize size;
  int64_t columns = 4;
  int64_t start = 0;

  // The table being made from the font, once the first character is typed:
  // the file, and the tile whose code the user gave, from which the others
  // count.
  struct Font {
    std::string table;
    int64_t first_offset = 0;
    int64_t first_code = 0;
  };
  std::optional<Font> font;

  int64_t tile_bytes() const { return tiles::TileBytes(format, size); }
  int64_t most_columns() const { return kPaneCells / size.width; }
  int64_t rows() const { return kPanePixelRows / size.height; }
  int64_t shown_tiles() const { return columns * rows(); }
};

namespace editor {

// Translation, Tiles... (Alt+I): shows or hides the tile view.
void TransTiles(State& s);
// F5, F6, F7, F8, F9 while the tile view is shown: the next format, the
// next number of columns (1 to 4, or 2 for 16-wide glyphs), the tiles'
// start a byte earlier or later, the next size (8x8, 8x16, 16x16).
void NextTileFormat(State& s);
void NextTileColumns(State& s);
void TileStartBack(State& s);
void TileStartOn(State& s);
void NextTileSize(State& s);

// A key in the hex pane while the tile view is shown: the arrows go by
// tiles, Enter goes to the selected tile's first byte and hides the view,
// Esc hides it, and a character is the selected tile's text in the table
// made from the font. False when the view is hidden or the key is none of
// these (the page keys), for the pane's own handling.
bool TileViewKey(State& s, const host::Event& key);
// A press in the hex pane selects the tile under it.
bool TileViewPointer(State& s, int buttons, int64_t x, int64_t y);

// The render step's part: the tiles into the hex pane.
void DrawTileView(State& s);

}  // namespace editor
}  // namespace tavro
