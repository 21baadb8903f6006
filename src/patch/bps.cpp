#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "base/crc32.h"
#include "patch/patch.h"

namespace tavro::patch {

namespace {

constexpr std::string_view kBpsHeader = "BPS1";
enum Action : uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

// Source blocks are indexed this long, one every kStep bytes: any match of
// kBlock + kStep - 1 bytes or more holds a whole indexed block.
constexpr size_t kBlock = 16;
constexpr size_t kStep = 8;
// Matches shorter than this cost more as a copy than as new bytes.
constexpr int64_t kShortestCopy = 12;
// A pattern repeated this long is a copy of the target onto itself.
constexpr int64_t kShortestRun = 8;
// Inputs are read this much at a time.
constexpr int64_t kPiece = int64_t{1} << 20;
// The target is told of this often.
constexpr int64_t kProgressEvery = int64_t{1} << 22;
// The index of the target's blocks has at most this many slots (16 MiB);
// a slot numbers at most kMostBlocks blocks.
constexpr size_t kMostTargetSlots = size_t{1} << 22;
constexpr size_t kMostBlocks = std::numeric_limits<uint32_t>::max() - 1;
// Patterns up to this long are looked for where they repeat, and a match
// into one moved back to its start, at most this far.
constexpr int64_t kLongestPattern = 16;
constexpr int64_t kFarthestBack = 4096;
// New bytes come one at a time: the index slots this far on are fetched
// while the ones here are read.
constexpr int64_t kLookAhead = 16;

void PutNumber(std::vector<uint8_t>& out, uint64_t value) {
  for (;;) {
    const auto low = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    --value;
  }
}

void PutSigned(std::vector<uint8_t>& out, int64_t value) {
  const uint64_t magnitude =
      value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  PutNumber(out, magnitude << 1 | (value < 0 ? 1 : 0));
}

void PutCrc(std::vector<uint8_t>& out, uint32_t crc) {
  for (int k = 0; k < 4; ++k) {
    out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  }
}

uint64_t Load64(const uint8_t* p) {
  uint64_t value = 0;
  std::memcpy(&value, p, 8);
  return value;
}

uint64_t BlockHash(const uint8_t* p) {
  const uint64_t a = Load64(p) * 0x9E3779B97F4A7C15ULL;
  const uint64_t b = Load64(p + 8) * 0xC2B2AE3D27D4EB4FULL;
  return (a ^ (b >> 29) ^ (b << 35));
}

// How many bytes from a and b on are equal, at most `most`.
int64_t Equal(const uint8_t* a, const uint8_t* b, int64_t most) {
  int64_t k = 0;
  while (k + 8 <= most && Load64(a + k) == Load64(b + k)) {
    k += 8;
  }
  while (k < most && a[k] == b[k]) {
    ++k;
  }
  return k;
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
int64_t FirstOfPattern(std::span<const uint8_t> data, int64_t from) {
  const auto size = static_cast<int64_t>(data.size());
  if (from + 2 * kLongestPattern > size) {
    return from;
  }
  const uint64_t next = Load64(data.data() + from);
  for (int64_t period = 1; period <= std::min(from, kLongestPattern); ++period) {
    if (Load64(data.data() + from - period) != next) {
      continue;
    }
    // Back a few dozen bytes at a time, then by single patterns; never far,
    // so that many matches into one long run stay cheap.
    const int64_t stop = std::max<int64_t>(0, from - kFarthestBack);
    for (const int64_t step : {period * (64 / period), period}) {
      // The comparison reads `step` bytes from `from` on: never past the end.
      while (from - step >= stop && from + step <= size &&
             std::memcmp(data.data() + from - step, data.data() + from,
                         static_cast<size_t>(step)) == 0) {
        from -= step;
      }
    }
    return from;
  }
  return from;
}

// The match of target[t..] with `data` at `from`, grown back over bytes not
// yet written (from `literal` on) and forward as far as they are equal;
// none when less than a block is.
Match Grown(std::span<const uint8_t> data,
            std::span<const uint8_t> target,
            int64_t from,
            int64_t t,
            int64_t literal) {
  const auto size = static_cast<int64_t>(target.size());
  const auto equal_from = [&](int64_t at) {
    return Equal(data.data() + at, target.data() + t,
                 std::min(static_cast<int64_t>(data.size()) - at, size - t));
  };
  int64_t length = equal_from(from);
  if (length >= kShortestRun) {
    if (const int64_t first = FirstOfPattern(data, from); first != from) {
      from = first;
      length = equal_from(from);
    }
  }
  if (length < static_cast<int64_t>(kBlock)) {
    return {};
  }
  int64_t at = t;
  while (at > literal && from > 0 &&
         data[static_cast<size_t>(from - 1)] == target[static_cast<size_t>(at - 1)]) {
    --at;
    --from;
    ++length;
  }
  return {at, from, length};
}

// The longest run at t of the pattern that ends there, at most
// kLongestPattern bytes long, the shortest such pattern; none when fewer
// than 8 bytes go on repeating it.
Match Repeat(std::span<const uint8_t> target, int64_t t) {
  const auto size = static_cast<int64_t>(target.size());
  if (t + 8 > size) {
    return {};
  }
  const uint64_t next = Load64(target.data() + t);
  for (int64_t period = 1; period <= std::min(t, kLongestPattern); ++period) {
    if (Load64(target.data() + t - period) == next) {
      return {t, t - period, Equal(target.data() + t - period, target.data() + t, size - t)};
    }
  }
  return {};
}

// Blocks by their hash, a block a slot (a later block takes the slot of an
// earlier one). A slot holds the block's number + 1 and, in the bits the
// number leaves free, more of its hash, so that most blocks that only share
// a slot are told apart without reading them.
class BlockIndex {
 public:
  BlockIndex(size_t blocks, size_t most_slots) {
    size_t slots = 16;
    while (slots < most_slots && slots < 2 * blocks) {
      slots *= 2;
    }
    shift_ = 64 - std::countr_zero(slots);
    const int number_bits = static_cast<int>(std::bit_width(uint64_t{blocks} + 1));
    number_mask_ = number_bits >= 32 ? ~uint32_t{0} : (uint32_t{1} << number_bits) - 1;
    slots_.assign(slots, 0);
  }
  void Put(uint64_t hash, size_t block) {
    slots_[hash >> shift_] = Tag(hash) | static_cast<uint32_t>(block + 1);
  }
  // Asks for the slot of `hash` to be in the cache: a lookup a few bytes
  // on then finds it there rather than wait for memory.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash >> shift_]); }
  // The block that may be the one hashed, or -1.
  int64_t Find(uint64_t hash) const {
    const uint32_t slot = slots_[hash >> shift_];
    if ((slot & number_mask_) == 0 || (slot & ~number_mask_) != Tag(hash)) {
      return -1;
    }
    return static_cast<int64_t>(slot & number_mask_) - 1;
  }

 private:
  uint32_t Tag(uint64_t hash) const { return static_cast<uint32_t>(hash) & ~number_mask_; }

  std::vector<uint32_t> slots_;
  int shift_ = 0;
  uint32_t number_mask_ = 0;
};

class Writer {
 public:
  Writer(std::span<const uint8_t> source, std::span<const uint8_t> target)
      : source_(source), target_(target) {
    out_.assign(kBpsHeader.begin(), kBpsHeader.end());
    PutNumber(out_, source.size());
    PutNumber(out_, target.size());
    PutNumber(out_, 0);  // no metadata
  }

  // New bytes from `literal_` up to `to`.
  void Literal(int64_t to) {
    if (to > literal_) {
      PutNumber(out_, static_cast<uint64_t>(to - literal_ - 1) << 2 | kTargetRead);
      out_.insert(out_.end(), target_.begin() + literal_, target_.begin() + to);
    }
  }
  void SourceRead(int64_t at, int64_t length) {
    Literal(at);
    PutNumber(out_, static_cast<uint64_t>(length - 1) << 2 | kSourceRead);
    literal_ = at + length;
  }
  void SourceCopy(int64_t at, int64_t from, int64_t length) {
    Literal(at);
    PutNumber(out_, static_cast<uint64_t>(length - 1) << 2 | kSourceCopy);
    PutSigned(out_, from - source_relative_);
    source_relative_ = from + length;
    literal_ = at + length;
  }
  void TargetCopy(int64_t at, int64_t from, int64_t length) {
    Literal(at);
    PutNumber(out_, static_cast<uint64_t>(length - 1) << 2 | kTargetCopy);
    PutSigned(out_, from - target_relative_);
    target_relative_ = from + length;
    literal_ = at + length;
  }
  int64_t literal() const { return literal_; }

  std::vector<uint8_t> Finish() {
    Literal(static_cast<int64_t>(target_.size()));
    PutCrc(out_, base::Crc32(source_));
    PutCrc(out_, base::Crc32(target_));
    PutCrc(out_, base::Crc32(out_));
    return std::move(out_);
  }

 private:
  std::span<const uint8_t> source_;
  std::span<const uint8_t> target_;
  std::vector<uint8_t> out_;
  int64_t literal_ = 0;  // the first byte not written yet
  int64_t source_relative_ = 0;
  int64_t target_relative_ = 0;
};

// Reads from an input, a piece at a time, all that is asked for, or throws
// PatchError `changed` (a file cut short since its size was taken).
void ReadFully(const Input& input, int64_t at, std::span<uint8_t> out, const char* changed) {
  if (input.read(at, out) != out.size()) {
    throw PatchError(changed);
  }
}

constexpr const char* kPatchChanged = "the patch changed while it was read";
constexpr const char* kSourceChanged = "the file changed while it was read";

// The CRC32 of input bytes [0, end), read a piece at a time.
uint32_t CrcOf(const Input& input, int64_t end, const char* changed) {
  std::vector<uint8_t> piece;
  uint32_t crc = 0;
  for (int64_t at = 0; at < end; at += std::ssize(piece)) {
    piece.resize(static_cast<size_t>(std::min(end - at, kPiece)));
    ReadFully(input, at, piece, changed);
    crc = base::Crc32(piece, crc);
  }
  return crc;
}

// Reads a patch's fields in order, a window of it at a time, refusing one
// cut short.
class Reader {
 public:
  Reader(const Input& patch, int64_t end) : patch_(patch), end_(end) {}

  uint8_t Byte() {
    if (at_ >= end_) {
      throw PatchError("the patch is cut short");
    }
    if (at_ >= window_at_ + std::ssize(window_)) {
      Fill();
    }
    return window_[static_cast<size_t>(at_++ - window_at_)];
  }
  uint64_t Number() {
    uint64_t value = 0;
    uint64_t shift = 1;
    for (;;) {
      const uint8_t x = Byte();
      if (shift > (std::numeric_limits<uint64_t>::max() >> 8)) {
        throw PatchError("the patch is malformed: a number too large");
      }
      value += (x & 0x7F) * shift;
      if ((x & 0x80) != 0) {
        return value;
      }
      shift <<= 7;
      value += shift;
    }
  }
  int64_t Signed() {
    const uint64_t raw = Number();
    const auto magnitude = static_cast<int64_t>(raw >> 1);
    return (raw & 1) != 0 ? -magnitude : magnitude;
  }
  // Hands the next `count` bytes to `take`, a piece at a time.
  template <typename Take>
  void Bytes(uint64_t count, Take take) {
    if (static_cast<uint64_t>(end_ - at_) < count) {
      throw PatchError("the patch is cut short");
    }
    while (count > 0) {
      if (at_ >= window_at_ + std::ssize(window_)) {
        Fill();
      }
      const auto n = static_cast<size_t>(
          std::min<uint64_t>(count, static_cast<uint64_t>(window_at_ + std::ssize(window_) - at_)));
      take(std::span<const uint8_t>(window_).subspan(static_cast<size_t>(at_ - window_at_), n));
      at_ += static_cast<int64_t>(n);
      count -= n;
    }
  }
  void Skip(uint64_t count) {
    if (static_cast<uint64_t>(end_ - at_) < count) {
      throw PatchError("the patch is cut short");
    }
    at_ += static_cast<int64_t>(count);
  }
  bool done() const { return at_ >= end_; }

 private:
  void Fill() {
    window_.resize(static_cast<size_t>(std::min(end_ - at_, kPiece)));
    ReadFully(patch_, at_, window_, kPatchChanged);
    window_at_ = at_;
  }

  const Input& patch_;
  int64_t end_;
  int64_t at_ = 0;
  std::vector<uint8_t> window_;
  int64_t window_at_ = 0;
};

uint32_t CrcAt(std::span<const uint8_t> bytes, size_t at) {
  uint32_t crc = 0;
  for (int k = 3; k >= 0; --k) {
    crc = crc << 8 | bytes[at + static_cast<size_t>(k)];
  }
  return crc;
}

// The largest result a header may claim: the largest file there can be.
constexpr uint64_t kMostTarget = uint64_t{1} << 62;

// A result as it is made: its last bytes in memory, those before given to
// the sink, which reads them back for a copy that reaches that far.
class TargetStream {
 public:
  explicit TargetStream(ResultSink& sink) : sink_(sink), held_(new uint8_t[kHeld]) {}

  int64_t size() const { return given_ + static_cast<int64_t>(used_); }

  void Append(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const size_t n = std::min(Room(), bytes.size());
      std::memcpy(held_.get() + used_, bytes.data(), n);
      used_ += n;
      bytes = bytes.subspan(n);
    }
  }
  // `length` bytes of `input` from `at` on, read straight into the result.
  void Append(const Input& input, int64_t at, int64_t length) {
    while (length > 0) {
      const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Room()), length));
      ReadFully(input, at, {held_.get() + used_, n}, kSourceChanged);
      used_ += n;
      at += static_cast<int64_t>(n);
      length -= static_cast<int64_t>(n);
    }
  }

  // `length` bytes from `from` on, byte by byte as BPS means it: a copy
  // that overlaps its own end repeats the `size() - from` bytes before it.
  // Each step copies from the earliest place that holds the same bytes, so
  // that the steps double and a long run takes few of them.
  void Copy(int64_t from, int64_t length) {
    const int64_t period = size() - from;
    for (int64_t done = 0; done < length;) {
      const int64_t at = from + done % period;
      const auto n = static_cast<size_t>(std::min(length - done, size() - at));
      const size_t step = std::min(n, Room());
      if (at >= given_) {
        // Apart from what it writes: `step` is at most size() - at.
        std::memcpy(held_.get() + used_, held_.get() + (at - given_), step);
        used_ += step;
        done += static_cast<int64_t>(step);
        continue;
      }
      const size_t back = std::min({step, static_cast<size_t>(given_ - at), kHeld});
      read_back_.resize(back);
      sink_.ReadBack(at, read_back_);
      Append(read_back_);
      done += static_cast<int64_t>(back);
    }
  }

  // Gives the sink the bytes still held; returns the result's CRC32.
  uint32_t Finish() {
    Give();
    return crc_;
  }

 private:
  static constexpr size_t kHeld = size_t{4} << 20;

  // Room for more bytes, the held ones given to the sink when there is none.
  size_t Room() {
    if (used_ == kHeld) {
      Give();
    }
    return kHeld - used_;
  }
  void Give() {
    if (used_ > 0) {
      const std::span<const uint8_t> held(held_.get(), used_);
      sink_.Write(held);
      crc_ = base::Crc32(held, crc_);
      given_ += static_cast<int64_t>(used_);
      used_ = 0;
    }
  }

  ResultSink& sink_;
  std::unique_ptr<uint8_t[]> held_;
  size_t used_ = 0;
  std::vector<uint8_t> read_back_;
  int64_t given_ = 0;  // bytes given to the sink
  uint32_t crc_ = 0;
};

}  // namespace

