#include "search/scanner.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace tavro::search {
namespace {

// Finds candidates fast and confirms them with Pattern::MatchesAt. The
// longest run of places that allow one byte value each is looked for with
// memmem; a pattern without such a place is walked with a lookup table on
// its place with the fewest allowed values.
class Matcher {
 public:
  explicit Matcher(const Pattern& pattern) : pattern_(pattern), size_(pattern.size()) {
    size_t run_at = 0, run_length = 0, current_at = 0, current_length = 0;
    for (size_t i = 0; i < size_; ++i) {
      if (pattern.Allowed(i).count() != 1) {
        current_length = 0;
        continue;
      }
      if (current_length == 0) {
        current_at = i;
      }
      if (++current_length > run_length) {
        run_at = current_at;
        run_length = current_length;
      }
    }
    if (run_length > 0) {
      needle_at_ = run_at;
      for (size_t i = run_at; i < run_at + run_length; ++i) {
        needle_.push_back(SoleByte(pattern.Allowed(i)));
      }
      exact_ = pattern.is_literal();
    } else {
      size_t fewest = 257;
      for (size_t i = 0; i < size_; ++i) {
        if (pattern.Allowed(i).count() < fewest) {
          fewest = pattern.Allowed(i).count();
          rare_at_ = i;
        }
      }
      for (size_t b = 0; b < 256; ++b) {
        rare_[b] = pattern.Allowed(rare_at_).test(b);
      }
    }
  }

  // The index of the first match lying wholly in buf[0, n); -1 when there
  // is none.
  int64_t Scan(const uint8_t* buf, size_t n) const {
    if (n < size_) {
      return -1;
    }
    const size_t last = n - size_;  // the last index a match can begin at
    if (!needle_.empty()) {
      const uint8_t* hay = buf + needle_at_;
      const uint8_t* const end = buf + last + needle_at_ + needle_.size();
      while (static_cast<size_t>(end - hay) >= needle_.size()) {
        const auto* hit = static_cast<const uint8_t*>(
            memmem(hay, static_cast<size_t>(end - hay), needle_.data(), needle_.size()));
        if (hit == nullptr) {
          return -1;
        }
        const size_t i = static_cast<size_t>(hit - buf) - needle_at_;
        if (exact_ || pattern_.MatchesAt(buf + i)) {
          return static_cast<int64_t>(i);
        }
        hay = hit + 1;
      }
      return -1;
    }
    for (size_t i = 0; i <= last; ++i) {
      if (rare_[buf[i + rare_at_]] && pattern_.MatchesAt(buf + i)) {
        return static_cast<int64_t>(i);
      }
    }
    return -1;
  }

 private:
  static uint8_t SoleByte(const ByteSet& bytes) {
    for (size_t b = 0; b < 256; ++b) {
      if (bytes.test(b)) {
        return static_cast<uint8_t>(b);
      }
    }
    return 0;
  }

  const Pattern& pattern_;
  size_t size_;
  std::vector<uint8_t> needle_;
  size_t needle_at_ = 0;
  bool exact_ = false;  // a needle hit is a match, nothing left to confirm
  size_t rare_at_ = 0;
  bool rare_[256] = {};
};

bool MatchesZeros(const Pattern& pattern) {
  const std::vector<uint8_t> zeros(pattern.size(), 0);
  return pattern.MatchesAt(zeros.data());
}

}  // namespace

size_t ReadBlock(const Reader& reader, int64_t offset, std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    const size_t n = reader.read(offset + static_cast<int64_t>(got), out.subspan(got));
    if (n == 0) {
      break;
    }
    got += n;
  }
  return got;
}

SearchResult Find(const Pattern& pattern,
                  const Reader& reader,
                  int64_t start,
                  int64_t length,
                  const base::Progress& progress,
                  size_t block_size) {
  start = std::max<int64_t>(start, 0);
  const size_t size = pattern.size();
  if (size == 0) {
    return start < length ? SearchResult::Found(start) : SearchResult::NotFound();
  }
  if (length - start < static_cast<int64_t>(size)) {
    return SearchResult::NotFound();
  }

  const Matcher matcher(pattern);
  // A hole reads as zeros, so a pattern that no run of zeros matches cannot
  // begin at a place from which it would lie wholly inside a hole.
  const bool skip_holes = reader.next_data && reader.next_hole && !MatchesZeros(pattern);
  int64_t found = -1;
  const WalkEnd end = WalkBlocks(
      reader, start, length, block_size, static_cast<int64_t>(size) - 1, skip_holes,
      [&](const uint8_t* bytes, size_t count, int64_t offset) {
        const int64_t i = matcher.Scan(bytes, count);
        if (i >= 0) {
          found = offset + i;
          return false;
        }
        return true;
      },
      progress);
  if (end == WalkEnd::kCancelled) {
    return SearchResult::Cancelled();
  }
  return found >= 0 ? SearchResult::Found(found) : SearchResult::NotFound();
}

WalkEnd WalkBlocks(const Reader& reader,
                   int64_t start,
                   int64_t length,
                   size_t block_size,
                   int64_t overlap,
                   bool skip_holes,
                   const std::function<bool(const uint8_t*, size_t, int64_t)>& visit,
                   const base::Progress& progress) {
  const size_t capacity = std::max(block_size, static_cast<size_t>(overlap) + 1);
  std::vector<uint8_t> block(capacity);
  const int64_t total = length - start;
  skip_holes = skip_holes && reader.next_data && reader.next_hole;
  int64_t hole = skip_holes ? reader.next_hole(start) : -1;  // where the next hole begins
  int64_t offset = start;                                    // of block[0]
  for (;;) {
    if (hole >= 0 && offset >= hole) {
      int64_t data = reader.next_data(offset);
      if (data < 0 || data > length) {
        data = length;  // no data after the hole, or not known
      }
      offset = std::max(offset, data - overlap);
      hole = data < length ? reader.next_hole(data) : -1;
    }
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), length - offset));
    const size_t got = ReadBlock(reader, offset, std::span(block.data(), want));
    if (!visit(block.data(), got, offset)) {
      return WalkEnd::kStopped;
    }
    if (got < want || offset + static_cast<int64_t>(got) >= length) {
      return WalkEnd::kEnd;
    }
    // The last `overlap` bytes may begin a match that ends in the next block.
    offset += static_cast<int64_t>(got) - overlap;
    if (progress && !progress(offset - start, total)) {
      return WalkEnd::kCancelled;
    }
  }
}

}  // namespace tavro::search
