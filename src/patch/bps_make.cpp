#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "base/crc32.h"
#include "base/file.h"
#include "patch/bps_format.h"
#include "patch/patch.h"
#include "patch/window.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavro::patch {

namespace {

// Source blocks are indexed this long, one every kStep bytes or more: any
// match of kBlock + step - 1 bytes or more holds a whole indexed block.
constexpr int64_t kBlock = 16;
constexpr int64_t kStep = 8;
// The source's index has at most this many slots (256 MiB): a larger
// source has its blocks further apart, so that memory stays bounded.
constexpr size_t kMostSourceSlots = size_t{1} << 25;
// The index of the target's blocks has at most this many (32 MiB), a
// newer block taking an older one's slot.
constexpr size_t kMostTargetSlots = size_t{1} << 22;
// Matches shorter than this cost more as a copy than as new bytes.
constexpr int64_t kShortestCopy = 12;
// A pattern repeated this long is a copy of the target onto itself.
constexpr int64_t kShortestRun = 8;
// The target is told of this often.
constexpr int64_t kProgressEvery = int64_t{1} << 22;
// Patterns up to this long are looked for where they repeat, and a match
// into one moved back to its start, at most this far.
constexpr int64_t kLongestPattern = 16;
constexpr int64_t kFarthestBack = 4096;
// New bytes come one at a time: the index slots this far on are fetched
// while the ones here are read.
constexpr int64_t kLookAhead = 16;
// New bytes are written out once this many wait, so that they stay within
// the window about t they are read through (a few bytes more of patch a
// MiB of them).
constexpr int64_t kMostNewBytes = int64_t{1} << 20;
constexpr int64_t kHerePiece = int64_t{4} << 20;
// A match is read through a window this large, a read for each one found.
constexpr int64_t kMatchPiece = int64_t{256} << 10;
// The patch is handed on this much at a time.
constexpr size_t kOutPiece = size_t{1} << 20;

uint64_t BlockHash(const uint8_t* p) {
  const uint64_t a = Load64(p) * 0x9E3779B97F4A7C15ULL;
  const uint64_t b = Load64(p + 8) * 0xC2B2AE3D27D4EB4FULL;
  return (a ^ (b >> 29) ^ (b << 35));
}

// A copy of target[at, at + length) from `from`.
struct Match {
  int64_t at = 0;
  int64_t from = 0;
  int64_t length = 0;
};

// Where `data` at `from` lies in a pattern of a few bytes repeated, the
// first place before it that the pattern goes on from as well: a match there
// runs on through all of the repeats, where one from `from` would stop short
// at their end.
int64_t FirstOfPattern(Window& data, int64_t from) {
  const int64_t size = data.size();
  if (from + 2 * kLongestPattern > size) {
    return from;
  }
  // All the bytes looked at: back to the farthest start, on to the longest
  // step's comparison.
  const int64_t low = std::max<int64_t>(0, from - kFarthestBack);
  const int64_t high = std::min(size, from + 64);
  const uint8_t* bytes = data.At(low, high - low) - low;
  const uint64_t next = Load64(bytes + from);
  for (int64_t period = 1; period <= std::min(from, kLongestPattern); ++period) {
    if (Load64(bytes + from - period) != next) {
      continue;
    }
    // Back a few dozen bytes at a time, then by single patterns; never far,
    // so that many matches into one long run stay cheap.
    for (const int64_t step : {period * (64 / period), period}) {
      // The comparison reads `step` bytes from `from` on: never past the end.
      while (from - step >= low && from + step <= high &&
             std::memcmp(bytes + from - step, bytes + from, static_cast<size_t>(step)) == 0) {
        from -= step;
      }
    }
    return from;
  }
  return from;
}

// The match of target[t..] with `data` at `from`, grown back over bytes not
// yet written (from `literal` on) and forward as far as they are equal;
// none when less than a block is. `target` is read for the comparison only.
Match Grown(Window& data, Window& target, int64_t from, int64_t t, int64_t literal) {
  const auto equal_from = [&](int64_t at) {
    return Equal(data, at, target, t, std::min(data.size() - at, target.size() - t));
  };
  int64_t length = equal_from(from);
  if (length >= kShortestRun) {
    if (const int64_t first = FirstOfPattern(data, from); first != from) {
      from = first;
      length = equal_from(from);
    }
  }
  if (length < kBlock) {
    return {};
  }
  const int64_t back = EqualBefore(data, from, target, t, std::min(t - literal, from));
  return {t - back, from - back, length + back};
}

// The shortest period, at most `most`, at which the 16 bytes before `p`
// and the 8 from `p` on repeat, or 0.
int64_t PeriodAt(const uint8_t* p, int64_t most) {
  const uint64_t next = Load64(p);
  int64_t period = 1;
#ifdef __SSE2__
  if (most == kLongestPattern) {
    // Only where the next two bytes also stand `period` bytes back can the
    // next eight: one test of sixteen places for those two.
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 15));
    const int places = _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(p[0]))),
                      _mm_cmpeq_epi8(after, _mm_set1_epi8(static_cast<char>(p[1])))));
    for (unsigned left = static_cast<unsigned>(places); left != 0;) {
      // The highest place is the shortest period.
      const int place = 31 - std::countl_zero(left);
      if (Load64(p - (16 - place)) == next) {
        return 16 - place;
      }
      left &= ~(1u << place);
    }
    return 0;
  }
