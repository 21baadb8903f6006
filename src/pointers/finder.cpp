#include "pointers/finder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/thread_pool.h"
#include "base/unicode.h"
#include "view/decode.h"

namespace tavro::pointers {

namespace {

using script::PointerMap;
using script::PointerTable;
using Kind = PointerMap::Kind;

constexpr int64_t kChunk = int64_t{1} << 20;
// The largest gap between two strings a linear base is looked for across.
constexpr int64_t kLongestGap = int64_t{1} << 20;
// Bases tried for each size and order, the most voted for first.
constexpr size_t kBasesTried = 4;

int64_t Read(std::span<const uint8_t> data, int64_t at, int size, bool big_endian) {
  int64_t value = 0;
  for (int k = 0; k < size; ++k) {
    const int index = big_endian ? k : size - 1 - k;
    value = value << 8 | data[static_cast<size_t>(at + index)];
  }
  return value;
}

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
  PointerMap map;
  int64_t header = 0;
  int64_t stride = 0;

  // A table of one pointer of this way at `at`.
  PointerTable At(int64_t at) const {
    return {.offset = at,
            .count = 1,
            .size = size,
            .big_endian = big_endian,
            .map = map,
            .header = header};
  }
};

bool IsSnes(Kind kind) {
  return kind == Kind::kLoRom || kind == Kind::kHiRom;
}

// The mapping the file's own header names, if it has one: a SNES header
// whose checksum and complement agree, at the end of the first LoROM bank
// or of the first HiROM one; a Game Boy header whose checksum holds.
std::optional<Kind> HeaderMap(std::span<const uint8_t> data) {
  const auto n = static_cast<int64_t>(data.size());
  const int64_t copier = script::HeaderOf(PointerTable{.map = {.kind = Kind::kLoRom}}, n);
  const auto word = [&](int64_t at) {
    return data[static_cast<size_t>(at)] | data[static_cast<size_t>(at) + 1] << 8;
  };
  for (const auto& [kind, at] :
       {std::pair{Kind::kLoRom, int64_t{0x7FDC}}, std::pair{Kind::kHiRom, int64_t{0xFFDC}}}) {
    if (copier + at + 4 <= n && (word(copier + at) ^ word(copier + at + 2)) == 0xFFFF) {
      return kind;
    }
  }
  if (n >= 0x150) {
    uint8_t sum = 0;
    for (size_t k = 0x134; k < 0x14D; ++k) {
      sum = static_cast<uint8_t>(sum - data[k] - 1);
    }
    if (sum == data[0x14D] && data[0x104] == 0xCE && data[0x105] == 0xED) {
      return Kind::kGameBoy;
    }
  }
  return std::nullopt;
}

// Of readings that agree, the one listed: the mapping the header names,
// file offsets, the bases found, and last offsets from the pointer.
int Preference(const PointerMap& map, std::optional<Kind> named) {
  if (named && map.kind == *named) {
    return 0;
  }
  switch (map.kind) {
    case Kind::kLinear:
      return map.base == 0 ? 1 : 2;
    case Kind::kSelf:
      return 4;
    default:
      return 3;
  }
}

// The maps tried: those given, else file offsets (their bases found later),
// offsets from the pointer, and the console's map the file's header names.
std::vector<PointerMap> Maps(const FinderOptions& options, std::optional<Kind> named) {
  if (options.map) {
    return {*options.map};
  }
  std::vector<PointerMap> maps = {PointerMap{.kind = Kind::kLinear},
                                  PointerMap{.kind = Kind::kSelf}};
  if (named) {
    maps.push_back(PointerMap{.kind = *named});
  }
  return maps;
}

// Every way the options leave open for `maps`, linear ones without their
// base yet.
std::vector<Way> Ways(const FinderOptions& options,
                      const std::vector<PointerMap>& maps,
                      int64_t file_size) {
  std::vector<Way> ways;
  for (const int size : {2, 3, 4}) {
    if (options.size && *options.size != size) {
      continue;
    }
    for (const bool big : {false, true}) {
      if (options.big_endian && *options.big_endian != big) {
        continue;
      }
      for (const PointerMap& map : maps) {
        if ((IsSnes(map.kind) || map.kind == Kind::kGameBoy) && size == 4) {
          continue;
        }
        // Offsets from the pointer are 2 or 4 bytes unless asked.
        if (map.kind == Kind::kSelf && size == 3 && !options.map) {
          continue;
        }
        ways.push_back({.size = size,
                        .big_endian = big,
                        .map = map,
                        .header = script::HeaderOf(
                            PointerTable{.map = map, .header = options.header}, file_size)});
      }
    }
  }
  return ways;
}

// Linear bases worth trying: three pointers in a row whose values are as
// far apart as three string starts in a row vote for the base that puts
// them there.
class BaseVotes {
 public:
  explicit BaseVotes(const StringStarts& starts) : first_gaps_(kLongestGap, false) {
    const std::vector<int64_t>& list = starts.list();
    for (size_t k = 0; k + 2 < list.size(); ++k) {
      const int64_t a = list[k + 1] - list[k];
      const int64_t b = list[k + 2] - list[k + 1];
      if (a < kLongestGap && b < kLongestGap) {
        by_gaps_.try_emplace(static_cast<uint64_t>(a) << 32 | static_cast<uint64_t>(b), list[k]);
        first_gaps_[static_cast<size_t>(a)] = true;
      }
    }
  }

