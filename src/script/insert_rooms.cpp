#include "script/inserter.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// Strings too long for their places moved into rooms: the free space and
// the old places moved strings leave, or with --pack, all of them laid
// out one after another.

namespace tavro::script::insertion {

std::vector<ByteRange> Inserter::Merged(std::vector<ByteRange> ranges) {
  std::ranges::sort(ranges, [](const ByteRange& a, const ByteRange& b) { return a.from < b.from; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    if (!merged.empty() && range.from <= merged.back().to) {
      merged.back().to = std::max(merged.back().to, range.to);
    } else if (range.from < range.to) {
      merged.push_back(range);
    }
  }
  return merged;
}

void Inserter::PlaceMoved() {
  FindWhatStays();
  for (Slot& slot : slots_) {
    if (!slot.failed && slot.moves) {
      Place(slot);
    }
  }
  if (!short_of_room_) {
    return;
  }
  int64_t needed = 0;
  for (const Slot& slot : slots_) {
    if (slot.moves) {
      needed += static_cast<int64_t>(slot.bytes_size) + pointers_.length_prefix();
    }
  }
  int64_t free = 0;
  for (const Room& room : rooms_) {
    free += room.to - room.from;
  }
  // Whether packing would fit them: tried, then undone.
  const size_t errors = errors_.size();
  std::vector<Slot> placed = slots_;
  std::vector<Room> rooms = std::move(rooms_);
  rooms_.clear();
  for (Slot& slot : slots_) {
    slot.failed = slot.failed && !slot.no_room;
    slot.moves = slot.moves || (!slot.failed && !slot.fixed && !slot.strings.empty());
  }
  Pack(false);
  const bool packed = errors_.size() == errors;
  errors_.resize(errors);
  short_of_room_ = true;
  slots_ = std::move(placed);
  rooms_ = std::move(rooms);
  errors_.push_back({.line = 0,
                     .column = 0,
                     .message = "the strings that move take " + std::to_string(needed) +
                                " bytes, and " + std::to_string(free) + " were free; " +
                                (packed ? "--pack fits them" : "even --pack does not fit them")});
}

void Inserter::Pack(bool report) {
  const int prefix = pointers_.length_prefix();
  std::vector<ByteRange> places;
  std::vector<ByteRange> kept;
  for (const Slot& slot : slots_) {
    if (!slot.strings.empty()) {
      (slot.moves ? places : kept).push_back({slot.offset - prefix, slot.offset + slot.length});
    }
  }
  for (const PointerTable& table : pointers_.tables) {
    kept.push_back({table.offset, table.end()});
  }
  places = Merged(std::move(places));
  kept = Merged(std::move(kept));
  for (const ByteRange& range : Without(places, kept)) {
    rooms_.push_back({range.from, range.from, range.to, true});
  }
  places.insert(places.end(), kept.begin(), kept.end());
  places = Merged(std::move(places));
  for (const FreeSpace& space : options_.space) {
    for (const ByteRange& range : Without({{space.from, space.to}}, places)) {
      rooms_.push_back({range.from, range.from, range.to, false});
    }
  }
  packing_ = true;
  for (Slot& slot : slots_) {
    if (!slot.failed && slot.moves) {
      Place(slot);
    }
  }
  packing_ = false;
  if (report && short_of_room_) {
    int64_t needed = 0;
    for (const Slot& slot : slots_) {
      if (slot.moves) {
        needed += static_cast<int64_t>(slot.bytes_size) + prefix;
      }
    }
    int64_t free = 0;
    for (const Room& room : rooms_) {
      free += room.to - room.from;
    }
    errors_.push_back({.line = 0,
                       .column = 0,
                       .message = "packed, the strings take " + std::to_string(needed) +
                                  " bytes, and " + std::to_string(free) + " were free"});
  }
}

std::vector<ByteRange> Inserter::Without(const std::vector<ByteRange>& ranges,
                                         const std::vector<ByteRange>& cut) {
  std::vector<ByteRange> out;
  for (ByteRange range : ranges) {
    for (const ByteRange& c : cut) {
      if (c.to <= range.from || c.from >= range.to) {
        continue;
      }
      if (c.from > range.from) {
        out.push_back({range.from, c.from});
      }
      range.from = std::max(range.from, c.to);
      if (range.from >= range.to) {
        break;
      }
    }
    if (range.from < range.to) {
      out.push_back(range);
    }
  }
  return out;
}

void Inserter::FindWhatStays() {
  staying_.clear();
  int64_t reach = std::numeric_limits<int64_t>::min();
  for (const Slot& slot : slots_) {  // in offset order
    if (!slot.moves && !slot.strings.empty()) {
      reach = std::max(reach, slot.offset + slot.length);
      staying_.push_back({slot.offset, reach});
    }
  }
}

bool Inserter::HoldsWhatStays(int64_t from, int64_t to) const {
  if (pointers_.Overlaps(from, to)) {
    return true;
  }
  // Of the strings that stay and begin before `to`, the furthest reaching.
  const auto after = std::ranges::lower_bound(staying_, to, {}, &ByteRange::from);
  return after != staying_.begin() && from < std::prev(after)->to;
}

void Inserter::Place(Slot& slot) {
  // A counted string takes its length's bytes too, and is pointed at there.
  const int prefix = pointers_.length_prefix();
  const auto needed = static_cast<int64_t>(slot.bytes_size) + prefix;
  // The encoding holds at the parity it was made for.
  const bool keep_parity = encoder().parity_matters();
  std::string unreachable;  // why the last room that had space would not do
  for (Room& room : rooms_) {
    int64_t at = room.cursor;
    if (keep_parity && ((at + prefix) & 1) != (slot.offset & 1)) {
      ++at;
    }
    if (at + needed > room.to) {
      continue;
    }
    // Every pointer to it must reach its new place through its mapping.
    if (std::string why; !Reaches(slot, at, why)) {  // `at`: where a count begins
      unreachable = "its pointers cannot point at " + OffsetText(at) + " in the free space: " + why;
      continue;
    }
    room.cursor = at + needed;
    slot.new_offset = at + prefix;
    // Its old place is free for the strings after it.
    const int64_t old = slot.offset - prefix;
    if (!packing_ && !HoldsWhatStays(old, slot.offset + slot.length)) {
      rooms_.push_back({old, old, slot.offset + slot.length, true});
    }
    return;
  }
  slot.no_room = true;
  if (!unreachable.empty()) {
    Fail(*slot.strings.front(), unreachable);
  } else if (packing_) {
    short_of_room_ = true;
    Fail(*slot.strings.front(),
         "it takes " + std::to_string(needed) + " bytes, and packed, no room is left for it");
  } else {
    short_of_room_ = true;
    Fail(*slot.strings.front(),
         "it takes " + std::to_string(needed) + " bytes, " + std::to_string(slot.length) +
             " fit in its place, and " +
             (options_.space.empty() ? std::string("no free space is given (--space)")
                                     : std::string("the free space has no room left")));
  }
  slot.failed = true;
}

}  // namespace tavro::script::insertion
