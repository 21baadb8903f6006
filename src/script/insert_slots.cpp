#include "script/inserter.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The strings at one offset made one slot, and the checks of where each
// slot may be written: its length, overlaps, the free space, the ranges
// the script was dumped from.

namespace tavro::script::insertion {

void Inserter::GatherSlots() {
  order_.reserve(entries_.size());
  slots_.reserve(entries_.size());  // a slot to a string at most, and no moving them as they come
  for (const Entry& entry : entries_) {
    order_.push_back(&entry);
  }
  // Strings at one offset share a slot, in script order. A dumped script
  // is in offset order already.
  auto by_offset = [](const Entry* a, const Entry* b) { return a->offset < b->offset; };
  if (!std::is_sorted(order_.begin(), order_.end(), by_offset)) {
    std::stable_sort(order_.begin(), order_.end(), by_offset);
  }
  for (size_t k = 0; k < order_.size(); ++k) {
    const Entry* string = order_[k];
    if (slots_.empty() || slots_.back().offset != string->offset) {
      Slot slot;
      slot.offset = string->offset;
      slot.length = string->length;
      slot.first = k;
      slot.unchanged = string->unchanged;
      slot.bytes_at = string->bytes_at;
      slot.bytes_size = string->bytes_size;
      slot.fixed = string->fixed;
      slot.pad = string->pad;
      slots_.push_back(slot);
    }
    Slot& slot = slots_.back();
    slot.strings = std::span<const Entry* const>(order_).subspan(slot.first, k + 1 - slot.first);
    slot.failed = slot.failed || string->failed;
    if (slot.length != string->length) {
      Fail(*string, "another header gives it another length (line " +
                        std::to_string(order_[slot.first]->header_line) + ")");
      slot.failed = true;
    }
  }
}

void Inserter::CheckSlot(Slot& slot) {
  if (slot.failed || slot.strings.empty()) {
    return;
  }
  for (const Entry* string : slot.strings.subspan(1)) {
    if (!std::ranges::equal(Bytes(*string), Bytes(slot))) {
      Fail(*string, "its text differs from that of the string at line " +
                        std::to_string(slot.strings.front()->header_line) +
                        ", which has the same place");
      slot.failed = true;
      return;
    }
  }
  const auto needed = static_cast<int64_t>(slot.bytes_size);
  if (const int prefix = pointers_.length_prefix();
      prefix > 0 && needed >= int64_t{1} << (8 * prefix)) {
    Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, and a " +
                                    std::to_string(prefix) + "-byte length holds " +
                                    std::to_string((int64_t{1} << (8 * prefix)) - 1) + " at most");
    slot.failed = true;
    return;
  }
  if (needed <= slot.length) {
    return;
  }
  if (slot.fixed) {
    Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, " +
                                    std::to_string(needed - slot.length) +
                                    " more than its slot of " + std::to_string(slot.length));
    slot.failed = true;
    return;
  }
  if (pointers_.empty()) {
    Fail(*slot.strings.front(), "it takes " + std::to_string(needed) + " bytes, and only " +
                                    std::to_string(slot.length) + " fit");
    slot.failed = true;
    return;
  }
  slot.moves = true;
}

void Inserter::CheckOverlaps() {
  std::vector<const Slot*> placed;
  for (const Slot& slot : slots_) {
    if (!slot.failed && !slot.strings.empty() && !slot.moves) {
      placed.push_back(&slot);
    }
  }
  // The slots are in offset order already.
  for (size_t k = 1; k < placed.size(); ++k) {
    const Slot& a = *placed[k - 1];
    const Slot& b = *placed[k];
    if (b.offset < a.offset + a.length && (Changes(a) || Changes(b))) {
      Fail(*b.strings.front(),
           "it overlaps the string at line " + std::to_string(a.strings.front()->header_line));
    }
  }
}

bool Inserter::Changes(const Slot& slot) const {
  return !slot.unchanged && !std::ranges::equal(Bytes(slot), Old(slot.offset, slot.length));
}

void Inserter::CheckSpace() {
  const int prefix = pointers_.length_prefix();
  std::vector<ByteRange> placed;
  for (const FreeSpace& space : options_.space) {
    for (const Slot& slot : slots_) {
      if (slot.moves || slot.strings.empty() || slot.offset - prefix >= space.to ||
          space.from >= slot.offset + slot.length) {
        continue;
      }
      if (slot.retargets) {
        placed.push_back({slot.offset - prefix, slot.offset + slot.length});
      } else {
        Fail(*slot.strings.front(),
             "it lies in the free space " + OffsetText(space.from) + "-" + OffsetText(space.to));
      }
    }
  }
  if (options_.pack) {
    return;
  }
  placed = Merged(std::move(placed));
  for (const FreeSpace& space : options_.space) {
    for (const ByteRange& range : Without({{space.from, space.to}}, placed)) {
      rooms_.push_back({range.from, range.from, range.to, false});
    }
  }
}

void Inserter::FindAllowed() {
  std::vector<ByteRange> ranges(options_.dumped.begin(), options_.dumped.end());
  const int prefix = pointers_.length_prefix();
  if (options_.dumped.empty()) {
    for (const Slot& slot : slots_) {
      for (const Entry* string : slot.strings) {
        ranges.push_back({string->offset - prefix, string->offset + string->length});
        for (const int64_t pointer : string->pointers) {
          if (const std::optional<int64_t> target = TargetNow(pointer)) {
            ranges.push_back({*target, *target + prefix + string->length});
          }
        }
      }
    }
  }
  for (const FreeSpace& space : options_.space) {
    ranges.push_back({space.from, space.to});
  }
  allowed_ = Merged(std::move(ranges));
}

bool Inserter::Allowed(int64_t from, int64_t to) const {
  const auto after = std::ranges::upper_bound(allowed_, from, {}, &ByteRange::from);
  return after != allowed_.begin() && to <= std::prev(after)->to;
}

void Inserter::CheckWhere(Slot& slot) {
  if (slot.failed || slot.strings.empty()) {
    return;
  }
  const int prefix = pointers_.length_prefix();
  for (const Entry* string : slot.strings) {
    for (const int64_t pointer : string->pointers) {
      if (TargetNow(pointer) != slot.offset - prefix) {
        slot.retargets = !slot.moves;
      }
    }
  }
  const bool points_elsewhere = slot.retargets;
  if (!slot.moves && !slot.retargets && !Changes(slot)) {
    return;
  }
  if (!Allowed(slot.offset - prefix, slot.offset + slot.length)) {
    Fail(*slot.strings.front(),
         "its bytes " + OffsetText(slot.offset - prefix) + "-" +
             OffsetText(slot.offset + slot.length) +
             " lie outside the ranges the script was dumped from and the free space (--space)");
    slot.failed = true;
    return;
  }
  if (std::string why; points_elsewhere && !Reaches(slot, slot.offset - prefix, why)) {
    Fail(*slot.strings.front(), "its pointers cannot point at its header's offset: " + why);
    slot.failed = true;
  }
}

}  // namespace tavro::script::insertion