  // The votes of the values at [from, to) read `size` bytes `big_endian`.
  void Count(std::span<const uint8_t> data,
             int size,
             bool big_endian,
             int64_t from,
             int64_t to,
             std::unordered_map<int64_t, int64_t>& votes) const {
    switch (size * 2 + (big_endian ? 1 : 0)) {
      case 4:
        return CountFixed<2, false>(data, from, to, votes);
      case 5:
        return CountFixed<2, true>(data, from, to, votes);
      case 6:
        return CountFixed<3, false>(data, from, to, votes);
      case 7:
        return CountFixed<3, true>(data, from, to, votes);
      case 8:
        return CountFixed<4, false>(data, from, to, votes);
      default:
        return CountFixed<4, true>(data, from, to, votes);
    }
  }

  template <int kSize, bool kBig>
  void CountFixed(std::span<const uint8_t> data,
                  int64_t from,
                  int64_t to,
                  std::unordered_map<int64_t, int64_t>& votes) const {
    const auto n = static_cast<int64_t>(data.size());
    constexpr int64_t size = kSize;
    const uint8_t* bytes = data.data();
    for (int64_t at = from; at < to && at + 3 * size <= n; ++at) {
      const int64_t v1 = ReadFixed<kSize, kBig>(bytes + at);
      const int64_t v2 = ReadFixed<kSize, kBig>(bytes + at + size);
      // Most pairs are no gap between strings at all: a bit says so.
      if (v2 <= v1 || v2 - v1 >= kLongestGap || !first_gaps_[static_cast<size_t>(v2 - v1)]) {
        continue;
      }
      const int64_t v3 = ReadFixed<kSize, kBig>(bytes + at + 2 * size);
      if (v3 <= v2 || v3 - v2 >= kLongestGap) {
        continue;
      }
      const auto it =
          by_gaps_.find(static_cast<uint64_t>(v2 - v1) << 32 | static_cast<uint64_t>(v3 - v2));
      if (it != by_gaps_.end()) {
        ++votes[it->second - v1];
      }
    }
  }

