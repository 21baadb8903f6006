#include "search/match_check.h"

#include <algorithm>
#include <optional>

namespace tavro::search {

bool MatchCheck::operator()(int64_t at,
                            size_t want,
                            std::span<const uint8_t> held,
                            bool held_to_end,
                            const view::DecodeState* state) {
  std::span<const uint8_t> bytes = held.first(std::min(want, held.size()));
  bool at_end = held_to_end && bytes.size() == held.size();
  for (;;) {
    if (bytes.size() < want && !at_end) {
      const auto wanted =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), length_ - at));
      window_.resize(wanted);
      window_.resize(ReadBlock(reader_, at, window_));
      bytes = window_;
      at_end = window_.size() < wanted || at + std::ssize(window_) >= length_;
    }
    tokens_.Clear();
    std::optional<view::DecodeState> reading;
    if (state != nullptr) {
      reading = *state;
    }
    view::Decode(table_, bytes, at, std::ssize(bytes),
                 at_end ? view::DataEnd::kHere : view::DataEnd::kGoesOn, tokens_,
                 reading ? &*reading : nullptr);
    if (!tokens_.empty()) {
      const size_t first = tokens_[0].text_size;
      const std::string_view shown = tokens_.text();
      if (shown.find(text_) < first) {
        return true;
      }
      if (at_end || shown.size() + 1 >= first + text_.size()) {
        return false;
      }
    } else if (at_end) {
      return false;
    }
    // The texts so far end too soon to tell: read on.
    want = 2 * std::max(want, bytes.size());
  }
}

}  // namespace tavro::search
