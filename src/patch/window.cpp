#include "patch/window.h"

#include <algorithm>

#include "base/crc32.h"

namespace tavro::patch {

namespace {

// Windows are compared this much at a time: well within a piece.
constexpr int64_t kCompared = 4096;

}  // namespace

void Window::Fill(int64_t from) {
  const int64_t n = std::min(piece_, input_.size - from);
  bytes_.resize(static_cast<size_t>(piece_));
  ReadFully(input_, from, {bytes_.data(), static_cast<size_t>(n)}, kSourceChanged);
  start_ = from;
  end_ = from + n;
}

int64_t Equal(const uint8_t* a, const uint8_t* b, int64_t most) {
  int64_t k = 0;
  while (k + 8 <= most && Load64(a + k) == Load64(b + k)) {
    k += 8;
  }
  while (k < most && a[k] == b[k]) {
    ++k;
  }
  return k;
}

int64_t Equal(Window& a, int64_t at_a, Window& b, int64_t at_b, int64_t most) {
  int64_t k = 0;
  while (k < most) {
    const int64_t n = std::min(most - k, kCompared);
    const uint8_t* pa = a.At(at_a + k, n);
    const int64_t same = Equal(pa, b.At(at_b + k, n), n);
    k += same;
    if (same < n) {
      break;
    }
  }
  return k;
}

int64_t EqualBefore(Window& a, int64_t at_a, Window& b, int64_t at_b, int64_t most) {
  int64_t k = 0;
  while (k < most) {
    const int64_t n = std::min(most - k, kCompared);
    const uint8_t* pa = a.Before(at_a - k, n);
    const uint8_t* pb = b.Before(at_b - k, n);
    int64_t same = 0;
    while (same < n && pa[n - 1 - same] == pb[n - 1 - same]) {
      ++same;
    }
    k += same;
    if (same < n) {
      break;
    }
  }
  return k;
}

void ReadFully(const Input& input, int64_t at, std::span<uint8_t> out, const char* changed) {
  if (input.read(at, out) != out.size()) {
    throw PatchError(changed);
  }
}

uint32_t CrcOf(const Input& input, int64_t from, int64_t to, uint32_t crc, const char* changed) {
  std::vector<uint8_t> piece;
  for (int64_t at = from; at < to; at += std::ssize(piece)) {
    piece.resize(static_cast<size_t>(std::min(to - at, kPiece)));
    ReadFully(input, at, piece, changed);
    crc = base::Crc32(piece, crc);
  }
  return crc;
}

}  // namespace tavro::patch
