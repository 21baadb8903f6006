#include "tiles/tiles.h"

#include <algorithm>
#include <array>
#include <string>

namespace tavro::tiles {

namespace {

// The bit of pixel x (0 at the left) in a plane's row byte.
int Bit(uint8_t row, int64_t x) {
  return (row >> (7 - x)) & 1;
}

// One 8x8 tile of exactly BytesPer8x8(format) bytes into `out`, its top-left
// pixel in a sheet whose rows are `stride` pixels long.
void Decode8x8(Format format, std::span<const uint8_t> b, uint8_t* out, int64_t stride) {
  for (int64_t y = 0; y < 8; ++y) {
    uint8_t* row = out + y * stride;
    for (int64_t x = 0; x < 8; ++x) {
      int value = 0;
      switch (format) {
        case Format::k1bpp:
          value = Bit(b[y], x);
          break;
        case Format::k2bppGb:
          value = Bit(b[2 * y], x) | Bit(b[2 * y + 1], x) << 1;
          break;
        case Format::k2bppNes:
          value = Bit(b[y], x) | Bit(b[8 + y], x) << 1;
          break;
        case Format::k4bppSnes:
          value = Bit(b[2 * y], x) | Bit(b[2 * y + 1], x) << 1 | Bit(b[16 + 2 * y], x) << 2 |
                  Bit(b[16 + 2 * y + 1], x) << 3;
          break;
        case Format::k4bppGba: {
          const uint8_t pair = b[4 * y + x / 2];
          value = (x % 2 == 0) ? (pair & 0x0F) : (pair >> 4);
          break;
        }
        case Format::k8bpp:
          value = b[8 * y + x];
          break;
      }
      row[x] = static_cast<uint8_t>(value);
    }
  }
}

// Tile `bytes` (what there is of it) into the sheet at pixel (left, top).
void DrawTile(Format format,
              TileSize size,
              std::span<const uint8_t> bytes,
              Sheet& sheet,
              int64_t left,
              int64_t top) {
  const int64_t piece_bytes = BytesPer8x8(format);
  std::array<uint8_t, 64> padded{};
  const int64_t across = size.width / 8;
  const int64_t pieces = across * (size.height / 8);
  for (int64_t i = 0; i < pieces; ++i) {
    const int64_t first = i * piece_bytes;
    const int64_t have =
        std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - first, 0, piece_bytes);
    std::span<const uint8_t> piece;
    if (have == piece_bytes) {
      piece = bytes.subspan(static_cast<size_t>(first), static_cast<size_t>(piece_bytes));
    } else {
      std::fill(padded.begin(), padded.end(), 0);
      if (have > 0) {
        std::copy_n(bytes.begin() + first, have, padded.begin());
      }
      piece = std::span<const uint8_t>(padded.data(), static_cast<size_t>(piece_bytes));
    }
    const int64_t x = left + (i % across) * 8;
    const int64_t y = top + (i / across) * 8;
    Decode8x8(format, piece, sheet.pixels.data() + y * sheet.width + x, sheet.width);
  }
}

}  // namespace

const FormatInfo& InfoOf(Format format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) {
      return info;
    }
  }
  return kFormats[0];
}

std::optional<Format> ParseFormat(std::string_view name) {
  for (const FormatInfo& info : kFormats) {
    if (info.name == name) {
      return info.format;
    }
  }
  return std::nullopt;
}

std::string_view FormatNames() {
  return "1bpp, 2bpp-gb, 2bpp-nes, 4bpp-snes, 4bpp-gba or 8bpp";
}

Format NextFormat(Format format) {
  constexpr size_t kCount = std::size(kFormats);
  for (size_t i = 0; i < kCount; ++i) {
    if (kFormats[i].format == format) {
      return kFormats[(i + 1) % kCount].format;
    }
  }
  return kFormats[0].format;
}

std::optional<TileSize> ParseTileSize(std::string_view text) {
  for (const TileSize size : {TileSize{8, 8}, TileSize{8, 16}, TileSize{16, 8}, TileSize{16, 16}}) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    if (text == name) {
      return size;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> DecodeTile(Format format, TileSize size, std::span<const uint8_t> bytes) {
  Sheet sheet{size.width, size.height,
              std::vector<uint8_t>(static_cast<size_t>(size.width * size.height))};
  DrawTile(format, size, bytes, sheet, 0, 0);
  return std::move(sheet.pixels);
}

Sheet DecodeSheet(Format format, TileSize size, std::span<const uint8_t> bytes, int64_t columns) {
  const int64_t tile_bytes = TileBytes(format, size);
  const int64_t length = static_cast<int64_t>(bytes.size());
  const int64_t count = (length + tile_bytes - 1) / tile_bytes;
  const int64_t across = std::max<int64_t>(1, std::min(columns, count));
  const int64_t rows = (count + across - 1) / across;
  Sheet sheet;
  sheet.width = across * size.width;
  sheet.height = rows * size.height;
  sheet.pixels.assign(static_cast<size_t>(sheet.width * sheet.height), 0);
  for (int64_t t = 0; t < count; ++t) {
    const int64_t first = t * tile_bytes;
    const auto tile = bytes.subspan(static_cast<size_t>(first),
                                    static_cast<size_t>(std::min(tile_bytes, length - first)));
    DrawTile(format, size, tile, sheet, (t % across) * size.width, (t / across) * size.height);
  }
  return sheet;
}

}  // namespace tavro::tiles
