#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/thread_pool.h"

namespace tavro::dictionary {

// A stretch of the script's text between characters no entry may join
// across (line breaks, ends, raw bytes, labels), and how many times the
// strings that count hold it.
struct Segment {
  std::u32string chars;
  int64_t weight = 1;
};

// An entry the table has: its text and the bytes its shortest key takes.
struct OldEntry {
  std::u32string text;
  int64_t cost = 1;
};

struct Options {
  size_t codes = 0;  // how many entries to choose, at most
  size_t min_length = 2;
  size_t max_length = 2;
};

struct Choice {
  std::u32string text;
  int64_t saves = 0;  // bytes the text takes more without this entry, the others kept
};

struct Plan {
  std::vector<Choice> entries;       // the most saving first
  std::vector<Choice> greedy_pairs;  // what the usual most-frequent-pair method picks
  int64_t old_size = 0;              // the segments' bytes through the old entries
  int64_t new_size = 0;              // and with the chosen ones
  int64_t greedy_pairs_size = 0;     // and with the greedy pairs instead
};

// Chooses up to `options.codes` pieces of `options.min_length` to
// `max_length` characters, each to be written as one byte, that make the
// segments' shortest spelling (through the old entries and the new ones) as
// small as it can find. The sizes are of that model: one byte a new entry,
// an old entry's shortest key, the shortest spelling by dynamic programming,
// as insert spells. `progress` hears of each pick and may stop the work
// (std::runtime_error). The work is done on `pool`; its number of threads
// changes how soon, never what is chosen.
//
// The method: candidates are the pieces the text holds at least twice; a
// lazy greedy takes at each step the one whose true saving (every segment
// that holds it spelled again) is largest; the usual greedy pairs (the most
// frequent pair of characters, counted again after each pick) are made
// too, and the better of the two is improved by exchange: each entry in
// turn is dropped and the best candidate under the others put in its
// place, while that saves more.
Plan Choose(std::span<const Segment> segments,
            std::span<const OldEntry> old_entries,
            const Options& options,
            const base::Progress& progress = {},
            base::ThreadPool& pool = base::ThreadPool::Shared());

}  // namespace tavro::dictionary