  // The bases voted for at least three times, the most voted first.
  static std::vector<int64_t> Best(const std::unordered_map<int64_t, int64_t>& votes) {
    std::vector<std::pair<int64_t, int64_t>> ranked(votes.begin(), votes.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<int64_t> bases;
    for (const auto& [base, count] : ranked) {
      if (count < 3 || bases.size() == kBasesTried) {
        break;
      }
      bases.push_back(base);
    }
    return bases;
  }

 private:
  std::unordered_map<uint64_t, int64_t> by_gaps_;
  std::vector<bool> first_gaps_;
};

// The most values in a row that name no start a run goes on across.
constexpr int64_t kMostHeld = 4;

// A run being read: where it began, its last pointer that lands, and what
// its pointers landed on.
struct Run {
  int64_t start = -1;
  int64_t last = -1;  // the last pointer that lands
  int64_t landed = 0;
  int64_t landed_to_last = 0;
  int64_t strong = 0;       // at a start after an end code
  int64_t weak = 0;         // at a start after code or data
  int64_t gap = 0;          // values held since the last start
  bool inside_gap = false;  // the last value named a place inside a string
  int64_t first_target = -1;
  int64_t previous = -1;
};

template <int kSize, bool kBig, Kind kKind>
void ScanFixed(std::span<const uint8_t> data,
               const StringStarts& starts,
               const Way& way,
               int64_t min_run,
               int64_t first,
               int64_t to,
               std::vector<uint64_t>* lands,
               std::vector<Candidate>& out) {
  const auto n = static_cast<int64_t>(data.size());
  constexpr int64_t size = kSize;
  constexpr int64_t kMax = (int64_t{1} << (8 * kSize)) - 1;
  const int64_t step = way.stride > 0 ? way.stride : size;
  const uint8_t* bytes = data.data();
  const int64_t header = way.header;
  const int64_t base = way.map.base;
  const bool banked = way.map.bank.has_value();
  const int64_t given_bank = way.map.bank.value_or(0);
  // As script::TargetOf, with the size, order and map known to the compiler.
  const auto target_of = [&](int64_t at, int64_t value) -> int64_t {
    if constexpr (kKind == Kind::kLinear) {
      return value + base;
    } else if constexpr (kKind == Kind::kSelf) {
      return at + (value > kMax / 2 ? value - kMax - 1 : value);
    } else if constexpr (kKind == Kind::kLoRom) {
      const int64_t bank = kSize == 3 ? value >> 16 : banked ? given_bank : (at - header) >> 15;
      const int64_t address = value & 0xFFFF;
      const int64_t t = header + (bank & 0x7F) * 0x8000 + (address - 0x8000);
      return address >= 0x8000 ? t : -1;
    } else if constexpr (kKind == Kind::kHiRom) {
      const int64_t bank = banked ? given_bank : (at - header) >> 16;
      return header + (kSize == 3 ? value & 0x3FFFFF : (bank & 0x3F) << 16 | value);
    } else {
      const int64_t address = value & 0xFFFF;
      const int64_t bank = kSize == 3 ? value >> 16 : banked ? given_bank : (at - header) >> 14;
      const int64_t t = header + (address < 0x4000 ? address : bank * 0x4000 + (address - 0x4000));
      return address < 0x8000 ? t : -1;
    }
  };
  const auto read = [&](int64_t at) -> int64_t {
    if constexpr (kKind == Kind::kGameBoy && kSize == 3) {
      // A bank byte, then the address.
      return int64_t{bytes[at]} << 16 | ReadFixed<2, kBig>(bytes + at + 1);
    } else {
      return ReadFixed<kSize, kBig>(bytes + at);
    }
  };
  Run run;
  int64_t head = -1;  // a value in a string just before a run, maybe repeated
  int64_t head_start = -1;
  int64_t head_target = -1;
  // A value before a run that may begin it: the same again, or a short
  // stretch just after it, go on with the head.
  const auto close_after = [&](int64_t target) {
    return head_target < target && target - head_target <= 256;
  };
  const auto note_head = [&](int64_t at, int64_t target, bool held = false) {
    if (head != at - step || (target != head_target && !(held && close_after(target)))) {
      head_start = at;
    }
    head = at;
    head_target = target;
  };
  const auto close = [&] {
    // Nearly every target of a real table begins a string; inside text
    // most values land on some character of a string.
    const int64_t starting = run.strong + run.weak;
    if (starting >= min_run && 4 * starting >= 3 * run.landed_to_last) {
      out.push_back({.table = {.offset = run.start,
                               .count = (run.last - run.start) / step + 1,
                               .size = way.size,
                               .big_endian = way.big_endian,
                               .map = way.map,
                               .stride = way.stride},
                     .score = 2 * run.strong + run.weak});
    }
    run = Run{};
  };
  for (int64_t at = first; at + size <= n; at += step) {
    if (at >= to && run.start < 0) {
      return;  // the next piece's
    }
    const int64_t value = read(at);
    if (value == 0 || value == kMax) [[unlikely]] {
      if (run.start >= 0 && ++run.gap > kMostHeld) {
        close();
      }
      continue;
    }
    const int64_t target = target_of(at, value);
    if (!starts.Within(target) && (run.start < 0 || target != run.first_target)) [[likely]] {
      if (run.start >= 0) {
        close();
      }
      // A table begins at a string's start, but the first string of a
      // block may follow code or data, or bytes the table lacks: a value
      // just before a run that names a place close before its first
      // target begins it.
      note_head(at, target);
      continue;
    }
    const bool strong = starts.Has(target);
    const bool weak = !strong && starts.Weak(target);
    const bool held = !strong && !weak && starts.Held(target);
    const bool inside = !strong && !weak && !held;
    if (inside && run.start >= 0 && run.inside_gap && target != run.first_target) {
      // Inside a string twice in a row: no table's, unless it begins one.
      close();
      note_head(at, target);
      continue;
    }
    if (run.start < 0) {
      if (!strong && !weak) {
        note_head(at, target, !inside);
        continue;
      }
      const bool headed = head == at - step && close_after(target);
      run.start = headed ? head_start : at;
      run.landed = headed ? 1 : 0;
      run.previous = headed ? head_target : -1;
      run.first_target = headed ? head_target : target;
    }
    if (lands != nullptr && (strong || weak)) {
      std::atomic_ref<uint64_t>((*lands)[static_cast<size_t>(at) >> 6])
          .fetch_or(uint64_t{1} << (at & 63), std::memory_order_relaxed);
    }
    // Placeholders, pointers to stretches too short to tell and (one at a
    // time: a string named again, a string begun after code) inside
    // strings go on with a run, but only a start after them ends it.
    // The string the run began with, named again, and a stretch too short
    // to tell may end it as a start does.
    const bool again = inside && target == run.first_target;
    run.inside_gap = inside && !again;
    if (strong || weak || again || held) {
      run.last = at;
      run.gap = 0;
    } else if (++run.gap > kMostHeld) {
      close();
      note_head(at, target);
      continue;
    }
    if (target != run.previous) {
      // A value that repeats names a string already counted.
      ++run.landed;
      run.strong += strong ? 1 : 0;
      run.weak += weak ? 1 : 0;
      run.previous = target;
    }
    if (run.last == at) {
      run.landed_to_last = run.landed;
    }
  }
  if (run.start >= 0) {
    close();
  }
}

template <int kSize, bool kBig>
void ScanSized(std::span<const uint8_t> data,
               const StringStarts& starts,
               const Way& way,
               int64_t min_run,
               int64_t first,
               int64_t to,
               std::vector<uint64_t>* lands,
               std::vector<Candidate>& out) {
  switch (way.map.kind) {
    case Kind::kLinear:
      return ScanFixed<kSize, kBig, Kind::kLinear>(data, starts, way, min_run, first, to, lands,
                                                   out);
    case Kind::kSelf:
      return ScanFixed<kSize, kBig, Kind::kSelf>(data, starts, way, min_run, first, to, lands, out);
    case Kind::kLoRom:
      return ScanFixed<kSize, kBig, Kind::kLoRom>(data, starts, way, min_run, first, to, lands,
                                                  out);
    case Kind::kHiRom:
      return ScanFixed<kSize, kBig, Kind::kHiRom>(data, starts, way, min_run, first, to, lands,
                                                  out);
    case Kind::kGameBoy:
      return ScanFixed<kSize, kBig, Kind::kGameBoy>(data, starts, way, min_run, first, to, lands,
                                                    out);
    case Kind::kTable:
      return;
  }
}

// The runs read one way that begin in [first, to), a pointer every step
// from `first` on: pointers whose targets are in strings, begun at a
// string's start, across a few placeholders, most of them at starts. Where
// a value lands on a start is marked in `lands`, if given.
void Scan(std::span<const uint8_t> data,
          const StringStarts& starts,
          const Way& way,
          int64_t min_run,
          int64_t first,
          int64_t to,
          std::vector<uint64_t>* lands,
          std::vector<Candidate>& out) {
  using F = void (*)(std::span<const uint8_t>, const StringStarts&, const Way&, int64_t, int64_t,
                     int64_t, std::vector<uint64_t>*, std::vector<Candidate>&);
  static constexpr F kScans[3][2] = {{ScanSized<2, false>, ScanSized<2, true>},
                                     {ScanSized<3, false>, ScanSized<3, true>},
                                     {ScanSized<4, false>, ScanSized<4, true>}};
  kScans[way.size - 2][way.big_endian ? 1 : 0](data, starts, way, min_run, first, to, lands, out);
}

}  // namespace

namespace {

// What one byte is, for a table whose every token is one byte: the
// characters of its text, an end, or no entry (-1).
constexpr int32_t kEndByte = -2;
constexpr int32_t kNoEntry = -1;

// The classes of a table of one-byte keys only, without switches or linked
// entries; nothing for any other, which is decoded token by token.
std::optional<std::array<int32_t, 256>> ByteClasses(const table::TranslationTable& table,
                                                    std::span<const uint8_t> end_bytes,
                                                    bool any_bytes) {
  const table::LineTables* tables = table.line_tables();
  if (tables == nullptr || tables->tables.size() != 1 || tables->tables[0].max_key_length() != 1) {
    return std::nullopt;
  }
  std::array<int32_t, 256> classes{};
  classes.fill(kNoEntry);
  for (const table::LineEntry& entry : tables->tables[0].entries()) {
    const auto b = static_cast<uint8_t>(entry.key);
    switch (entry.kind) {
      case table::EntryKind::kEnd:
        classes[b] = kEndByte;
        break;
      case table::EntryKind::kLinked:
      case table::EntryKind::kSwitch:
        return std::nullopt;
      default: {
        int32_t chars = 0;
        for (size_t k = 0; k < entry.text.size();) {
          base::NextChar(entry.text, k);
          ++chars;
        }
        classes[b] = chars;
      }
    }
  }
  if (any_bytes) {
    for (int32_t& c : classes) {
      c = c == kEndByte ? kEndByte : 1;
    }
  }
  for (const uint8_t b : end_bytes) {
    classes[b] = kEndByte;
  }
  return classes;
}

}  // namespace

namespace {

void Mark(std::vector<uint64_t>& bits, int64_t at) {
  std::atomic_ref<uint64_t>(bits[static_cast<size_t>(at) >> 6])
      .fetch_or(uint64_t{1} << (at & 63), std::memory_order_relaxed);
}

// Marks [from, to), a word at a time.
void MarkRange(std::vector<uint64_t>& bits, int64_t from, int64_t to) {
  while (from < to) {
    const int64_t word_end = std::min(to, (from | 63) + 1);
    const int64_t width = word_end - from;
    const uint64_t mask = (width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1) << (from & 63);
    std::atomic_ref<uint64_t>(bits[static_cast<size_t>(from) >> 6])
        .fetch_or(mask, std::memory_order_relaxed);
    from = word_end;
  }
}

// The string being read, token by token, from just after an end code.
struct Reading {
  int64_t begin = 0;
  int64_t chars = 0;
  int64_t known = 0;    // tokens with an entry
  int64_t unknown = 0;  // bytes without
  int64_t tail = 0;     // just after the last byte without an entry
  int64_t tail_chars = 0;

