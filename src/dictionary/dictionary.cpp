#include "dictionary/dictionary.h"

#include <vector>

#include "dictionary/chooser.h"
#include "dictionary/spelling.h"

namespace tavro::dictionary {

Plan Choose(std::span<const Segment> segments,
            std::span<const OldEntry> old_entries,
            const Options& options,
            const base::Progress& progress,
            base::ThreadPool& pool) {
  if (options.codes == 0 || options.min_length < 1 || options.max_length < options.min_length) {
    Plan plan;
    std::vector<int32_t> best;
    const Trie trie = OldTrie(old_entries);
    for (const Segment& s : segments) {
      plan.old_size += SpellingCost(s.chars, trie, best) * s.weight;
    }
    plan.new_size = plan.greedy_pairs_size = plan.old_size;
    return plan;
  }
  return Chooser(segments, old_entries, options, progress, pool).Run();
}

}  // namespace tavro::dictionary
