#include "pointers/finder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "pointers/finding.h"
#include "script/pointer_maps.h"

// The places that point at one byte, read in any of the ways the finder
// tries.

namespace tavro::pointers {

namespace {

using script::PointerMap;

// The pointers of `tables` that name `target`, in the tables' order.
std::vector<PointerPlace> InTables(const ReadAt& read,
                                   int64_t file_size,
                                   int64_t target,
                                   std::span<const script::PointerTable> tables) {
  std::vector<PointerPlace> places;
  std::vector<uint8_t> bytes;
  for (const script::PointerTable& t : tables) {
    bytes.resize(static_cast<size_t>(t.end() - t.offset));
    bytes.resize(read(t.offset, bytes));
    const script::ByteAt byte_at = [&](int64_t at) {
      const auto k = static_cast<size_t>(at - t.offset);
      return k < bytes.size() ? bytes[k] : uint8_t{0};
    };
    for (int64_t k = 0; k < t.count; ++k) {
      const int64_t value = script::ReadPointer(t, k, byte_at);
      if (!script::IsPlaceholder(t, value) &&
          script::TargetOf(t, k, value, file_size, nullptr) == target) {
        places.push_back({.offset = t.PointerOffset(k), .as = t, .index = k, .in_table = true});
      }
    }
  }
  return places;
}

}  // namespace

std::vector<PointerPlace> PointersTo(const ReadAt& read,
                                     int64_t file_size,
                                     int64_t target,
                                     int64_t near,
                                     size_t most,
                                     std::span<const script::PointerTable> tables,
                                     const base::Progress& progress) {
  // The values each way would hold for the target, as bytes to look for:
  // those of every map whose value names one offset wherever it stands,
  // with the bank bits a 3-byte value may carry besides.
  struct Pattern {
    Way way;
    std::array<uint8_t, 4> bytes{};
  };
  std::vector<Pattern> patterns;
  std::vector<PointerMap> maps;
  for (const script::MapForm& form : script::kMapForms) {
    if (form.searched) {
      maps.push_back(PointerMap{.kind = form.kind});
    }
  }
  for (const Way& way : Ways({}, maps, file_size)) {
    const script::MapForm& form = script::FormOf(way.map.kind);
    // As a pointer at the target itself, in its bank.
    const script::PointerTable here = way.At(target);
    std::vector<int64_t> values;
    for (const int64_t old : {int64_t{0}, form.mirrors[0], form.mirrors[1], form.mirrors[2]}) {
      const std::optional<int64_t> value =
          script::ValueFor(here, 0, target, old, file_size, nullptr);
      if (value && std::find(values.begin(), values.end(), *value) == values.end()) {
        values.push_back(*value);
      }
    }
    for (const int64_t value : values) {
      Pattern p{.way = way};
      script::WritePointer(way.At(0), value, p.bytes);
      patterns.push_back(p);
    }
  }
  // A place whose bytes a found table holds is read as that table reads it.
  std::vector<std::pair<int64_t, int64_t>> held;
  for (const script::PointerTable& t : tables) {
    held.emplace_back(t.offset, t.end());
  }
  std::sort(held.begin(), held.end());
  for (size_t k = 1; k < held.size(); ++k) {
    // Each range's end the furthest any before it reaches.
    held[k].second = std::max(held[k].second, held[k - 1].second);
  }
  const auto in_table = [&](int64_t at) {
    const auto after = std::upper_bound(held.begin(), held.end(),
                                        std::pair{at, std::numeric_limits<int64_t>::max()});
    return after != held.begin() && at < std::prev(after)->second;
  };
  std::vector<bool> begins(1 << 16, false);
  for (const Pattern& p : patterns) {
    begins[p.bytes[0] | p.bytes[1] << 8] = true;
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
    // One pass over the block for every pattern: a bit for each pair of
    // first bytes says where one may begin.
    const auto last = static_cast<int64_t>(std::min<size_t>(got, kBlock));
    for (int64_t k = 0; k + 1 < std::ssize(bytes) && k < last; ++k) {
      const size_t pair = bytes[static_cast<size_t>(k)] | bytes[static_cast<size_t>(k) + 1] << 8;
      if (!begins[pair]) [[likely]] {
        continue;
      }
      const int64_t at = from + k;
      for (const Pattern& p : patterns) {
        const auto size = static_cast<size_t>(p.way.size);
        const std::span<const uint8_t> here = bytes.subspan(static_cast<size_t>(k));
        if (here.size() >= size &&
            std::equal(p.bytes.begin(), p.bytes.begin() + p.way.size, here.begin()) &&
            !in_table(at) &&
            script::TargetOf(p.way.At(at), 0, script::ReadPointer(p.way.At(at), here.first(size)),
                             file_size, nullptr) == target) {
          places.push_back({.offset = at, .as = p.way.At(at)});
        }
      }
    }
  }
  std::stable_sort(places.begin(), places.end(), [&](const PointerPlace& a, const PointerPlace& b) {
    const int64_t da = a.offset > near ? a.offset - near : near - a.offset;
    const int64_t db = b.offset > near ? b.offset - near : near - b.offset;
    return da != db ? da < db : a.offset < b.offset;
  });
  std::vector<PointerPlace> all = InTables(read, file_size, target, tables);
  all.insert(all.end(), places.begin(), places.end());
  if (all.size() > most) {
    all.resize(most);
  }
  return all;
}

}  // namespace tavro::pointers