#endif
  for (; period <= most; ++period) {
    if (Load64(p - period) == next) {
      return period;
    }
  }
  return 0;
}

// Blocks by their hash, a block a slot (a later block takes the slot of an
// earlier one). A slot holds the block's number + 1 and 32 more bits of its
// hash, so that a block that only shares its slot is told apart without
// reading it: each one read would be a read of the file.
class BlockIndex {
 public:
  BlockIndex(size_t blocks, size_t most_slots) {
    size_t slots = 16;
    while (slots < most_slots && slots < 2 * blocks) {
      slots *= 2;
    }
    shift_ = 64 - std::countr_zero(slots);
    slots_.reserve(slots);
    base::PreferLargePages(slots_.data(), slots * sizeof(uint64_t));
    slots_.assign(slots, 0);
  }
  void Put(uint64_t hash, int64_t block) {
    slots_[hash >> shift_] = Tag(hash) | static_cast<uint64_t>(block + 1);
  }
  // Asks for the slot of `hash` to be in the cache: a lookup a few bytes
  // on then finds it there rather than wait for memory.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash >> shift_]); }
  // The block that may be the one hashed, or -1.
  int64_t Find(uint64_t hash) const {
    const uint64_t slot = slots_[hash >> shift_];
    if (static_cast<uint32_t>(slot) == 0 || (slot & ~kNumber) != Tag(hash)) {
      return -1;
    }
    return static_cast<int64_t>(slot & kNumber) - 1;
  }

 private:
  static constexpr uint64_t kNumber = std::numeric_limits<uint32_t>::max();
  static uint64_t Tag(uint64_t hash) { return hash << 32; }

  std::vector<uint64_t> slots_;
  int shift_ = 0;
};

// The blocks of a file of `size` bytes, `step` apart.
int64_t BlocksOf(int64_t size, int64_t step) {
  return size >= kBlock ? (size - kBlock) / step + 1 : 0;
}

// The patch as it is made, handed on a piece at a time with its CRC32 kept.
class Writer {
 public:
  Writer(const PatchOut& out, Window& target, int64_t source_size) : out_(out), target_(target) {
    bytes_.assign(kBpsHeader.begin(), kBpsHeader.end());
    PutNumber(static_cast<uint64_t>(source_size));
    PutNumber(static_cast<uint64_t>(target.size()));
    PutNumber(0);  // no metadata
  }

  // New bytes from `literal_` up to `to`, read through the target's window.
  void Literal(int64_t to) {
    if (to > literal_) {
      PutNumber(static_cast<uint64_t>(to - literal_ - 1) << 2 | kTargetRead);
      const uint8_t* bytes = target_.At(literal_, to - literal_);
      bytes_.insert(bytes_.end(), bytes, bytes + (to - literal_));
      literal_ = to;
      HandOn();
    }
  }
  void SourceRead(int64_t at, int64_t length) {
    Literal(at);
    PutNumber(static_cast<uint64_t>(length - 1) << 2 | kSourceRead);
    literal_ = at + length;
  }
  void SourceCopy(int64_t at, int64_t from, int64_t length) {
    Literal(at);
    PutNumber(static_cast<uint64_t>(length - 1) << 2 | kSourceCopy);
    PutSigned(from - source_relative_);
    source_relative_ = from + length;
    literal_ = at + length;
  }
  void TargetCopy(int64_t at, int64_t from, int64_t length) {
    Literal(at);
    PutNumber(static_cast<uint64_t>(length - 1) << 2 | kTargetCopy);
    PutSigned(from - target_relative_);
    target_relative_ = from + length;
    literal_ = at + length;
  }
  int64_t literal() const { return literal_; }

