#pragma once

#include <cstdint>

// The consoles' own headers, read through `at` (the byte at an offset): the
// pointer maps ask them which map a file names, the checksum mend which
// sums it keeps right.

namespace tavro::script::rom {

// Where a SNES header's complement and checksum stand, from the ROM's start.
constexpr int64_t kLoRomSums = 0x7FDC;
constexpr int64_t kHiRomSums = 0xFFDC;

// Whether the 16-bit complement at `sums` and the checksum after it agree.
template <typename ByteAt>
bool SnesSumsAgree(ByteAt at, int64_t size, int64_t sums) {
  if (sums < 0 || sums + 4 > size) {
    return false;
  }
  const auto word = [&](int64_t k) { return at(k) | at(k + 1) << 8; };
  return (word(sums) ^ word(sums + 2)) == 0xFFFF;
}

// The logo every Game Boy cartridge shows at 0x104, which tells its header.
inline constexpr uint8_t kGameBoyLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

constexpr int64_t kGameBoyLogoAt = 0x104;
constexpr int64_t kGameBoyHeaderSum = 0x14D;
constexpr int64_t kGameBoyGlobalSum = 0x14E;  // big-endian, over every other byte
constexpr int64_t kGameBoyHeaderEnd = 0x150;

template <typename ByteAt>
bool HasGameBoyLogo(ByteAt at, int64_t size) {
  if (size < kGameBoyHeaderEnd) {
    return false;
  }
  for (int64_t k = 0; k < static_cast<int64_t>(sizeof kGameBoyLogo); ++k) {
    if (at(kGameBoyLogoAt + k) != kGameBoyLogo[k]) {
      return false;
    }
  }
  return true;
}

// The header checksum the bytes from 0x134 on make.
template <typename ByteAt>
uint8_t GameBoyHeaderSum(ByteAt at) {
  uint8_t x = 0;
  for (int64_t k = 0x134; k < kGameBoyHeaderSum; ++k) {
    x = static_cast<uint8_t>(x - at(k) - 1);
  }
  return x;
}

// A Game Boy header: the logo, and its checksum right.
template <typename ByteAt>
bool GameBoyHeaderHolds(ByteAt at, int64_t size) {
  return HasGameBoyLogo(at, size) && GameBoyHeaderSum(at) == at(kGameBoyHeaderSum);
}

}  // namespace tavro::script::rom
