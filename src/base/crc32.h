#pragma once

#include <cstdint>
#include <span>

namespace tavro::base {

// The CRC-32 of zlib, PNG, IPS's neighbours and BPS (polynomial 0xEDB88320,
// reflected, starting and ending with all bits inverted). `crc` is what the
// bytes before these gave, so that a long file can be summed a block at a
// time: Crc32(b, Crc32(a)) == Crc32(a + b).
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The same sum a table lookup a byte at a time, without the processor's
// carry-less multiplication that Crc32 uses where it can.
uint32_t Crc32Tables(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace tavro::base
