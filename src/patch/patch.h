#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/read_data.h"

namespace tavro::patch {

// The two patch formats translators publish: IPS (records of bytes at
// 24-bit offsets) and BPS (copies from the source and the target, with
// the CRC32 of source, target and patch).
enum class Format : uint8_t { kIps, kBps };

// A patch that cannot be made or applied; the message says why.
class PatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format a patch's first bytes say it is in, if either.
std::optional<Format> FormatOf(std::span<const uint8_t> patch);
// The same, or a PatchError saying the patch is neither.
Format FormatOfPatch(std::span<const uint8_t> patch);
// The format a patch file's name says (.ips, .bps in any case), if either.
std::optional<Format> FormatOfName(std::string_view name);

// Where a result goes as it is made, so that its size never has to fit in
// memory: bytes added in order, and bytes added before read back (a BPS
// copy from the target). Failures throw base::RuntimeError.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // Adds `bytes` after what was written.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  // Fills `out` with the bytes written from `at` on, all written already.
  virtual void ReadBack(int64_t at, std::span<uint8_t> out) = 0;
};

// Bytes read where they lie, as a file's are, never all at once: `read`
// fills `out` from `at` on and returns how many it read, fewer only at the
// end; there are `size` of them.
struct Input {
  base::ReadData read;
  int64_t size = 0;
  // The bytes in memory.
  static Input Of(std::span<const uint8_t> bytes);
};

// Applies an IPS patch to `source`, writing the result into `sink` in
// order: the 16 MiB and a record that IPS reaches are made in memory, the
// rest is read from the source as it goes. Throws PatchError for a patch cut
// short or malformed, before anything is written.
void ApplyIps(std::span<const uint8_t> patch, const Input& source, ResultSink& sink);
// The size of what an IPS patch makes of a source of `source_size`; throws
// as ApplyIps does.
int64_t IpsResultSize(std::span<const uint8_t> patch, int64_t source_size);
// The same into memory.
std::vector<uint8_t> ApplyIps(std::span<const uint8_t> patch, std::span<const uint8_t> source);

// Where a patch goes as it is made, a piece at a time, in order.
using PatchOut = std::function<void(std::span<const uint8_t> bytes)>;

// IPS: the records that turn `original` into `modified`, runs of one byte
// as RLE records, and the length to cut to when `modified` is shorter.
// The files are read a piece at a time; the patch, which reaches no further
// than 16 MiB, is returned. Throws PatchError when a change lies past what
// IPS can reach, or a file changes while it is read.
std::vector<uint8_t> MakeIps(const Input& original, const Input& modified);
std::vector<uint8_t> MakeIps(std::span<const uint8_t> original, std::span<const uint8_t> modified);

// BPS: the actions that build `target` from `source`: bytes where they lie
// in the source, copies of blocks that moved (found through an index of the
// source's blocks, of a size that stays within a few hundred MiB however
// large the source) or that repeat in the target, and new bytes. Both are
// read a piece at a time, and the patch handed to `out` as it is made.
// `progress` is told how far the work is done, and may stop it
// (PatchError), as may a file that changes while it is read.
void MakeBps(const Input& source,
             const Input& target,
             const PatchOut& out,
             const base::Progress& progress = {});
// The same into memory.
std::vector<uint8_t> MakeBps(std::span<const uint8_t> source,
                             std::span<const uint8_t> target,
                             const base::Progress& progress = {});

// Whether two inputs hold the same bytes, read a piece at a time.
bool SameBytes(const Input& a, const Input& b);

// What a BPS patch's header says, once the patch's own CRC32 is checked.
struct BpsHeader {
  uint64_t source_size = 0;
  uint64_t target_size = 0;
};
BpsHeader ReadBpsHeader(const Input& patch);
BpsHeader ReadBpsHeader(std::span<const uint8_t> patch);
// The same with the patch's CRC32 not checked, which takes a read of all of
// it: for a choice made before ApplyBps, which checks it.
BpsHeader PeekBpsHeader(const Input& patch);

// Applies a BPS patch to `source` and writes the result into `sink` as it
// is made, checking the patch's own CRC32 and the source's size and CRC32
// (the sums on other threads meanwhile, the work stopped when one fails)
// and the result's.
// The patch and the source are read a piece at a time, and a few MiB of the
// result are held, however large either is or the header says the result
// is. Throws PatchError saying which check fails, in that order (a damaged
// patch told as that whatever else it fails), after what was written so
// far, which is to be thrown away.
void ApplyBps(const Input& patch, const Input& source, ResultSink& sink);
// The same into memory.
std::vector<uint8_t> ApplyBps(std::span<const uint8_t> patch, std::span<const uint8_t> source);

// Either, by the patch's header.
std::vector<uint8_t> Apply(std::span<const uint8_t> patch, std::span<const uint8_t> source);
// A patch in `format` (`progress` is heard by BPS, whose search takes time),
// handed to `out`.
void Make(Format format,
          const Input& original,
          const Input& modified,
          const PatchOut& out,
          const base::Progress& progress = {});
std::vector<uint8_t> Make(Format format,
                          std::span<const uint8_t> original,
                          std::span<const uint8_t> modified,
                          const base::Progress& progress = {});

}  // namespace tavro::patch
