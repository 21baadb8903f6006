#include "pointers/finding.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "script/pointer_maps.h"
#include "view/decode.h"

// The readings the runs make: each described and named, and of those that
// share bytes, one per table.

namespace tavro::pointers {

namespace {

using script::PointerMap;
using script::PointerTable;
using Kind = PointerMap::Kind;

// Of readings that agree, the one listed: the mapping the header names,
// then by the maps' ranks (file offsets, the bases found, the consoles'
// maps, offsets from the pointer).
int Preference(const PointerMap& map, std::optional<Kind> named) {
  if (named && map.kind == *named) {
    return 0;
  }
  const script::MapForm& form = script::FormOf(map.kind);
  // A base found ranks after file offsets, before the next map.
  return form.rank + (form.name.empty() && map.base != 0 ? 1 : 0);
}

}  // namespace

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

void NameBank(Candidate& c, std::optional<Kind> named, std::span<const uint8_t> data) {
  PointerTable& t = c.table;
  if (!named || t.size != 2 || t.map.kind != Kind::kLinear || t.split) {
    return;
  }
  const script::MapForm& form = script::FormOf(*named);
  const int64_t half = form.switched;
  const int64_t header = script::HeaderOf(PointerTable{.map = {.kind = *named}}, std::ssize(data));
  const int64_t base = t.map.base - header + half;
  if (half == 0 || base < form.lowest_switched * half || base % half != 0) {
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
  // The readings by offset, to find those that share bytes with one
  // without looking at every other.
  std::vector<size_t> by_offset(all.size());
  int64_t longest = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    by_offset[k] = k;
    longest = std::max(longest, all[k].table.end() - all[k].table.offset);
  }
  std::sort(by_offset.begin(), by_offset.end(),
            [&](size_t a, size_t b) { return all[a].table.offset < all[b].table.offset; });
  const auto sharing = [&](const PointerTable& t, auto&& each) {
    const auto first =
        std::lower_bound(by_offset.begin(), by_offset.end(), t.offset - longest,
                         [&](size_t k, int64_t offset) { return all[k].table.offset < offset; });
    for (auto it = first; it != by_offset.end() && all[*it].table.offset < t.end(); ++it) {
      if (overlap(all[*it].table, t)) {
        each(*it);
      }
    }
  };
  std::vector<bool> taken(all.size(), false);
  std::vector<Candidate> listed;
  // The bytes of the readings listed, first byte to end: none share one.
  std::map<int64_t, int64_t> held;
  const auto free = [&](const PointerTable& t) {
    const auto after = held.lower_bound(t.end());
    return after == held.begin() || std::prev(after)->second <= t.offset;
  };
  for (size_t k = 0; k < all.size() && listed.size() < most; ++k) {
    if (taken[k]) {
      continue;
    }
    size_t chosen = k;
    sharing(all[k].table, [&](size_t j) {
      const Candidate& c = all[j];
      if (j > k && !taken[j] && c.table.size == all[k].table.size &&
          c.table.Step() == all[k].table.Step() && 8 * c.score >= 7 * all[k].score &&
          (Preference(c.table.map, named) < Preference(all[chosen].table.map, named) ||
           (Preference(c.table.map, named) == Preference(all[chosen].table.map, named) &&
            j < chosen))) {
        chosen = j;
      }
    });
    taken[chosen] = true;
    taken[k] = true;
    if (free(all[chosen].table)) {
      held.emplace(all[chosen].table.offset, all[chosen].table.end());
      listed.push_back(all[chosen]);
    }
  }
  return listed;
}

}  // namespace tavro::pointers
