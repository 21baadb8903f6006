#include "relsearch/scan.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "base/text.h"
#include "base/thread_pool.h"

namespace tavro::relsearch {
namespace {

using Bytes16 = uint8_t __attribute__((vector_size(16)));

Bytes16 Load16(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Where a letter of the word lies, in bytes from the word's start, and its rank.
struct Place {
  size_t at;
  int64_t rank;
};

// A condition every hit meets, whatever the alphabet's values: the low
// bytes of two letters' units differ by the difference of their ranks,
// modulo 256. For bytes it is a fixed difference between two bytes, so the
// scan is a search for fixed byte differences; a candidate that passes two
// checks is then tested in full (the differences wrap, the word must not).
struct Check {
  size_t from;  // byte offsets from the word's start
  size_t to;
  uint8_t difference;

  bool Passes(const uint8_t* word) const {
    return static_cast<uint8_t>(word[to] - word[from]) == difference;
  }
};

class Matcher {
 public:
  Matcher(const Word& word, Unit unit)
      : width_(static_cast<size_t>(UnitBytes(unit))),
        big_endian_(unit == Unit::k16Big),
        size_(word.ranks.size() * width_),
        highest_base_(static_cast<int64_t>(UnitTop(unit)) - AlphabetSize(word) + 1) {
    for (size_t k = word.first_known; k < word.ranks.size(); ++k) {
      if (word.ranks[k] != kWildcard) {
        places_.push_back({k * width_, word.ranks[k]});
      }
    }
    // Letters of different ranks, as a difference of 0 is met by every run
    // of one byte value, which binary files are full of.
    size_t from = 0;
    for (size_t k = 1; k < places_.size() && checks_.size() < 2; ++k) {
      if (places_[k].rank != places_[from].rank) {
        checks_.push_back({LowByte(places_[from]), LowByte(places_[k]),
                           static_cast<uint8_t>(places_[k].rank - places_[from].rank)});
        from = k;
      }
    }
    for (const Check& check : checks_) {
      max_offset_ = std::max({max_offset_, check.from, check.to});
    }
  }

  size_t size() const { return size_; }

  // Calls on_hit for every hit that lies wholly in buf[0, n), with buf[0] at
  // file offset `base`; false when on_hit asked to stop.
  bool Scan(const uint8_t* buf, size_t n, int64_t base, const HitFn& on_hit) const {
    if (n < size_) {
      return true;
    }
    const size_t last = n - size_;  // the last index a word can begin at
    auto hit_at = [&](size_t i) {
      const std::optional<uint32_t> value = MatchAt(buf + i);
      return !value || on_hit({base + static_cast<int64_t>(i), *value});
    };
    const Check& first = checks_[0];
    const bool two = checks_.size() > 1;
    const Check& second = checks_[two ? 1 : 0];
    // Offsets below vector_end are tested 16 at a time; the loads reach
    // buf[i + max_offset_ + 15], which must lie within the n bytes.
    const size_t vector_end = std::min(last + 1, n - max_offset_);
    const Bytes16 want_first = Bytes16{} + first.difference;
    const Bytes16 want_second = Bytes16{} + second.difference;
    // Copies, so that the loop keeps them in registers across the calls.
    const uint8_t* const first_from = buf + first.from;
    const uint8_t* const first_to = buf + first.to;
    const uint8_t* const second_from = buf + second.from;
    const uint8_t* const second_to = buf + second.to;
    auto match_at = [&](size_t at) {
      Bytes16 match =
          reinterpret_cast<Bytes16>(Load16(first_to + at) - Load16(first_from + at) == want_first);
      if (two) {
        match &= reinterpret_cast<Bytes16>(Load16(second_to + at) - Load16(second_from + at) ==
                                           want_second);
      }
      return match;
    };
    auto hits_in = [&](size_t at, const Bytes16& match) {
      uint64_t lanes[2];
      std::memcpy(lanes, &match, sizeof lanes);
      for (int half = 0; half < 2; ++half) {
        uint64_t bits = lanes[half];  // 0xFF in each matching lane
        while (bits != 0) {
          const int lane = std::countr_zero(bits) / 8;
          if (!hit_at(at + static_cast<size_t>(half * 8 + lane))) {
            return false;
          }
          bits &= ~(uint64_t{0xFF} << (lane * 8));
        }
      }
      return true;
    };
    size_t i = 0;
    // 64 offsets a round with one test of them all: candidates are rare.
    for (; i + 64 <= vector_end; i += 64) {
      const Bytes16 m0 = match_at(i);
      const Bytes16 m1 = match_at(i + 16);
      const Bytes16 m2 = match_at(i + 32);
      const Bytes16 m3 = match_at(i + 48);
      const Bytes16 any = m0 | m1 | m2 | m3;
      uint64_t words[2];
      std::memcpy(words, &any, sizeof words);
      if ((words[0] | words[1]) != 0 &&
          !(hits_in(i, m0) && hits_in(i + 16, m1) && hits_in(i + 32, m2) && hits_in(i + 48, m3))) {
        return false;
      }
    }
    for (; i + 16 <= vector_end; i += 16) {
      if (!hits_in(i, match_at(i))) {
        return false;
      }
    }
    for (; i <= last; ++i) {
      if (first.Passes(buf + i) && (!two || second.Passes(buf + i)) && !hit_at(i)) {
        return false;
      }
    }
    return true;
  }

 private:
  size_t LowByte(const Place& place) const { return place.at + (big_endian_ ? 1 : 0); }

  int64_t UnitAt(const uint8_t* p) const {
    if (width_ == 1) {
      return p[0];
    }
    return big_endian_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }

  // The first letter's value when the word stands at p, else nullopt.
  std::optional<uint32_t> MatchAt(const uint8_t* p) const {
    const int64_t first = UnitAt(p + places_[0].at) - places_[0].rank;
    if (first < 0 || first > highest_base_) {
      return std::nullopt;
    }
    for (const Place& place : places_) {
      if (UnitAt(p + place.at) != first + place.rank) {
        return std::nullopt;
      }
    }
    return static_cast<uint32_t>(first);
  }

  size_t width_;
  bool big_endian_;
  size_t size_;
  int64_t highest_base_;  // the first letter's highest value that leaves room for the last
  std::vector<Place> places_;
  std::vector<Check> checks_;  // one or two
  size_t max_offset_ = 0;
};

}  // namespace

std::optional<Unit> UnitNamed(std::string_view name, bool any_case) {
  constexpr std::pair<std::string_view, Unit> kNames[] = {
      {"8", Unit::k8}, {"16le", Unit::k16Little}, {"16be", Unit::k16Big}};
  for (const auto& [unit_name, unit] : kNames) {
    if (any_case ? base::EqualsIgnoreCase(name, unit_name) : name == unit_name) {
      return unit;
    }
  }
  return std::nullopt;
}

std::string UnitHex(Unit unit, uint32_t value) {
  char text[8];
  switch (unit) {
    case Unit::k8:
      std::snprintf(text, sizeof text, "%02X", value & 0xFF);
      break;
    case Unit::k16Little:
      std::snprintf(text, sizeof text, "%02X%02X", value & 0xFF, (value >> 8) & 0xFF);
      break;
    case Unit::k16Big:
      std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
      break;
  }
  return text;
}

std::string OffsetText(int64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

std::string HitText(const Hit& hit, const Word& word, Unit unit) {
  // A gap first: the first letter there is.
  int rank = 0;
  while (rank + 1 < AlphabetSize(word) && word.letters[static_cast<size_t>(rank)] == 0) {
    ++rank;
  }
  std::string text = OffsetText(hit.offset) + " " + LetterText(word, rank) + "=" +
                     UnitHex(unit, hit.first_value + static_cast<uint32_t>(rank));
  if (const std::string order = OrderName(word.alphabet); !order.empty()) {
    text += " (" + order + ")";
  }
  return text;
}

std::string HitText(const Hit& hit, Alphabet alphabet, Unit unit) {
  Word word;
  word.alphabet = alphabet;
  word.letters = Letters(alphabet);
  return HitText(hit, word, unit);
}

namespace {

// A long scan goes a piece this long a thread, when there are this many.
constexpr int64_t kPiece = int64_t{8} << 20;
constexpr int64_t kParallelPieces = 8;
// A piece keeps at most this many hits; one with more is scanned again, in
// its turn, on the caller's thread.
constexpr size_t kMostHitsKept = size_t{1} << 16;

// The hits that begin in [start, end), end <= length.
ScanEnd Scan(const Matcher& matcher,
             const search::Reader& reader,
             int64_t start,
             int64_t length,
             const HitFn& on_hit,
             const base::Progress& progress,
             size_t block_size) {
  // A hole reads as zeros, and a word of two different letters never stands
  // in a run of one value: no hit begins where the word would lie wholly
  // inside a hole.
  const search::WalkEnd end = search::WalkBlocks(
      reader, start, length, block_size, static_cast<int64_t>(matcher.size()) - 1, true,
      [&](const uint8_t* bytes, size_t count, int64_t offset) {
        return matcher.Scan(bytes, count, offset, on_hit);
      },
      progress);
  switch (end) {
    case search::WalkEnd::kEnd:
      return ScanEnd::kFinished;
    case search::WalkEnd::kStopped:
      return ScanEnd::kStopped;
    case search::WalkEnd::kCancelled:
      return ScanEnd::kCancelled;
  }
  return ScanEnd::kFinished;
}

// The same a piece a thread, a round of pieces at a time, the hits handed
// on in file order.
ScanEnd ScanInPieces(const Matcher& matcher,
                     const search::Reader& reader,
                     int64_t start,
                     int64_t length,
                     const HitFn& on_hit,
                     const base::Progress& progress,
                     size_t block_size) {
  const auto reach = static_cast<int64_t>(matcher.size()) - 1;
  base::ThreadPool& pool = base::ThreadPool::Shared();
  struct Found {
    std::vector<Hit> hits;
    bool full = false;  // more than it keeps
  };
  // The hits beginning in a piece lie in it and the reach after it.
  auto piece_end = [&](size_t k) {
    return std::min(length, start + (static_cast<int64_t>(k) + 1) * kPiece + reach);
  };
  std::vector<Found> found(2 * pool.threads());
  ScanEnd end = ScanEnd::kFinished;
  base::MakeInOrder(
      pool, static_cast<size_t>((length - start + kPiece - 1) / kPiece), found,
      [&](size_t k, Found& mine) {
        mine.hits.clear();
        mine.full = false;
        Scan(
            matcher, reader, start + static_cast<int64_t>(k) * kPiece, piece_end(k),
            [&](const Hit& hit) {
              mine.full = mine.hits.size() == kMostHitsKept;
              if (!mine.full) {
                mine.hits.push_back(hit);
              }
              return !mine.full;
            },
            {}, block_size);
      },
      // Taken here, where progress may show and the hits go.
      [&](size_t k, const Found& mine) {
        const int64_t at = start + static_cast<int64_t>(k) * kPiece;
        if (!base::GoOn(progress, at - start, length - start)) {
          end = ScanEnd::kCancelled;
          return false;
        }
        if (mine.full) {
          end = Scan(matcher, reader, at, piece_end(k), on_hit, {}, block_size);
          return end == ScanEnd::kFinished;
        }
        for (const Hit& hit : mine.hits) {
          if (!on_hit(hit)) {
            end = ScanEnd::kStopped;
            return false;
          }
        }
        return true;
      },
      true);
  return end;
}

}  // namespace

ScanEnd ScanRelative(const Word& word,
                     Unit unit,
                     const search::Reader& reader,
                     int64_t start,
                     int64_t length,
                     const HitFn& on_hit,
                     const base::Progress& progress,
                     size_t block_size) {
  start = std::max<int64_t>(start, 0);
  const Matcher matcher(word, unit);
  const size_t size = matcher.size();
  if (length - start < static_cast<int64_t>(size)) {
    return ScanEnd::kFinished;
  }
  if (base::ThreadPool::Shared().threads() > 1 && length - start >= kParallelPieces * kPiece) {
    return ScanInPieces(matcher, reader, start, length, on_hit, progress, block_size);
  }
  return Scan(matcher, reader, start, length, on_hit, progress, block_size);
}

}  // namespace tavro::relsearch
