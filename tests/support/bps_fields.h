#pragma once

#include <cstdint>

namespace tavro::testing {

// A number as a BPS patch holds it: seven bits a byte, low ones first, the
// last byte marked by its high bit, and each byte after the first standing
// for one more than its bits (so that every number has one spelling).
// `Bytes` is a std::string or a vector of bytes.
template <typename Bytes>
void PutBpsNumber(Bytes& out, uint64_t value) {
  using Byte = typename Bytes::value_type;
  for (;;) {
    const auto low = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<Byte>(0x80 | low));
      return;
    }
    out.push_back(static_cast<Byte>(low));
    --value;
  }
}

// A CRC32 as a BPS patch holds it, low byte first.
template <typename Bytes>
void PutCrc32(Bytes& out, uint32_t crc) {
  using Byte = typename Bytes::value_type;
  for (int k = 0; k < 4; ++k) {
    out.push_back(static_cast<Byte>(crc >> (8 * k)));
  }
}

}  // namespace tavro::testing
