#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "patch/patch.h"

namespace tavro::patch {

// Bytes of an input near one another, read a piece at a time as they are
// asked for: what the makers read their files through, so that memory holds
// a few pieces whatever the files' sizes.
class Window {
 public:
  Window(const Input& input, int64_t piece) : input_(input), piece_(piece) {}

  int64_t size() const { return input_.size; }
  // The bytes [at, at + n), which lie in the input, n at most a piece: a
  // pointer valid until the next call. Where a piece is read, it begins at
  // `keep` (at most `at`) if that leaves room for them, so that the bytes
  // from there on are in memory too.
  const uint8_t* At(int64_t at, int64_t n, int64_t keep) {
    if (at < start_ || at + n > end_) [[unlikely]] {
      Fill(at + n - keep <= piece_ ? keep : at);
    }
    return bytes_.data() + (at - start_);
  }
  const uint8_t* At(int64_t at, int64_t n) { return At(at, n, at); }
  // The same for the n bytes before `end`, read with those before them: for
  // a comparison that goes back.
  const uint8_t* Before(int64_t end, int64_t n) {
    return At(end - n, n, std::max<int64_t>(0, end - piece_));
  }
  uint8_t Byte(int64_t at) { return *At(at, 1); }

 private:
  void Fill(int64_t from);

  const Input& input_;
  int64_t piece_;
  std::vector<uint8_t> bytes_;
  int64_t start_ = 0;
  int64_t end_ = 0;
};

// A result held in memory, for the appliers' in-memory forms.
class InMemory final : public ResultSink {
 public:
  void Write(std::span<const uint8_t> more) override {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  void ReadBack(int64_t at, std::span<uint8_t> out) override {
    std::copy_n(bytes.begin() + at, out.size(), out.begin());
  }
  std::vector<uint8_t> bytes;
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t value = 0;
  std::memcpy(&value, p, 8);
  return value;
}

// How many bytes from a and b on are equal, at most `most`.
int64_t Equal(const uint8_t* a, const uint8_t* b, int64_t most);
// How many bytes of `a` from `at_a` on equal those of `b` from `at_b` on, at
// most `most`, which lie in both; and how many before them, going back.
// The windows are two: each keeps its own place.
int64_t Equal(Window& a, int64_t at_a, Window& b, int64_t at_b, int64_t most);
int64_t EqualBefore(Window& a, int64_t at_a, Window& b, int64_t at_b, int64_t most);

// Reads from an input all that is asked for, or throws PatchError `changed`
// (a file cut short since its size was taken).
void ReadFully(const Input& input, int64_t at, std::span<uint8_t> out, const char* changed);
// The CRC32 of input bytes [from, to), read a piece at a time, going on
// from `crc`, that of the bytes before them.
uint32_t CrcOf(const Input& input, int64_t from, int64_t to, uint32_t crc, const char* changed);

inline constexpr const char* kPatchChanged = "the patch changed while it was read";
inline constexpr const char* kSourceChanged = "the file changed while it was read";
// Inputs are read this much at a time.
inline constexpr int64_t kPiece = int64_t{1} << 20;

}  // namespace tavro::patch
