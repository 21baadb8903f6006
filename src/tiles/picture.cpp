#include "tiles/picture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

#include "base/hex.h"

namespace tavro::tiles {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<Rgb> ParseColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  }
  if (text.size() != 6) {
    return std::nullopt;
  }
  uint8_t parts[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    const int high = base::HexDigitValue(text[2 * i]);
    const int low = base::HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    parts[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return Rgb{parts[0], parts[1], parts[2]};
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp /*png*/) {}

}  // namespace

std::vector<Rgb> GreyPalette(int count) {
  std::vector<Rgb> out;
  for (int v = 0; v < count; ++v) {
    const auto grey = static_cast<uint8_t>(255 - (count == 1 ? 0 : v * 255 / (count - 1)));
    out.push_back({grey, grey, grey});
  }
  return out;
}

std::optional<std::vector<Rgb>> ParsePalette(std::string_view text, int count, std::string& error) {
  std::vector<Rgb> out;
  int line_number = 0;
  while (!text.empty() && static_cast<int>(out.size()) < count) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (line.empty()) {
      continue;
    }
    const std::optional<Rgb> colour = ParseColour(line);
    if (!colour) {
      error = "line " + std::to_string(line_number) + " is no RRGGBB colour";
      return std::nullopt;
    }
    out.push_back(*colour);
  }
  if (static_cast<int>(out.size()) < count) {
    error = std::to_string(out.size()) + (out.size() == 1 ? " colour" : " colours") +
            " where the format has " + std::to_string(count) + " values";
    return std::nullopt;
  }
  return out;
}

std::vector<uint8_t> EncodePng(const Sheet& sheet, const std::vector<Rgb>& palette, int64_t scale) {
  const int64_t width = sheet.width * scale;
  const int64_t height = sheet.height * scale;
  if (width <= 0 || height <= 0 || width * height > kMostPicturePixels) {
    throw std::length_error("picture too large");
  }
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    throw std::bad_alloc();
  }
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  // libpng reports its failures (only a lack of memory here: the data goes
  // to a vector) by a long jump back to this point.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp)
    png_destroy_write_struct(&png, &info);
    throw std::bad_alloc();
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  // Palette pictures of the fewest bits that hold the values.
  const int values = static_cast<int>(std::clamp<size_t>(palette.size(), 1, 256));
  const int depth = values <= 2 ? 1 : values <= 4 ? 2 : values <= 16 ? 4 : 8;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours(static_cast<size_t>(1 << depth), png_color{0, 0, 0});
  for (int v = 0; v < values; ++v) {
    colours[static_cast<size_t>(v)] = {palette[static_cast<size_t>(v)].r,
                                       palette[static_cast<size_t>(v)].g,
                                       palette[static_cast<size_t>(v)].b};
  }
  png_set_PLTE(png, info, colours.data(), 1 << depth);
  png_write_info(png, info);
  png_set_packing(png);
  const uint8_t last = static_cast<uint8_t>((1 << depth) - 1);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      row[static_cast<size_t>(x)] = std::min(sheet.At(x / scale, y / scale), last);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tavro::tiles