  void Restart(int64_t at) { *this = Reading{.begin = at, .tail = at}; }
  void Add(int64_t at, int64_t length, int32_t count) {
    if (count == kNoEntry) {
      unknown += length;
      tail = at + length;
      tail_chars = 0;
      return;
    }
    ++known;
    chars += count;
    tail_chars += count;
  }
  // `lax`: for a table still being made, which lacks much of the text.
  bool IsString(bool lax) const {
    return chars >= 1 && (lax ? unknown <= 3 * known || unknown + known <= 4 : unknown <= known);
  }
  // A string too short to tell: a pointer to it goes on with a run.
  bool IsShort(bool lax) const { return unknown + known <= (lax ? 8 : 2); }
  bool HasTail(int64_t min_chars) const { return tail > begin && tail_chars >= min_chars; }
};

}  // namespace

StringStarts::StringStarts(const table::TranslationTable& table,
                           std::span<const uint8_t> data,
                           std::span<const uint8_t> end_bytes,
                           bool any_bytes,
                           int64_t min_chars)
    : size_(static_cast<int64_t>(data.size())),
      bits_((data.size() + 63) / 64, 0),
      weak_((data.size() + 63) / 64, 0),
      held_((data.size() + 63) / 64, 0),
      within_((data.size() + 63) / 64, 0) {
  // A table without an end entry is taken for one still being made (the
  // end given with --end): its strings may lack more of their bytes.
  bool lax = true;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      for (const table::LineEntry& entry : lines.entries()) {
        lax = lax && entry.kind != table::EntryKind::kEnd;
      }
    }
  }
  if (auto classes = ByteClasses(table, end_bytes, any_bytes)) {
    ScanBytes(data, *classes, min_chars, lax);
    Summarize();
    return;
  }
  std::array<bool, 256> ends{};
  for (const uint8_t b : end_bytes) {
    ends[b] = true;
  }
  int64_t slack = 3;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      slack = std::max(slack, static_cast<int64_t>(lines.max_token_length()) + 2);
    }
  }
  Reading reading;
  std::vector<int64_t> read;  // the string's tokens
  const auto end_at = [&](int64_t next) {
    if (reading.IsString(lax) || reading.IsShort(lax)) {
      if (reading.IsString(lax)) {
        Mark(bits_, reading.begin);
        list_.push_back(reading.begin);
      } else if (!read.empty()) {
        Mark(held_, reading.begin);
      }
      for (const int64_t token : read) {
        Mark(within_, token);
      }
    }
    if (reading.HasTail(min_chars)) {
      Mark(weak_, reading.tail);
      for (const int64_t token : read) {
        if (token >= reading.tail) {
          Mark(within_, token);
        }
      }
    }
    reading.Restart(next);
    read.clear();
  };
  view::Tokens tokens;
  view::DecodeState state;
  for (int64_t pos = 0; pos < size_;) {
    const int64_t size = std::min(size_ - pos, kChunk + slack);
    const view::DataEnd at_end =
        pos + size == size_ ? view::DataEnd::kHere : view::DataEnd::kGoesOn;
    tokens.Clear();
    pos += view::Decode(table, data.subspan(static_cast<size_t>(pos), static_cast<size_t>(size)),
                        pos, std::min(size, kChunk), at_end, tokens, &state);
    for (const view::Token& token : tokens.list()) {
      if (token.kind == view::TokenKind::kEnd ||
          (token.length == 1 && ends[data[static_cast<size_t>(token.offset)]])) {
        end_at(token.offset + token.length);
        continue;
      }
      int32_t count = kNoEntry;
      if (any_bytes) {
        count = static_cast<int32_t>(token.length);
      } else if (token.kind != view::TokenKind::kUnknown) {
        const std::string_view text = tokens.Text(token);
        count = 0;
        for (size_t k = 0; k < text.size();) {
          base::NextChar(text, k);
          ++count;
        }
      }
      read.push_back(token.offset);
      reading.Add(token.offset, token.length, count);
    }
    if (tokens.empty()) {
      break;
    }
  }
  Summarize();
}

