/*
 * Turns slots whose places are already chosen into the bytes to write, and counts what changed for
 * the summary. MakeEdits reads each slot's place and flags without setting them, and gathers
 * texts, length prefixes, pointer bytes and blank filling in written_. Once everything is
 * gathered, it sorts the pieces by offset and hands them out as spans of written_, so written_
 * must stay as it is while those changes are in use.
 */
#include "script/inserter.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The bytes to write, by offset, and the summary of an insert.

namespace tavro::script::insertion {

// Strings that share a slot are each counted: three strings in one changed slot add 3. A slot can
// count as both changed and moved.
void Inserter::CountSlot(const Slot& slot, int64_t& changed, int64_t& moved) const {
  if (slot.strings.empty()) {
    return;
  }
  const auto count = std::ssize(slot.strings);
  const bool changes =
      !slot.unchanged && (std::cmp_not_equal(slot.bytes_size, slot.length) ||
                          !std::ranges::equal(Bytes(slot), Old(slot.offset, slot.length)));
  const bool moves = (slot.moves && slot.new_offset != slot.offset) || slot.retargets;
  changed += changes ? count : 0;
  moved += moves ? count : 0;
}

void Inserter::Summarize(InsertSummary& summary) const {
  summary = {};
  summary.strings = strings_;
  summary.packed = options_.pack;
  summary.changed = settled_changed_;
  summary.moved = settled_moved_;
  // The settled counts cover slots dealt with earlier; those still in slots_ are added on top.
  for (const Slot& slot : slots_) {
    CountSlot(slot, summary.changed, summary.moved);
  }
  summary.wrapped = wrapped_;
  for (const Room& room : rooms_) {
    if (!room.freed) {
      summary.space.push_back({.range = {room.from, room.to}, .used = room.cursor - room.from});
    }
  }
}

void Inserter::MakeEdits(std::vector<files::Change>& edits) {
  struct Edit {
    int64_t offset;
    size_t at;  // in written_
    size_t size;
  };
  // Positions, not spans: written_ may reallocate while it grows, which would leave earlier spans
  // dangling.
  std::vector<Edit> list;
  auto add = [&](int64_t offset, std::span<const uint8_t> bytes, size_t pad, uint8_t with) {
    list.push_back({offset, written_.size(), bytes.size() + pad});
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    written_.insert(written_.end(), pad, with);
  };
  const int prefix = pointers_.length_prefix();
  // A counted string's new length, little-endian, before its text.
  const auto add_length = [&](int64_t text_offset, size_t length) {
    // A length of 300 (0x012C) gives 2C 01; with a prefix of one byte only the low byte is
    // written.
    uint8_t bytes[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    add(text_offset - prefix, std::span<const uint8_t>(bytes, static_cast<size_t>(prefix)), 0, 0);
  };
  // Its pointers pointed at `target`, those whose value changes.
  const auto add_pointers = [&](const Slot& slot, int64_t target) {
    for (const Entry* string : slot.strings) {
      for (const int64_t pointer : string->pointers) {
        const auto [table, k] = pointers_.Locate(pointer);
        std::string why;
        // Dereferenced unchecked, so `target` must be one that each pointer of the slot can name,
        // which is what Reaches tests.
        const int64_t value = *NewValue(pointer, target, why);
        // Byte by byte: a split table's bytes lie apart.
        const std::array<int64_t, 4> at = PointerBytes(*table, k);
        for (int b = 0; b < table->size; ++b) {
          const auto byte = static_cast<uint8_t>(value >> (8 * b));
          const int64_t offset = at[static_cast<size_t>(b)];
          if (Old(offset, 1, kPointerWindow)[0] != byte) {
            add(offset, std::span<const uint8_t>(&byte, 1), 0, 0);
          }
        }
      }
    }
  };
  for (const Slot& slot : slots_) {
    if (slot.strings.empty()) {
      continue;
    }
    if (!slot.moves) {
      if (Changes(slot)) {
        if (prefix > 0) {
          add_length(slot.offset, slot.bytes_size);
        }
        // The subtraction is unsigned, so a slot that stays must not have outgrown its length.
        // With length 10 and 7 bytes, 3 pad bytes follow.
        add(slot.offset, Bytes(slot), static_cast<size_t>(slot.length) - slot.bytes_size,
            slot.fixed ? slot.pad : Pad());
      }
      // The text stays, but its pointers named another place. With a length prefix they name the
      // prefix, not the text.
      if (slot.retargets) {
        add_pointers(slot, slot.offset - prefix);
      }
      continue;
    }
    // Packed, a string may land where it was, as it was.
    const bool same = slot.new_offset == slot.offset &&
                      std::cmp_equal(slot.bytes_size, slot.length) &&
                      std::ranges::equal(Bytes(slot), Old(slot.offset, slot.length));
    if (!same) {
      if (prefix > 0) {
        add_length(slot.new_offset, slot.bytes_size);
      }
      add(slot.new_offset, Bytes(slot), 0, 0);
    }
    add_pointers(slot, slot.new_offset - prefix);
  }
  // Only the tail is filled: a freed room from 100 to 120 with its cursor at 112 gets 8 blank
  // bytes at 112.
  if (options_.blank) {
    for (const Room& room : rooms_) {
      if (room.freed && room.cursor < room.to) {
        add(room.cursor, {}, static_cast<size_t>(room.to - room.cursor), *options_.blank);
      }
    }
  }
  // The pieces were made slot by slot, with pointer bytes in between, so they are not yet in
  // offset order.
  std::sort(list.begin(), list.end(),
            [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  edits.clear();
  for (const Edit& e : list) {
    edits.push_back({e.offset, std::span<const uint8_t>(written_).subspan(e.at, e.size)});
  }
}

}  // namespace tavro::script::insertion
