#include "search/pattern.h"

namespace tavro::search {

bool Pattern::MatchesAt(const uint8_t* bytes) const {
  for (size_t i = 0; i < allowed_.size(); ++i) {
    if (!allowed_[i].test(bytes[i])) {
      return false;
    }
  }
  return true;
}

Pattern Pattern::OfPlaces(std::vector<ByteSet> places) {
  Pattern pattern;
  pattern.allowed_ = std::move(places);
  for (const ByteSet& bytes : pattern.allowed_) {
    if (bytes.count() != 1) {
      pattern.is_literal_ = false;
      pattern.literal_.clear();
      break;
    }
    for (size_t b = 0; b < 256; ++b) {
      if (bytes.test(b)) {
        pattern.literal_.push_back(static_cast<uint8_t>(b));
        break;
      }
    }
  }
  return pattern;
}

}  // namespace tavro::search