void StringStarts::ScanBytes(std::span<const uint8_t> data,
                             const std::array<int32_t, 256>& classes,
                             int64_t min_chars,
                             bool lax) {
  // Pieces that begin after an end code, where a string begins whatever
  // came before: read side by side.
  base::ThreadPool& pool = base::ThreadPool::Shared();
  const auto pieces = static_cast<int64_t>(pool.threads());
  std::vector<int64_t> starts = {0};
  for (int64_t k = 1; k < pieces; ++k) {
    int64_t at = std::max(starts.back(), size_ * k / pieces);
    while (at > 0 && at < size_ && classes[data[static_cast<size_t>(at - 1)]] != kEndByte) {
      ++at;
    }
    starts.push_back(at);
  }
  starts.push_back(size_);
  std::vector<std::vector<int64_t>> lists(static_cast<size_t>(pieces));
  pool.For(
      static_cast<size_t>(pieces),
      [&](size_t piece) {
        Reading reading;
        reading.Restart(starts[piece]);
        for (int64_t at = starts[piece]; at < starts[piece + 1]; ++at) {
          const int32_t count = classes[data[static_cast<size_t>(at)]];
          if (count != kEndByte) {
            reading.Add(at, 1, count);
            continue;
          }
          if (reading.IsString(lax)) {
            Mark(bits_, reading.begin);
            lists[piece].push_back(reading.begin);
            MarkRange(within_, reading.begin, at);
          } else if (reading.IsShort(lax) && at > reading.begin) {
            Mark(held_, reading.begin);
            MarkRange(within_, reading.begin, at);
          }
          if (reading.HasTail(min_chars)) {
            Mark(weak_, reading.tail);
            MarkRange(within_, reading.tail, at);
          }
          reading.Restart(at + 1);
        }
      },
      1);
  for (const std::vector<int64_t>& list : lists) {
    list_.insert(list_.end(), list.begin(), list.end());
  }
}

void StringStarts::Summarize() {
  pages_.assign((within_.size() + kPageWords - 1) / kPageWords, 0);
  for (size_t w = 0; w < within_.size(); ++w) {
    if (within_[w] != 0) {
      pages_[w / kPageWords] = 1;
    }
  }
}

std::string StringAt(const table::TranslationTable& table,
                     std::span<const uint8_t> data,
                     int64_t offset,
                     std::span<const uint8_t> end_bytes,
                     size_t most) {
  view::Tokens tokens;
  const auto n = static_cast<int64_t>(data.size());
  const int64_t size = std::min<int64_t>(n - offset, 4 * static_cast<int64_t>(most) + 16);
  if (offset < 0 || size <= 0) {
    return {};
  }
  view::Decode(table, data.subspan(static_cast<size_t>(offset), static_cast<size_t>(size)), offset,
               size, offset + size == n ? view::DataEnd::kHere : view::DataEnd::kGoesOn, tokens);
  std::string text;
  size_t chars = 0;
  for (const view::Token& token : tokens.list()) {
    const bool end = token.kind == view::TokenKind::kEnd ||
                     (token.length == 1 &&
                      std::find(end_bytes.begin(), end_bytes.end(),
                                data[static_cast<size_t>(token.offset)]) != end_bytes.end());
    if (end || token.kind == view::TokenKind::kUnknown) {
      return text;
    }
    const std::string_view piece = tokens.Text(token);
    for (size_t k = 0; k < piece.size();) {
      if (chars == most) {
        return text + "\u2026";
      }
      const size_t from = k;
      base::NextChar(piece, k);
      text.append(piece.substr(from, k - from));
      ++chars;
    }
  }
  return text;
}

