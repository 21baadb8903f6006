#include "dictionary/chooser.h"

#include <queue>

namespace tavro::dictionary {

// At each step the candidate whose saving, counted again, is largest;
// savings counted before are taken as bounds (a piece saves less once
// others are chosen), so that few are counted again.
void Chooser::LazyGreedy() {
  const auto less = [&](uint32_t a, uint32_t b) { return PromisesMore(b, a); };
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(less)> queue(less);
  for (uint32_t c = 0; c < candidates_.size(); ++c) {
    queue.push(c);
  }
  std::vector<uint32_t> stale;
  while (chosen() < options_.codes && !queue.empty()) {
    const uint32_t top = queue.top();
    if (candidates_[top].stamp == version_) {
      queue.pop();
      if (candidates_[top].bound <= 0) {
        break;
      }
      Set(top, true);
      Tell();
      continue;
    }
    stale.clear();
    while (!queue.empty() && stale.size() < kRecountBatch &&
           candidates_[queue.top()].stamp != version_) {
      stale.push_back(queue.top());
      queue.pop();
    }
    Count(stale);
    for (const uint32_t c : stale) {
      queue.push(c);
    }
  }
}

}  // namespace tavro::dictionary
