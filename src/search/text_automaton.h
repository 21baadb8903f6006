#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavro::search {

// The automaton of the search text's bytes (Knuth-Morris-Pratt): state q
// says that the text's first q bytes end what was read; state size() is a
// match.
class TextAutomaton {
 public:
  explicit TextAutomaton(std::string_view text) : size_(text.size()), next_((size_ + 1) * 256) {
    auto byte = [text](size_t i) { return static_cast<uint8_t>(text[i]); };
    next_[byte(0)] = 1;
    size_t fallback = 0;  // the state bytes 1 to q - 1 lead to: where a mismatch at q goes
    for (size_t q = 1; q <= size_; ++q) {
      std::copy_n(&next_[fallback * 256], 256, &next_[q * 256]);
      if (q < size_) {
        next_[q * 256 + byte(q)] = static_cast<uint32_t>(q + 1);
        fallback = next_[fallback * 256 + byte(q)];
      }
    }
  }

  size_t size() const { return size_; }
  uint32_t Next(uint32_t q, char c) const { return next_[q * 256 + static_cast<uint8_t>(c)]; }
  // The state after `text` from q; `matched` is set when a match ends in it.
  uint32_t Run(uint32_t q, std::string_view text, bool& matched) const {
    for (char c : text) {
      q = Next(q, c);
      matched |= q == size_;
    }
    return q;
  }

 private:
  size_t size_;
  std::vector<uint32_t> next_;
};

}  // namespace tavro::search
