#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro::search {

// The byte values allowed at one place of a pattern.
using ByteSet = std::bitset<256>;

// What a byte search looks for: one set of allowed byte values per place.
class Pattern {
 public:
  size_t size() const { return allowed_.size(); }
  bool empty() const { return allowed_.empty(); }
  const ByteSet& Allowed(size_t place) const { return allowed_[place]; }

  // True when every place allows exactly one byte value: the pattern is then
  // just literal().
  bool is_literal() const { return is_literal_; }
  std::span<const uint8_t> literal() const { return literal_; }

  // Whether the size() bytes at `bytes` match.
  bool MatchesAt(const uint8_t* bytes) const;

  static Pattern OfPlaces(std::vector<ByteSet> places);

 private:
  std::vector<ByteSet> allowed_;
  bool is_literal_ = true;
  std::vector<uint8_t> literal_;
};

}  // namespace tavro::search