namespace {

// What a candidate's pointers name: how many strings, how many placeholders,
// the bytes of those strings the table lacks.
void Describe(Candidate& c,
              const table::TranslationTable& table,
              std::span<const uint8_t> data,
              std::span<const uint8_t> end_bytes,
              bool any_bytes) {
  const PointerTable& t = c.table;
  const auto n = static_cast<int64_t>(data.size());
  const script::ByteAt byte_at = [&](int64_t at) { return data[static_cast<size_t>(at)]; };
  std::vector<int64_t> targets;
  for (int64_t k = 0; k < t.count; ++k) {
    const int64_t value = script::ReadPointer(t, k, byte_at);
    if (script::IsPlaceholder(t, value)) {
      ++c.placeholders;
    } else if (const auto target = script::TargetOf(t, k, value, n, nullptr)) {
      targets.push_back(*target);
    }
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  c.strings = std::ssize(targets);
  if (any_bytes) {
    return;
  }
  // Each string up to its end, or the next string.
  view::Tokens tokens;
  for (size_t k = 0; k < targets.size(); ++k) {
    const int64_t from = targets[k];
    const int64_t limit = std::min(k + 1 < targets.size() ? targets[k + 1] : n, from + 4096);
    tokens.Clear();
    view::Decode(table, data.subspan(static_cast<size_t>(from), static_cast<size_t>(limit - from)),
                 from, limit - from, view::DataEnd::kHere, tokens);
    for (const view::Token& token : tokens.list()) {
      if (token.kind == view::TokenKind::kEnd ||
          (token.length == 1 &&
           std::find(end_bytes.begin(), end_bytes.end(), data[static_cast<size_t>(token.offset)]) !=
               end_bytes.end())) {
        break;
      }
      c.unknown += token.kind == view::TokenKind::kUnknown ? token.length : 0;
    }
  }
}

// A linear reading of 2-byte addresses in a console's switched half, named
// as that map with the bank they reach: the Game Boy's 0x4000-0x7FFF, the
// LoROM's 0x8000-0xFFFF.
void NameBank(Candidate& c, std::optional<Kind> named, std::span<const uint8_t> data) {
  PointerTable& t = c.table;
  if (!named || t.size != 2 || t.map.kind != Kind::kLinear || t.split) {
    return;
  }
  const int64_t half = *named == Kind::kGameBoy ? 0x4000 : *named == Kind::kLoRom ? 0x8000 : 0;
  const int64_t header = script::HeaderOf(PointerTable{.map = {.kind = *named}}, std::ssize(data));
  const int64_t base = t.map.base - header + half;
  if (half == 0 || base < (*named == Kind::kGameBoy ? half : 0) || base % half != 0) {
    return;
  }
  const script::ByteAt byte_at = [&](int64_t at) { return data[static_cast<size_t>(at)]; };
  for (int64_t k = 0; k < t.count; ++k) {
    const int64_t value = script::ReadPointer(t, k, byte_at);
    if (!script::IsPlaceholder(t, value) && (value < half || value >= 2 * half)) {
      return;
    }
  }
  PointerTable as = t;
  as.map = PointerMap{.kind = *named, .bank = base / half};
  // Unnamed when it is the table's own.
  PointerTable own = as;
  own.map.bank.reset();
  const int64_t first = script::ReadPointer(t, 0, byte_at);
  if (script::TargetOf(own, 0, first, std::ssize(data), nullptr) ==
      script::TargetOf(as, 0, first, std::ssize(data), nullptr)) {
    as.map.bank.reset();
  }
  t = as;
}

// Of readings that share bytes, the one listed: the most sure, then the
// longest, then one without a stride, then the longer pointers; one the header's map reads the same
// all but a few pointers at its ends goes before a reading with those few
// more.
std::vector<Candidate> OnePerTable(std::vector<Candidate> all,
                                   std::optional<Kind> named,
                                   size_t most) {
  std::stable_sort(all.begin(), all.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) {
      return a.score > b.score;
    }
    if (a.table.count != b.table.count) {
      return a.table.count > b.table.count;
    }
    // Records of other bytes beside the pointer are the less likely; in a
    // record, a longer pointer that lands too has its high byte right.
    if ((a.table.stride == 0) != (b.table.stride == 0)) {
      return a.table.stride == 0;
    }
    if (a.table.size != b.table.size) {
      return a.table.size > b.table.size;
    }
    return Preference(a.table.map, named) < Preference(b.table.map, named);
  });
  const auto overlap = [](const PointerTable& a, const PointerTable& b) {
    return a.offset < b.end() && b.offset < a.end();
  };
  std::vector<bool> taken(all.size(), false);
  std::vector<Candidate> listed;
  for (size_t k = 0; k < all.size() && listed.size() < most; ++k) {
    if (taken[k]) {
      continue;
    }
    size_t chosen = k;
    for (size_t j = k + 1; j < all.size(); ++j) {
      const Candidate& c = all[j];
      if (!taken[j] && overlap(c.table, all[k].table) && c.table.size == all[k].table.size &&
          c.table.Step() == all[k].table.Step() && 8 * c.score >= 7 * all[k].score &&
          Preference(c.table.map, named) < Preference(all[chosen].table.map, named)) {
        chosen = j;
      }
    }
    const bool free = std::none_of(listed.begin(), listed.end(), [&](const Candidate& c) {
      return overlap(c.table, all[chosen].table);
    });
    taken[chosen] = true;
    taken[k] = true;
    if (free) {
      listed.push_back(all[chosen]);
    }
  }
  return listed;
}

