#include "tiles/picture.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <span>
#include <stdexcept>

#include "base/crc32.h"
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

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// A chunk: its length, its type and data, and their CRC.
void AppendChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t summed = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  AppendBigEndian(out, base::Crc32({out.data() + summed, out.size() - summed}));
}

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
  // Palette pictures of the fewest bits that hold the values, each row a
  // filter byte (none: what libraries choose for palettes) and its pixels
  // packed from the high bits down, deflated a row at a time.
  const int values = static_cast<int>(std::clamp<size_t>(palette.size(), 1, 256));
  const int depth = values <= 2 ? 1 : values <= 4 ? 2 : values <= 16 ? 4 : 8;
  const uint8_t last = static_cast<uint8_t>((1 << depth) - 1);
  const int per_byte = 8 / depth;
  std::vector<uint8_t> row(static_cast<size_t>(1 + (width * depth + 7) / 8));
  std::vector<uint8_t> packed;
  struct Deflater {
    z_stream z{};
    Deflater() {
      if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::bad_alloc();
      }
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
  } deflater;
  z_stream& z = deflater.z;
  // Deflates the input, and with Z_FINISH the end, onto packed (a lack of
  // memory is the only way it can fail).
  auto deflate_onto = [&](const uint8_t* data, size_t size, int flush) {
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    do {
      constexpr size_t kStep = 65536;
      const size_t had = packed.size();
      packed.resize(had + kStep);
      z.next_out = packed.data() + had;
      z.avail_out = static_cast<uInt>(kStep);
      result = deflate(&z, flush);
      packed.resize(had + kStep - z.avail_out);
      if (result == Z_STREAM_ERROR) {
        throw std::bad_alloc();
      }
    } while (flush == Z_FINISH ? result != Z_STREAM_END : z.avail_out == 0);
  };
  for (int64_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), uint8_t{0});
    for (int64_t x = 0; x < width; ++x) {
      const uint8_t value = std::min(sheet.At(x / scale, y / scale), last);
      const int shift = 8 - depth * static_cast<int>(x % per_byte + 1);
      row[static_cast<size_t>(1 + x / per_byte)] |= static_cast<uint8_t>(value << shift);
    }
    deflate_onto(row.data(), row.size(), Z_NO_FLUSH);
  }
  deflate_onto(nullptr, 0, Z_FINISH);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {static_cast<uint8_t>(depth), 3, 0, 0, 0});  // palette, deflate
  AppendChunk(out, "IHDR", header);
  std::vector<uint8_t> colours(static_cast<size_t>(3 << depth), 0);
  for (int v = 0; v < values; ++v) {
    const Rgb& colour = palette[static_cast<size_t>(v)];
    colours[static_cast<size_t>(3 * v)] = colour.r;
    colours[static_cast<size_t>(3 * v + 1)] = colour.g;
    colours[static_cast<size_t>(3 * v + 2)] = colour.b;
  }
  AppendChunk(out, "PLTE", colours);
  // Chunks of a bounded size, as readers that read a chunk at a time like.
  constexpr size_t kMostChunkData = size_t{1} << 20;
  for (size_t at = 0; at < packed.size(); at += kMostChunkData) {
    AppendChunk(
        out, "IDAT",
        std::span<const uint8_t>(packed).subspan(at, std::min(kMostChunkData, packed.size() - at)));
  }
  AppendChunk(out, "IEND", {});
  return out;
}

}  // namespace tavro::tiles
