/*
 * Keeps entries in one vector and finds their positions through indexes split by key length:
 * direct arrays for one to three bytes, hash slots from four up. Add files a position under the
 * key and marks the key's length for its first byte; Match reads those marks to try only lengths
 * that can fit, longest first. A position of -1 means no entry. Match returns a pointer into the
 * vector, so a later Add can invalidate it.
 */
#include "table/line_table.h"

#include <algorithm>
#include <bit>

namespace tavro::table {

LineTable::LineTable() {
  one_byte_.fill(-1);
}

int32_t LineTable::KeyMap::Find(uint64_t key) const {
  // Must come before Home: with no slots shift_ is still 64, an undefined shift for a 64-bit
  // value, and the mask would wrap.
  if (slots_.empty()) {
    return -1;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t k = Home(key);; k = (k + 1) & mask) {
    const Slot& slot = slots_[k];
    if (slot.index < 0 || slot.key == key) {
      return slot.index;
    }
  }
}

void LineTable::KeyMap::Insert(uint64_t key, int32_t index) {
  // At most half full, so that a search soon meets an empty slot.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    // The mask and shift need a power of two: 16 slots give shift 60, so Home yields 0 to 15. A
    // ninth key makes 18 > 16 and doubles the size to 32.
    const size_t size = std::max<size_t>(16, 2 * old.size());
    slots_.assign(size, Slot{});
    shift_ = 64 - std::countr_zero(size);
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.index >= 0) {
        Insert(slot.key, slot.index);
      }
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t k = Home(key);
  // Equal keys are not detected here; Add rules them out with Find first.
  while (slots_[k].index >= 0) {
    k = (k + 1) & mask;
  }
  slots_[k] = {key, index};
  ++used_;
}

int32_t LineTable::Find(uint64_t key, size_t length) const {
  if (length == 1) {
    return one_byte_[key];
  }
  if (length == 2) {
    return two_byte_.empty() ? -1 : two_byte_[key];
  }
  if (length == 3) {
    if (three_byte_prefix_.empty()) {
      return -1;
    }
    const int32_t block = three_byte_prefix_[key >> 8];
    return block < 0 ? -1 : three_byte_[static_cast<size_t>(block) * 256 + (key & 0xFF)];
  }
  return longer_[length - 3].Find(key);
}

bool LineTable::Add(LineEntry entry) {
  const size_t length = entry.key_length;
  const uint64_t key = entry.key;
  const size_t token = length + (entry.kind == EntryKind::kLinked ? entry.linked_count : 0);
  // Raised before the replacement check and never lowered, so it remains an upper bound when a
  // shorter token replaces a longer one.
  max_token_length_ = std::max(max_token_length_, token);
  if (int32_t old = Find(key, length); old >= 0) {
    entries_[static_cast<size_t>(old)] = std::move(entry);
    return true;
  }
  const auto index = static_cast<int32_t>(entries_.size());
  const auto first = static_cast<uint8_t>(key >> (8 * (length - 1)));
  if (length == 1) {
    one_byte_[first] = index;
  } else if (length == 2) {
    if (two_byte_.empty()) {
      two_byte_.assign(size_t{1} << 16, -1);
    }
    two_byte_[key] = index;
  } else if (length == 3) {
    if (three_byte_prefix_.empty()) {
      three_byte_prefix_.assign(size_t{1} << 16, -1);
    }
    int32_t& block = three_byte_prefix_[key >> 8];
    if (block < 0) {
      block = static_cast<int32_t>(three_byte_.size() / 256);
      three_byte_.resize(three_byte_.size() + 256, -1);
    }
    three_byte_[static_cast<size_t>(block) * 256 + (key & 0xFF)] = index;
  } else {
    longer_[length - 3].Insert(key, index);
  }
  lengths_[first] |= static_cast<uint8_t>(1U << (length - 1));
  max_key_length_ = std::max(max_key_length_, length);
  entries_.push_back(std::move(entry));
  return false;
}

const LineEntry* LineTable::Match(std::span<const uint8_t> bytes) const {
  if (bytes.empty()) {
    return nullptr;
  }
  const uint8_t first = bytes[0];
  const unsigned lengths = lengths_[first];
  // Keys of one and two bytes, the common case, by direct lookup alone.
  if (lengths <= 3) {
    // The bit for length two is set only once two_byte_ is allocated, so no empty check is needed.
    if ((lengths & 2) != 0 && bytes.size() >= 2) {
      if (const int32_t index = two_byte_[first * size_t{256} + bytes[1]]; index >= 0) {
        return &entries_[static_cast<size_t>(index)];
      }
    }
    return OneByte(first);
  }
  if (lengths == 4 && bytes.size() >= 3) {
    // Only three-byte keys begin with the byte: two direct lookups.
    const int32_t block = three_byte_prefix_[size_t{first} << 8 | bytes[1]];
    const int32_t index = block < 0 ? -1 : three_byte_[static_cast<size_t>(block) * 256 + bytes[2]];
    return index < 0 ? nullptr : &entries_[static_cast<size_t>(index)];
  }
  // With lengths 0b1001 and three bytes left, bit_width gives 4 and min gives 3; lengths 3 and 2
  // are skipped and the one-byte key is tried.
  const size_t longest = std::min(bytes.size(), static_cast<size_t>(std::bit_width(lengths)));
  for (size_t n = longest; n >= 1; --n) {
    if ((lengths & (1U << (n - 1))) == 0) {
      continue;
    }
    uint64_t key = 0;
    for (size_t k = 0; k < n; ++k) {
      key = (key << 8) | bytes[k];
    }
    if (int32_t index = Find(key, n); index >= 0) {
      return &entries_[static_cast<size_t>(index)];
    }
  }
  return nullptr;
}

}  // namespace tavro::table