constexpr int64_t kPiece = int64_t{1} << 22;
// The longest stride tried, and how many ways are read at once (each keeps
// a bit a byte of the file).
constexpr int64_t kLongestStride = 16;
constexpr size_t kWaysAtOnce = 8;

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
                    std::vector<Candidate>& all) {
  const auto n = static_cast<int64_t>(data.size());
  struct Task {
    size_t way;
    int64_t from;
    int64_t to;
  };
  std::vector<Task> tasks;
  for (size_t w = 0; w < ways.size(); ++w) {
    const int64_t step = ways[w].size;
    const int64_t piece = kPiece - kPiece % step;  // keeps the alignment
    for (int64_t first = 0; first < step; ++first) {
      for (int64_t from = first; from < n; from += piece) {
        tasks.push_back({w, from, std::min(n, from + piece)});
      }
    }
  }
  std::vector<std::vector<Candidate>> found(tasks.size());
  pool.For(
      tasks.size(),
      [&](size_t k) {
        const Task& t = tasks[k];
        Scan(data, starts, ways[t.way], min_run, t.from, t.to, &lands[t.way], found[k]);
      },
      1);
  for (std::vector<Candidate>& list : found) {
    all.insert(all.end(), list.begin(), list.end());
  }
}

// The bits of `bits` from bit `at` on, 64 of them.
uint64_t BitsAt(const std::vector<uint64_t>& bits, int64_t at) {
  const auto word = static_cast<size_t>(at >> 6);
  const int shift = static_cast<int>(at & 63);
  const uint64_t low = word < bits.size() ? bits[word] >> shift : 0;
  const uint64_t high = shift == 0 || word + 1 >= bits.size() ? 0 : bits[word + 1] << (64 - shift);
  return low | high;
}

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
                 std::vector<Candidate>& all) {
  const auto n = static_cast<int64_t>(data.size());
  struct Task {
    size_t way;
    int64_t stride;
  };
  std::vector<Task> tasks;
  for (size_t w = 0; w < ways.size(); ++w) {
    for (int64_t stride = ways[w].size + 1; stride <= kLongestStride; ++stride) {
      tasks.push_back({w, stride});
    }
  }
  std::vector<std::vector<Candidate>> found(tasks.size());
  pool.For(
      tasks.size(),
      [&](size_t k) {
        const auto [w, stride] = tasks[k];
        Way way = ways[w];
        way.stride = stride;
        const std::vector<uint64_t>& bits = lands[w];
        // Per first byte modulo the stride, where the last scan ended.
        std::array<int64_t, kLongestStride> done{};
        for (size_t word = 0; word < bits.size(); ++word) {
          const auto at = static_cast<int64_t>(word) * 64;
          uint64_t seeds = bits[word] & BitsAt(bits, at + stride) & BitsAt(bits, at + 2 * stride);
          while (seeds != 0) {
            const int64_t seed = at + std::countr_zero(seeds);
            seeds &= seeds - 1;
            int64_t& after = done[static_cast<size_t>(seed % stride)];
            if (seed < after || seed >= n) {
              continue;
            }
            int64_t from = seed;
            for (int64_t back = 0; back <= kMostHeld && from - stride >= after; ++back) {
              from -= stride;
            }
            std::vector<Candidate>& out = found[k];
            const size_t before = out.size();
            Scan(data, starts, way, min_run, from, seed + 1, nullptr, out);
            after = seed + stride;
            for (size_t c = before; c < out.size(); ++c) {
              after = std::max(after, out[c].table.end());
            }
          }
        }
      },
      1);
  for (std::vector<Candidate>& list : found) {
    all.insert(all.end(), list.begin(), list.end());
  }
}

}  // namespace

std::vector<Candidate> FindPointerTables(const table::TranslationTable& table,
                                         std::span<const uint8_t> data,
                                         const FinderOptions& options) {
  const std::vector<uint8_t>& ends = options.end_bytes;
  const StringStarts starts(table, data, ends, options.any_bytes);
  if (starts.list().empty()) {
    throw FinderError(
        "no string ends in the file: the table has no end entry (/XX) that the file holds; "
        "give the end byte with --end XX");
  }
  const auto n = static_cast<int64_t>(data.size());
  const std::optional<Kind> named = HeaderMap(data);
  const std::vector<Way> ways = Ways(options, Maps(options, named), n);
  base::ThreadPool& pool = base::ThreadPool::Shared();
  // Linear ways without a base get the bases the values vote for.
  std::vector<Way> open;
  std::vector<Way> scanned;
  for (const Way& way : ways) {
    (way.map.kind == Kind::kLinear && !options.map ? open : scanned).push_back(way);
  }
  std::vector<std::vector<int64_t>> bases(open.size());
  if (!open.empty()) {
    const BaseVotes voter(starts);
    const int64_t pieces_each = (n + kPiece - 1) / kPiece;
    std::vector<std::unordered_map<int64_t, int64_t>> votes(open.size() *
                                                            static_cast<size_t>(pieces_each));
    pool.For(
        votes.size(),
        [&](size_t k) {
          const Way& way = open[k / static_cast<size_t>(pieces_each)];
          const int64_t from = static_cast<int64_t>(k % static_cast<size_t>(pieces_each)) * kPiece;
          voter.Count(data, way.size, way.big_endian, from, std::min(n, from + kPiece), votes[k]);
        },
        1);
    for (size_t w = 0; w < open.size(); ++w) {
      std::unordered_map<int64_t, int64_t> all;
      for (int64_t p = 0; p < pieces_each; ++p) {
        for (const auto& [base, count] :
             votes[w * static_cast<size_t>(pieces_each) + static_cast<size_t>(p)]) {
          all[base] += count;
        }
      }
      bases[w] = BaseVotes::Best(all);
    }
  }
  for (size_t k = 0; k < open.size(); ++k) {
    // File offsets as they are, whatever the votes say.
    if (std::find(bases[k].begin(), bases[k].end(), 0) == bases[k].end()) {
      bases[k].push_back(0);
    }
    for (const int64_t base : bases[k]) {
      Way way = open[k];
      way.map.base = base;
      scanned.push_back(way);
    }
  }
  std::vector<Candidate> all;
  for (size_t batch = 0; batch < scanned.size(); batch += kWaysAtOnce) {
    const std::span<const Way> ways_now =
        std::span(scanned).subspan(batch, std::min(kWaysAtOnce, scanned.size() - batch));
    std::vector<std::vector<uint64_t>> lands(ways_now.size());
    for (std::vector<uint64_t>& bits : lands) {
      bits.assign(static_cast<size_t>(n / 64 + 2), 0);
    }
    ScanContiguous(data, starts, ways_now, options.min_run, pool, lands, all);
    ScanStrided(data, starts, ways_now, options.min_run, pool, lands, all);
  }
  for (Candidate& c : all) {
    // The header is named only where it is not the one found.
    if (options.header) {
      c.table.header = options.header;
    }
  }
  std::vector<Candidate> listed = OnePerTable(std::move(all), named, options.most);
  for (Candidate& c : listed) {
    if (!options.map) {
      NameBank(c, named, data);
    }
    Describe(c, table, data, ends, options.any_bytes);
  }
  return listed;
}

