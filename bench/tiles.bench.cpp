// What `tavro tiles` spends on its default picture, 4,096 tiles 16 a row at
// scale 2, in each format: decoding the tiles into a sheet, and the sheet
// made a PNG picture.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tiles/picture.h"
#include "tiles/tiles.h"

namespace tavro::tiles {
namespace {

constexpr int64_t kTiles = 4096;

std::vector<uint8_t> RandomTiles(Format format) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kTiles * BytesPer8x8(format)));
  std::mt19937 random(44);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(random());
  }
  return bytes;
}

void TilesDecode(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const std::vector<uint8_t> bytes = RandomTiles(format);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeSheet(format, {8, 8}, bytes, 16));
  }
  state.SetLabel(std::string(InfoOf(format).name));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(TilesDecode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void TilesPng(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const Sheet sheet = DecodeSheet(format, {8, 8}, RandomTiles(format), 16);
  const std::vector<Rgb> palette = GreyPalette(ValueCount(format));
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> png = EncodePng(sheet, palette, 2);
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.SetLabel(std::string(InfoOf(format).name) + ", " + std::to_string(size) + " bytes");
}
BENCHMARK(TilesPng)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro::tiles