  void Finish(uint32_t source_crc, uint32_t target_crc) {
    Literal(target_.size());
    PutCrc(source_crc);
    PutCrc(target_crc);
    PutCrc(base::Crc32(bytes_, crc_));
    out_(bytes_);
  }

 private:
  void PutNumber(uint64_t value) {
    for (;;) {
      const auto low = static_cast<uint8_t>(value & 0x7F);
      value >>= 7;
      if (value == 0) {
        bytes_.push_back(0x80 | low);
        return;
      }
      bytes_.push_back(low);
      --value;
    }
  }
  void PutSigned(int64_t value) {
    const uint64_t magnitude =
        value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    PutNumber(magnitude << 1 | (value < 0 ? 1 : 0));
  }
  void PutCrc(uint32_t crc) {
    for (int k = 0; k < 4; ++k) {
      bytes_.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    }
  }
  void HandOn() {
    if (bytes_.size() >= kOutPiece) {
      crc_ = base::Crc32(bytes_, crc_);
      out_(bytes_);
      bytes_.clear();
    }
  }

  const PatchOut& out_;
  Window& target_;
  std::vector<uint8_t> bytes_;
  uint32_t crc_ = 0;     // of the bytes handed on
  int64_t literal_ = 0;  // the first byte not written yet
  int64_t source_relative_ = 0;
  int64_t target_relative_ = 0;
};

// Puts the source's blocks, `step` apart, into `index`, reading it once;
// returns its CRC32. `progress` hears of it as of the first `source.size`
// of `total` bytes.
uint32_t IndexSource(const Input& source,
                     int64_t step,
                     BlockIndex& index,
                     const base::Progress& progress,
                     int64_t total) {
  const int64_t blocks = BlocksOf(source.size, step);
  // A piece, and the start of a block the piece before cut off.
  std::vector<uint8_t> piece(static_cast<size_t>(kPiece + kBlock));
  uint32_t crc = 0;
  int64_t b = 0;     // the next block
  int64_t kept = 0;  // bytes carried to the piece's start
  std::array<uint64_t, 16> hashes{};
  for (int64_t at = 0; at < source.size;) {
    const int64_t n = std::min(kPiece, source.size - at);
    const std::span<uint8_t> read(piece.data() + kept, static_cast<size_t>(n));
    ReadFully(source, at, read, kSourceChanged);
    crc = base::Crc32(read, crc);
    const int64_t first = at - kept;  // the piece's first byte
    const int64_t end = at + n;
    // A few blocks at once, their slots fetched before they are filled.
    while (b < blocks && b * step + kBlock <= end) {
      int64_t count = 0;
      for (; count < std::ssize(hashes) && b + count < blocks && (b + count) * step + kBlock <= end;
           ++count) {
        hashes[static_cast<size_t>(count)] = BlockHash(piece.data() + ((b + count) * step - first));
        index.Prefetch(hashes[static_cast<size_t>(count)]);
      }
      for (int64_t k = 0; k < count; ++k) {
        index.Put(hashes[static_cast<size_t>(k)], b + k);
      }
      b += count;
    }
    const int64_t next = std::min(b * step, end);
    kept = end - next;
    std::memmove(piece.data(), piece.data() + (next - first), static_cast<size_t>(kept));
    at = end;
    if (!base::GoOn(progress, at, total)) {
      throw PatchError("stopped");
    }
  }
  return crc;
}

}  // namespace