std::vector<PointerPlace> PointersTo(const ReadAt& read,
                                     int64_t file_size,
                                     int64_t target,
                                     int64_t near,
                                     size_t most,
                                     const base::Progress& progress) {
  // The values each way would hold for the target, as bytes to look for:
  // file offsets as they are, and the SNES and Game Boy addresses with the
  // banks' mirrors.
  struct Pattern {
    Way way;
    std::array<uint8_t, 4> bytes{};
  };
  std::vector<Pattern> patterns;
  const std::vector<PointerMap> maps = {
      PointerMap{.kind = Kind::kLinear}, PointerMap{.kind = Kind::kLoRom},
      PointerMap{.kind = Kind::kHiRom}, PointerMap{.kind = Kind::kGameBoy}};
  for (const Way& way : Ways({}, maps, file_size)) {
    if (way.map.kind == Kind::kGameBoy && way.size == 3) {
      continue;
    }
    const int64_t at = target - way.header;
    std::vector<int64_t> values;
    switch (way.map.kind) {
      case Kind::kLinear:
        values = {target};
        break;
      case Kind::kLoRom:
        if (at >= 0 && at / 0x8000 <= 0x7F) {
          const int64_t address = 0x8000 + at % 0x8000;
          values = way.size == 2 ? std::vector<int64_t>{address}
                                 : std::vector<int64_t>{(at / 0x8000) << 16 | address,
                                                        (0x80 | at / 0x8000) << 16 | address};
        }
        break;
      case Kind::kHiRom:
        if (at >= 0 && at <= 0x3FFFFF) {
          values = way.size == 2
                       ? std::vector<int64_t>{at & 0xFFFF}
                       : std::vector<int64_t>{at, 0x400000 | at, 0x800000 | at, 0xC00000 | at};
        }
        break;
      case Kind::kGameBoy:
        if (at >= 0) {
          values = {at < 0x4000 ? at : 0x4000 + at % 0x4000};
        }
        break;
      case Kind::kTable:
      case Kind::kSelf:
        break;
    }
    for (const int64_t value : values) {
      if (value > (int64_t{1} << (8 * way.size)) - 1) {
        continue;
      }
      Pattern p{.way = way};
      for (int k = 0; k < way.size; ++k) {
        const int index = way.big_endian ? way.size - 1 - k : k;
        p.bytes[static_cast<size_t>(index)] = static_cast<uint8_t>(value >> (8 * k));
      }
      patterns.push_back(p);
    }
  }
  std::vector<PointerPlace> places;
  constexpr int64_t kBlock = int64_t{1} << 22;
  constexpr int64_t kOverlap = 3;  // a pointer across two blocks
  std::vector<uint8_t> block(static_cast<size_t>(kBlock + kOverlap));
  for (int64_t from = 0; from < file_size; from += kBlock) {
    if (!base::GoOn(progress, from, file_size)) {
      throw FinderError("stopped");
    }
    const size_t got = read(
        from,
        std::span(block).first(static_cast<size_t>(std::min(kBlock + kOverlap, file_size - from))));
    const std::span<const uint8_t> bytes(block.data(), got);
    for (const Pattern& p : patterns) {
      const auto size = static_cast<size_t>(p.way.size);
      for (auto it = bytes.begin();;) {
        it = std::search(it, bytes.end(), p.bytes.begin(), p.bytes.begin() + p.way.size);
        if (it == bytes.end()) {
          break;
        }
        const int64_t at = from + (it - bytes.begin());
        const bool whole = static_cast<size_t>(bytes.end() - it) >= size;
        if (whole && at - from < kBlock &&
            script::TargetOf(p.way.At(at), 0,
                             Read(bytes, it - bytes.begin(), p.way.size, p.way.big_endian),
                             file_size, nullptr) == target) {
          places.push_back({.offset = at, .as = p.way.At(at)});
        }
        ++it;
      }
    }
  }
  std::stable_sort(places.begin(), places.end(), [&](const PointerPlace& a, const PointerPlace& b) {
    const int64_t da = a.offset > near ? a.offset - near : near - a.offset;
    const int64_t db = b.offset > near ? b.offset - near : near - b.offset;
    return da != db ? da < db : a.offset < b.offset;
  });
  if (places.size() > most) {
    places.resize(most);
  }
  return places;
}

}  // namespace tavro::pointers
