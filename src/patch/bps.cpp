#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "base/crc32.h"
#include "base/thread_pool.h"
#include "patch/bps_format.h"
#include "patch/patch.h"
#include "patch/window.h"

namespace tavro::patch {

namespace {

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

// Lowest byte first, as PutCrc writes it.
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
  // `stop` set stops the work at the next few MiB (PatchError).
  TargetStream(ResultSink& sink, const std::atomic<bool>& stop)
      : sink_(sink), stop_(stop), held_(new uint8_t[kHeld]) {}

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
    if (stop_.load(std::memory_order_relaxed)) {
      throw PatchError("stopped");
    }
    if (used_ > 0) {
      const std::span<const uint8_t> held(held_.get(), used_);
      sink_.Write(held);
      crc_ = base::Crc32(held, crc_);
      given_ += static_cast<int64_t>(used_);
      used_ = 0;
    }
  }

  ResultSink& sink_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<uint8_t[]> held_;
  size_t used_ = 0;
  std::vector<uint8_t> read_back_;
  int64_t given_ = 0;  // bytes given to the sink
  uint32_t crc_ = 0;
};

}  // namespace

Input Input::Of(std::span<const uint8_t> bytes) {
  return {base::MemoryData(bytes), std::ssize(bytes)};
}

namespace {

// Refuses what is not a BPS patch, or too short to be one.
void RequireBpsStart(const Input& patch) {
  std::array<uint8_t, 4> head{};
  const bool bps =
      patch.size >= 4 && patch.read(0, head) == head.size() && FormatOf(head) == Format::kBps;
  if (!bps || patch.size < static_cast<int64_t>(kBpsHeader.size()) + 3 + 12) {
    throw PatchError(bps ? "the patch is cut short"
                         : "not a BPS patch: it does not begin with BPS1");
  }
}

// What the header says, once the patch's own CRC32 is checked where `check`.
BpsHeader HeaderOf(const Input& patch, bool check) {
  RequireBpsStart(patch);
  if (check) {
    std::array<uint8_t, 4> own{};
    ReadFully(patch, patch.size - 4, own, kPatchChanged);
    if (CrcOf(patch, 0, patch.size - 4, 0, kPatchChanged) != CrcAt(own, 0)) {
      throw PatchError("the patch is damaged or cut short: its own CRC32 does not match");
    }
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

}  // namespace

BpsHeader ReadBpsHeader(const Input& patch) {
  return HeaderOf(patch, true);
}

BpsHeader ReadBpsHeader(std::span<const uint8_t> patch) {
  return ReadBpsHeader(Input::Of(patch));
}

BpsHeader PeekBpsHeader(const Input& patch) {
  return HeaderOf(patch, false);
}

namespace {

constexpr const char* kDamaged = "the patch is damaged or cut short: its own CRC32 does not match";

// Whether a patch's own CRC32 is right: a read of all of it.
bool Intact(const Input& patch) {
  std::array<uint8_t, 4> own{};
  ReadFully(patch, patch.size - 4, own, kPatchChanged);
  return CrcOf(patch, 0, patch.size - 4, 0, kPatchChanged) == CrcAt(own, 0);
}

// Makes the result of the patch's actions in `out`, reading them with `in`
// from their first on; returns the result's CRC32.
uint32_t Act(Reader& in, const Input& source, uint64_t target_size, TargetStream& out) {
  const auto source_size = static_cast<uint64_t>(source.size);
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
  return out.Finish();
}

}  // namespace

void ApplyBps(const Input& patch, const Input& source, ResultSink& sink) {
  RequireBpsStart(patch);
  // A damaged patch may fail any other check: each failure is told as
  // that when the patch's own CRC32 is wrong.
  BpsHeader header;
  try {
    header = PeekBpsHeader(patch);
    if (header.source_size != static_cast<uint64_t>(source.size)) {
      throw PatchError("the patch is for a file of " + std::to_string(header.source_size) +
                       " bytes, and this one has " + std::to_string(source.size));
    }
  } catch (const PatchError&) {
    if (!Intact(patch)) {
      throw PatchError(kDamaged);
    }
    throw;
  }
  std::array<uint8_t, 12> sums{};  // the source's CRC32, the result's, the patch's
  ReadFully(patch, patch.size - 12, sums, kPatchChanged);
  // The actions are carried out while the patch's own CRC32 and the
  // source's are taken on other threads, each a read of a whole file: the
  // result goes into the sink before the checks that come first are known,
  // and is thrown away when one fails. Failures are told in the order of the
  // checks. A patch found damaged or for another file is carried out no
  // further: it could claim a result of any size.
  uint32_t result_crc = 0;
  int64_t written = 0;
  bool intact = false;
  bool same_source = false;
  std::atomic<bool> give_up = false;
  std::array<std::exception_ptr, 3> failed;
  base::ThreadPool::Shared().For(
      3,
      [&](size_t k) {
        try {
          if (k == 1) {
            intact = Intact(patch);
            give_up = give_up || !intact;
          } else if (k == 2) {
            same_source = CrcOf(source, 0, source.size, 0, kSourceChanged) == CrcAt(sums, 0);
            give_up = give_up || !same_source;
          } else {
            Reader in(patch, patch.size - 12);
            in.Skip(kBpsHeader.size());
            in.Number();
            in.Number();
            in.Skip(in.Number());  // metadata, not used
            TargetStream out(sink, give_up);
            result_crc = Act(in, source, header.target_size, out);
            written = out.size();
          }
        } catch (...) {
          failed[k] = std::current_exception();
          give_up = true;
        }
      },
      1);
  if (failed[1]) {
    std::rethrow_exception(failed[1]);
  }
  if (!intact) {
    throw PatchError(kDamaged);
  }
  if (failed[2]) {
    std::rethrow_exception(failed[2]);
  }
  if (!same_source) {
    throw PatchError("the patch is for another file: the file's CRC32 is not the one it names");
  }
  if (failed[0]) {
    std::rethrow_exception(failed[0]);
  }
  if (static_cast<uint64_t>(written) != header.target_size) {
    throw PatchError("the patch is malformed: it writes " + std::to_string(written) + " of " +
                     std::to_string(header.target_size) + " bytes");
  }
  if (result_crc != CrcAt(sums, 4)) {
    throw PatchError("the result's CRC32 is not the one the patch names: the patch is damaged");
  }
}

std::vector<uint8_t> ApplyBps(std::span<const uint8_t> patch, std::span<const uint8_t> source) {
  // Grown as the result is made, never to the size the header claims.
  InMemory result;
  ApplyBps(Input::Of(patch), Input::Of(source), result);
  return std::move(result.bytes);
}

}  // namespace tavro::patch