void MakeBps(const Input& source,
             const Input& target,
             const PatchOut& out,
             const base::Progress& progress) {
  const int64_t source_size = source.size;
  const int64_t target_size = target.size;
  const int64_t total = source_size + target_size;
  // The source's blocks, kStep apart or further where they would not fit.
  const int64_t step =
      std::max<int64_t>(kStep, (source_size + static_cast<int64_t>(kMostSourceSlots) - 1) /
                                   static_cast<int64_t>(kMostSourceSlots));
  BlockIndex index(static_cast<size_t>(BlocksOf(source_size, step)), kMostSourceSlots);
  const uint32_t source_crc = IndexSource(source, step, index, progress, total);
  // The target's as far as it is written, for what repeats in it.
  const int64_t target_blocks = BlocksOf(target_size, kStep);
  BlockIndex target_index(static_cast<size_t>(target_blocks), kMostTargetSlots);
  int64_t indexed = 0;  // the first target block not in the table

  // The target about t, and the new bytes before it; the source at t; the
  // target read for what it is compared with; the two read at a match; the
  // target as it is indexed.
  Window here(target, kHerePiece);
  Window source_here(source, kPiece);
  Window compared(target, kPiece);
  Window source_match(source, kMatchPiece);
  Window target_match(target, kMatchPiece);
  Window indexing(target, kPiece);
  Writer writer(out, here, source_size);
  const int64_t common = std::min(source_size, target_size);
  int64_t t = 0;
  int64_t told = 0;
  while (t < target_size) {
    if (t - told >= kProgressEvery) {
      told = t;
      if (!base::GoOn(progress, source_size + t, total)) {
        throw PatchError("stopped");
      }
    }
    const int64_t literal = writer.literal();
    if (t - literal >= kMostNewBytes) {
      writer.Literal(t);
    }
    // Bytes where they lie in the source.
    if (t + 4 <= common && std::memcmp(source_here.At(t, 4), here.At(t, 4, literal), 4) == 0) {
      const int64_t same = Equal(source_here, t, compared, t, common - t);
      writer.SourceRead(t, same);
      t += same;
      continue;
    }
    for (; indexed < target_blocks && indexed * kStep < t; ++indexed) {
      target_index.Put(BlockHash(indexing.At(indexed * kStep, kBlock)), indexed);
    }
    // The bytes about t: the patterns before it, the block at it and the
    // one a few bytes on.
    const int64_t before = std::min(t, kLongestPattern);
    const int64_t after = std::min(target_size - t, kLookAhead + kBlock);
    const uint8_t* bytes =
        here.At(t - before, before + after, std::min(literal, t - before)) + before;
    // A block that lies elsewhere in the source or earlier in the target,
    // taken as far as it goes both ways; the longer of the two.
    if (after >= kBlock) {
      if (after == kLookAhead + kBlock) {
        const uint64_t ahead = BlockHash(bytes + kLookAhead);
        index.Prefetch(ahead);
        target_index.Prefetch(ahead);
      }
      const uint64_t hash = BlockHash(bytes);
      Match best;
      if (const int64_t block = index.Find(hash); block >= 0) {
        best = Grown(source_match, compared, block * step, t, literal);
      }
      Match repeat;
      if (const int64_t block = target_index.Find(hash); block >= 0) {
        // Before t: a copy that overlaps what it writes repeats it.
        repeat = Grown(target_match, compared, block * kStep, t, literal);
      }
      if (std::max(best.length, repeat.length) >= kShortestCopy) {
        if (repeat.length > best.length) {
          writer.TargetCopy(repeat.at, repeat.from, repeat.length);
          t = repeat.at + repeat.length;
        } else {
          writer.SourceCopy(best.at, best.from, best.length);
          t = best.at + best.length;
        }
        continue;
      }
    }
    // A pattern of a few bytes repeated: a copy of the target that overlaps
    // itself by the pattern's length. Longer patterns are blocks above.
    if (after >= 8) {
      if (const int64_t period = PeriodAt(bytes, before); period > 0) {
        const int64_t length = Equal(target_match, t - period, compared, t, target_size - t);
        writer.TargetCopy(t, t - period, length);
        t += length;
        continue;
      }
    }
    ++t;  // a new byte
  }
  writer.Finish(source_crc, CrcOf(target, 0, target_size, 0, kSourceChanged));
}

std::vector<uint8_t> MakeBps(std::span<const uint8_t> source,
                             std::span<const uint8_t> target,
                             const base::Progress& progress) {
  std::vector<uint8_t> patch;
  MakeBps(
      Input::Of(source), Input::Of(target),
      [&patch](std::span<const uint8_t> bytes) {
        patch.insert(patch.end(), bytes.begin(), bytes.end());
      },
      progress);
  return patch;
}

}  // namespace tavro::patch
