#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/thread_pool.h"
#include "pointers/finder.h"
#include "script/pointers.h"

// The finder's parts, shared by its files: the ways pointers are read (the
// sizes, orders and maps, `ways`), the linear bases the values vote for
// (`bases`), the runs of values that land on string starts (`runs`) and
// the readings made of them, ranked one per table (`readings`).

namespace tavro::pointers {

// A piece of the file a thread reads at a time.
constexpr int64_t kPiece = int64_t{1} << 22;

// The most values in a row that name no start a table goes on across, in
// every layout.
constexpr int64_t kMostHeld = 4;

template <int kSize, bool kBig>
int64_t ReadFixed(const uint8_t* p) {
  int64_t value = 0;
  for (int k = 0; k < kSize; ++k) {
    value = value << 8 | p[kBig ? k : kSize - 1 - k];
  }
  return value;
}

// One way of reading pointers: their size, order and map, and the header
// before the ROM.
struct Way {
  int size = 2;
  bool big_endian = false;
  script::PointerMap map;
  int64_t header = 0;
  int64_t stride = 0;

  // A table of one pointer of this way at `at`.
  script::PointerTable At(int64_t at) const {
    return {.offset = at,
            .count = 1,
            .size = size,
            .big_endian = big_endian,
            .map = map,
            .header = header};
  }
};

// The mapping the file's own header names, if it has one: a SNES header
// whose checksum and complement agree, at the end of the first LoROM bank
// or of the first HiROM one; a Game Boy header whose checksum holds.
std::optional<script::PointerMap::Kind> HeaderMap(std::span<const uint8_t> data);

// The maps tried: those given, else file offsets (their bases found later),
// offsets from the pointer, and the console's map the file's header names.
std::vector<script::PointerMap> Maps(const FinderOptions& options,
                                     std::optional<script::PointerMap::Kind> named);

// Every way the options leave open for `maps`, linear ones without their
// base yet.
std::vector<Way> Ways(const FinderOptions& options,
                      const std::vector<script::PointerMap>& maps,
                      int64_t file_size);

// The linear ways `open` each with the bases the values vote for, the most
// voted first, and with file offsets as they are, whatever the votes say.
std::vector<Way> WithBases(std::span<const uint8_t> data,
                           const StringStarts& starts,
                           const std::vector<Way>& open,
                           base::ThreadPool& pool);

// Each way, from each first byte, a piece of the file at a time. A run
// that goes on past its piece is followed to its end; the next piece reads
// its tail again as a shorter run, which the whole one outranks. Where a
// value lands on a start is marked in the way's `lands`.
void ScanContiguous(std::span<const uint8_t> data,
                    const StringStarts& starts,
                    std::span<const Way> ways,
                    int64_t min_run,
                    base::ThreadPool& pool,
                    std::vector<std::vector<uint64_t>>& lands,
                    std::vector<Candidate>& all);

// Tables of records: for each stride from one more than the size to the
// longest, three values that land a stride apart begin a scan a stride at a
// time, from a little before them (a first value that only comes close,
// placeholders) to the run's end.
void ScanStrided(std::span<const uint8_t> data,
                 const StringStarts& starts,
                 std::span<const Way> ways,
                 int64_t min_run,
                 base::ThreadPool& pool,
                 const std::vector<std::vector<uint64_t>>& lands,
                 std::vector<Candidate>& all);

// Split tables, COUNT low bytes then COUNT high bytes (then bank bytes):
// where a stretch of bytes climbs slowly, as the high bytes of pointers to
// strings in order do, or where a long run of bytes may all be high bytes
// of a way, as those of pointers to strings in any order are, each count
// of low bytes just before it is read. With `own_banks`, an NES ROM's
// tables are also read with the base of the bank they stand in.
void ScanSplit(std::span<const uint8_t> data,
               const StringStarts& starts,
               std::span<const Way> ways,
               int64_t min_run,
               bool own_banks,
               base::ThreadPool& pool,
               std::vector<Candidate>& all);

// What a candidate's pointers name: how many strings, how many placeholders,
// the bytes of those strings the table lacks.
void Describe(Candidate& c,
              const table::TranslationTable& table,
              std::span<const uint8_t> data,
              std::span<const uint8_t> end_bytes,
              bool any_bytes);

// A linear reading of 2-byte addresses in a console's switched half, named
// as that map with the bank they reach: the Game Boy's 0x4000-0x7FFF, the
// LoROM's 0x8000-0xFFFF.
void NameBank(Candidate& c,
              std::optional<script::PointerMap::Kind> named,
              std::span<const uint8_t> data);

// Of readings that share bytes, the one listed: the most sure, then the
// longest, then one without a stride, then the longer pointers; one the header's map reads the same
// all but a few pointers at its ends goes before a reading with those few
// more.
std::vector<Candidate> OnePerTable(std::vector<Candidate> all,
                                   std::optional<script::PointerMap::Kind> named,
                                   size_t most);

}  // namespace tavro::pointers
