#include "dictionary/chooser.h"

#include <algorithm>

namespace tavro::dictionary {

// Each entry in turn is dropped, and the candidates that promise most
// under the others are counted; the best takes its place when it saves
// more than the entry did. Until a round changes nothing.
void Chooser::Exchange() {
  for (int round = 0; round < kRounds; ++round) {
    bool changed = false;
    std::vector<uint32_t> entries;
    for (uint32_t c = 0; c < candidates_.size(); ++c) {
      if (candidates_[c].chosen) {
        entries.push_back(c);
      }
    }
    for (const uint32_t e : entries) {
      const int64_t before = total_;
      Set(e, false);
      const int64_t loss = total_ - before;
      candidates_[e].bound = loss;
      candidates_[e].stamp = version_;
      std::vector<uint32_t> open;
      for (uint32_t c = 0; c < candidates_.size(); ++c) {
        if (!candidates_[c].chosen && c != e) {
          open.push_back(c);
        }
      }
      const size_t n = std::min(kTried, open.size());
      std::partial_sort(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(n), open.end(),
                        [&](uint32_t a, uint32_t b) { return PromisesMore(a, b); });
      open.resize(n);
      Count(open);
      uint32_t best = e;
      for (const uint32_t c : open) {
        if (candidates_[c].bound > candidates_[best].bound) {
          best = c;
        }
      }
      Set(best, true);
      changed = changed || best != e;
      Tell();
    }
    if (!changed) {
      break;
    }
  }
}

}  // namespace tavro::dictionary