std::vector<uint8_t> MakeBps(std::span<const uint8_t> source,
                             std::span<const uint8_t> target,
                             const base::Progress& progress) {
  const auto source_size = static_cast<int64_t>(source.size());
  const auto target_size = static_cast<int64_t>(target.size());
  // The source's blocks, one every kStep bytes.
  const size_t blocks = std::min<size_t>(
      source.size() >= kBlock ? (source.size() - kBlock) / kStep + 1 : 0, kMostBlocks);
  BlockIndex index(blocks, blocks);
  for (size_t b = 0; b < blocks; ++b) {
    index.Put(BlockHash(source.data() + b * kStep), b);
  }
  // The target's as far as it is written, for what repeats in it: in a
  // table of bounded size, where a newer block takes an older one's slot.
  const size_t target_blocks = std::min<size_t>(
      target.size() >= kBlock ? (target.size() - kBlock) / kStep + 1 : 0, kMostBlocks);
  BlockIndex target_index(target_blocks, kMostTargetSlots);
  size_t indexed = 0;  // the first target block not in the table

  Writer writer(source, target);
  int64_t t = 0;
  int64_t told = 0;
  while (t < target_size) {
    if (t - told >= kProgressEvery) {
      told = t;
      if (!base::GoOn(progress, t, target_size)) {
        throw PatchError("stopped");
      }
    }
    // Bytes where they lie in the source.
    if (t < source_size) {
      const int64_t same =
          Equal(source.data() + t, target.data() + t, std::min(source_size, target_size) - t);
      if (same >= 4) {
        writer.SourceRead(t, same);
        t += same;
        continue;
      }
    }
    for (; indexed < target_blocks && static_cast<int64_t>(indexed * kStep) < t; ++indexed) {
      target_index.Put(BlockHash(target.data() + indexed * kStep), indexed);
    }
    // A block that lies elsewhere in the source or earlier in the target,
    // taken as far as it goes both ways; the longer of the two.
    if (t + static_cast<int64_t>(kBlock) <= target_size) {
      if (t + kLookAhead + static_cast<int64_t>(kBlock) <= target_size) {
        const uint64_t ahead = BlockHash(target.data() + t + kLookAhead);
        index.Prefetch(ahead);
        target_index.Prefetch(ahead);
      }
      const uint64_t hash = BlockHash(target.data() + t);
      Match best;
      if (const int64_t block = index.Find(hash); block >= 0) {
        best = Grown(source, target, block * static_cast<int64_t>(kStep), t, writer.literal());
      }
      Match repeat;
      if (const int64_t block = target_index.Find(hash); block >= 0) {
        // Before t: a copy that overlaps what it writes repeats it.
        repeat = Grown(target, target, block * static_cast<int64_t>(kStep), t, writer.literal());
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
    if (const Match run = Repeat(target, t); run.length >= kShortestRun) {
      writer.TargetCopy(t, run.from, run.length);
      t += run.length;
      continue;
    }
    ++t;  // a new byte
  }
  return writer.Finish();
}

Input Input::Of(std::span<const uint8_t> bytes) {
  return {[bytes](int64_t at, std::span<uint8_t> out) {
            const size_t n = std::min(out.size(), bytes.size() - static_cast<size_t>(at));
            std::copy_n(bytes.begin() + at, n, out.begin());
            return n;
          },
          std::ssize(bytes)};
}

BpsHeader ReadBpsHeader(const Input& patch) {
  std::array<uint8_t, 4> head{};
  const bool bps =
      patch.size >= 4 && patch.read(0, head) == head.size() && FormatOf(head) == Format::kBps;
  if (!bps || patch.size < static_cast<int64_t>(kBpsHeader.size()) + 3 + 12) {
    throw PatchError(bps ? "the patch is cut short"
                         : "not a BPS patch: it does not begin with BPS1");
  }
  std::array<uint8_t, 4> own{};
  ReadFully(patch, patch.size - 4, own, kPatchChanged);
  if (CrcOf(patch, patch.size - 4, kPatchChanged) != CrcAt(own, 0)) {
    throw PatchError("the patch is damaged or cut short: its own CRC32 does not match");
  }
  Reader in(patch, patch.size - 12);
  in.Skip(kBpsHeader.size());
  BpsHeader header;
  header.source_size = in.Number();
  header.target_size = in.Number();
  if (header.target_size > kMostTarget) {
    throw PatchError("the patch is malformed: a result of " + std::to_string(header.target_size) +
                     " bytes");
  }
  return header;
}

BpsHeader ReadBpsHeader(std::span<const uint8_t> patch) {
  return ReadBpsHeader(Input::Of(patch));
}

void ApplyBps(const Input& patch, const Input& source, ResultSink& sink) {
  const BpsHeader header = ReadBpsHeader(patch);
  std::array<uint8_t, 8> crcs{};  // the source's, the target's
  ReadFully(patch, patch.size - 12, crcs, kPatchChanged);
  Reader in(patch, patch.size - 12);
  in.Skip(kBpsHeader.size());
  in.Number();
  in.Number();
  in.Skip(in.Number());  // metadata, not used
  const auto source_size = static_cast<uint64_t>(source.size);
  if (header.source_size != source_size) {
    throw PatchError("the patch is for a file of " + std::to_string(header.source_size) +
                     " bytes, and this one has " + std::to_string(source_size));
  }
  if (CrcOf(source, source.size, kSourceChanged) != CrcAt(crcs, 0)) {
    throw PatchError("the patch is for another file: the file's CRC32 is not the one it names");
  }
  const uint64_t target_size = header.target_size;
  TargetStream out(sink);
  int64_t source_relative = 0;
  int64_t target_relative = 0;
  while (!in.done()) {
    const auto at = static_cast<uint64_t>(out.size());
    const uint64_t action = in.Number();
    const uint64_t length = (action >> 2) + 1;
    if (length > target_size - at) {
      throw PatchError("the patch is malformed: it writes past the result's end");
    }
    switch (action & 3) {
      case kSourceRead:
        if (at + length > source_size) {
          throw PatchError("the patch is malformed: it reads past the file's end");
        }
        out.Append(source, static_cast<int64_t>(at), static_cast<int64_t>(length));
        break;
      case kTargetRead:
        in.Bytes(length, [&out](std::span<const uint8_t> bytes) { out.Append(bytes); });
        break;
      case kSourceCopy:
        source_relative += in.Signed();
        if (source_relative < 0 || static_cast<uint64_t>(source_relative) + length > source_size) {
          throw PatchError("the patch is malformed: a copy from outside the file");
        }
        out.Append(source, source_relative, static_cast<int64_t>(length));
        source_relative += static_cast<int64_t>(length);
        break;
      case kTargetCopy:
        target_relative += in.Signed();
        if (target_relative < 0 || static_cast<uint64_t>(target_relative) >= at) {
          throw PatchError("the patch is malformed: a copy from outside what is written");
        }
        out.Copy(target_relative, static_cast<int64_t>(length));
        target_relative += static_cast<int64_t>(length);
        break;
    }
  }
  const uint32_t crc = out.Finish();
  if (static_cast<uint64_t>(out.size()) != target_size) {
    throw PatchError("the patch is malformed: it writes " + std::to_string(out.size()) + " of " +
                     std::to_string(target_size) + " bytes");
  }
  if (crc != CrcAt(crcs, 4)) {
    throw PatchError("the result's CRC32 is not the one the patch names: the patch is damaged");
  }
}

std::vector<uint8_t> ApplyBps(std::span<const uint8_t> patch, std::span<const uint8_t> source) {
  // Grown as the result is made, never to the size the header claims.
  class InMemory final : public ResultSink {
   public:
    void Write(std::span<const uint8_t> bytes) override {
      bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void ReadBack(int64_t at, std::span<uint8_t> out) override {
      std::copy_n(bytes_.begin() + at, out.size(), out.begin());
    }
    std::vector<uint8_t> bytes_;
  } result;
  ApplyBps(Input::Of(patch), Input::Of(source), result);
  return std::move(result.bytes_);
}

}  // namespace tavro::patch
