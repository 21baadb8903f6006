#include "app/tiles_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "base/text.h"
#include "files/output.h"
#include "search/scanner.h"
#include "tiles/picture.h"
#include "tiles/tiles.h"

namespace tavro::app {
namespace {

constexpr Usage kUsage = {
    "-o OUT.png FILE",
    "Draws the tiles of FILE as a PNG picture, one after another from OFFSET, to\n"
    "find a font and read which glyph each code draws. Exit code 0 when written,\n"
    "2 on an error. A FILE of - is standard input.\n"};

constexpr OptionForm kOptions[] = {
    {"format", 'f', true, "a format", "F",
     "how a tile is stored: 1bpp, 2bpp-gb (Game Boy and SNES\n"
     "2bpp, the default), 2bpp-nes, 4bpp-snes, 4bpp-gba or 8bpp"},
    {"from", 0, true, "an offset", "OFFSET",
     "the first tile's first byte (decimal, or hex after 0x or\n$; default 0)"},
    {"count", 'n', true, "a number of tiles", "N",
     "at most N tiles, 1 to 65536 (default: to the end, at most\n"
     "4096); a last tile the file ends in is drawn with what\nit has"},
    {"columns", 'c', true, "a number of columns", "N", "tiles a row, 1 to 256 (default 16)"},
    {"tile", 0, true, "a tile size", "WxH",
     "8x8 (the default), 8x16, 16x8 or 16x16: a glyph of 8x8\n"
     "tiles stored left to right, then top to bottom"},
    {"scale", 's', true, "a scale", "N", "each pixel N x N, 1 to 16 (default 2)"},
    {"palette", 'p', true, "grey or a palette file", "P",
     "grey (the default: from white for value 0 to black for\n"
     "the highest) or a file of RRGGBB lines, one a value"},
    {"output", 'o', true, "a file name", "OUT", "the picture; - for standard output"},
    {"help", 'h', false, {}, {}, "show this text"},
};

constexpr int64_t kDefaultMostTiles = 4096;
constexpr int64_t kMostTiles = 65536;

// A count an option gives, from 1 to `most`.
int64_t CountValue(const CommandLine& line,
                   std::string_view option,
                   int64_t fallback,
                   int64_t most) {
  const std::optional<std::string> text = line.Value(option);
  if (!text) {
    return fallback;
  }
  const std::string name = "--" + std::string(option);
  const int64_t value = NumberValue(name, *text, "a number", most);
  if (value == 0) {
    throw UsageError(name + " takes a number from 1 to " + std::to_string(most) + ", not '" +
                     Shown(*text) + "'");
  }
  return value;
}

std::vector<tiles::Rgb> PaletteOf(const CommandLine& line, int values) {
  const std::string name = line.Value("palette").value_or("grey");
  if (name == "grey") {
    return tiles::GreyPalette(values);
  }
  std::string error;
  std::optional<std::vector<tiles::Rgb>> palette =
      tiles::ParsePalette(ReadText(name), values, error);
  if (!palette) {
    throw FileError(Shown(name) + ": " + error);
  }
  return *palette;
}

// The `bytes` bytes from `from` on, or fewer where the file ends; "-" is
// standard input, read whole.
std::vector<uint8_t> ReadTiles(const std::string& path, int64_t from, int64_t bytes) {
  RecoverInterrupted("tiles", path);
  SearchedFile file(path);
  if (from >= file.size()) {
    throw UsageError("--from " + std::to_string(from) + " is not before the end of " +
                     ShownInput(path) + " (" + std::to_string(file.size()) + " bytes)");
  }
  std::vector<uint8_t> data(static_cast<size_t>(std::min(bytes, file.size() - from)));
  data.resize(search::ReadBlock(file.reader(), from, data));
  file.CheckReads();
  return data;
}

int Tiles(const CommandLine& line) {
  tiles::Format format = tiles::Format::k2bppGb;
  if (const auto text = line.Value("format")) {
    const std::optional<tiles::Format> parsed = tiles::ParseFormat(*text);
    if (!parsed) {
      throw UsageError("--format takes " + std::string(tiles::FormatNames()) + ", not '" +
                       Shown(*text) + "'");
    }
    format = *parsed;
  }
  tiles::TileSize size;
  if (const auto text = line.Value("tile")) {
    const std::optional<tiles::TileSize> parsed = tiles::ParseTileSize(*text);
    if (!parsed) {
      throw UsageError("--tile takes 8x8, 8x16, 16x8 or 16x16, not '" + Shown(*text) + "'");
    }
    size = *parsed;
  }
  const std::optional<std::string> from_text = line.Value("from");
  const int64_t from =
      from_text ? NumberValue("--from", *from_text, "an offset", kLargestOffset) : 0;
  const int64_t most = CountValue(line, "count", kDefaultMostTiles, kMostTiles);
  const int64_t columns = CountValue(line, "columns", 16, 256);
  const int64_t scale = CountValue(line, "scale", 2, 16);
  const std::optional<std::string> output = line.Value("output");
  if (!output) {
    throw UsageError("the picture needs a name: -o OUT.png (- for standard output)");
  }
  if (line.operands.size() != 1) {
    throw UsageError(line.operands.empty() ? "a FILE is needed" : "one FILE, not more");
  }
  const std::string& file = line.operands[0];
  std::vector<NamedFile> inputs = {{"FILE", file}};
  if (const auto palette = line.Value("palette"); palette && *palette != "grey") {
    inputs.push_back({"--palette", *palette});
  }
  RefuseOutputOverInput(inputs, {{"-o", *output}});
  const std::vector<tiles::Rgb> palette = PaletteOf(line, tiles::ValueCount(format));

  const int64_t tile_bytes = tiles::TileBytes(format, size);
  const std::vector<uint8_t> bytes = ReadTiles(file, from, most * tile_bytes);
  const int64_t shown = (static_cast<int64_t>(bytes.size()) + tile_bytes - 1) / tile_bytes;
  const int64_t across = std::min(columns, shown);
  const int64_t width = across * size.width * scale;
  const int64_t height = (shown + across - 1) / across * size.height * scale;
  if (width * height > tiles::kMostPicturePixels) {
    throw UsageError("the picture would be " + std::to_string(width) + "x" +
                     std::to_string(height) + " pixels, more than " +
                     std::to_string(tiles::kMostPicturePixels) +
                     ": fewer tiles or a smaller scale");
  }
  const tiles::Sheet sheet = tiles::DecodeSheet(format, size, bytes, columns);
  const std::vector<uint8_t> png = tiles::EncodePng(sheet, palette, scale);
  files::Output out(*output);
  out.Write(png);
  out.Commit();
  return 0;
}

}  // namespace

constexpr Subcommand kTilesCommand = {"tiles", kUsage, kOptions, Tiles};

}  // namespace tavro::app
