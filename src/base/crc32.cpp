#include "base/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace tavro::base {

namespace {

// Eight tables, so that eight bytes are folded in at a time.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int k = 0; k < 8; ++k) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    }
    t[0][b] = crc;
  }
  for (uint32_t b = 0; b < 256; ++b) {
    for (size_t k = 1; k < 8; ++k) {
      t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// The register of the sum (its bits not inverted) carried over the bytes.
uint32_t Tables8(const uint8_t* p, size_t n, uint32_t crc) {
  // Eight bytes at a time read as two little-endian words.
  while (std::endian::native == std::endian::little && n >= 8) {
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    low ^= crc;
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  }
  return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes at a time, some 20 times the
// tables' pace: a BPS patch sums the whole source and the whole result.
// Folding keeps the sum: the bytes folded down to 16 give, followed by the
// rest, the register the whole would. The tables finish from there.
[[gnu::target("pclmul,sse4.1")]] __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the constant k, its halves each by its own, added to next.
[[gnu::target("pclmul,sse4.1")]] __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

[[gnu::target("pclmul,sse4.1")]] uint32_t Folded(const uint8_t* p, size_t n, uint32_t crc) {
  // x^(512±32) and x^(128±32) modulo the polynomial, bit-reflected.
  const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = Fold(x0, by4, Load(p));
    x1 = Fold(x1, by4, Load(p + 16));
    x2 = Fold(x2, by4, Load(p + 32));
    x3 = Fold(x3, by4, Load(p + 48));
    p += 64;
    n -= 64;
  }
  __m128i x = Fold(Fold(Fold(x0, by1, x1), by1, x2), by1, x3);
  while (n >= 16) {
    x = Fold(x, by1, Load(p));
    p += 16;
    n -= 16;
  }
  alignas(16) std::array<uint8_t, 16> last{};
  _mm_store_si128(reinterpret_cast<__m128i*>(last.data()), x);
  return Tables8(p, n, Tables8(last.data(), last.size(), 0));
}

// Asked of the processor on first use: __builtin_cpu_supports would link in
// the C runtime's feature probe, which runs at every start, before main.
bool HasClmul() {
  static const bool has = [] {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
           (ecx & bit_SSE4_1) != 0;
  }();
  return has;
}
#endif

}  // namespace

uint32_t Crc32Tables(std::span<const uint8_t> bytes, uint32_t crc) {
  return ~Tables8(bytes.data(), bytes.size(), ~crc);
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
#if defined(__x86_64__)
  if (bytes.size() >= 256 && HasClmul()) {
    return ~Folded(bytes.data(), bytes.size(), ~crc);
  }
#endif
  return Crc32Tables(bytes, crc);
}

}  // namespace tavro::base
