/*
 * Reads the place a pointer names and works out the value that would name another, both starting
 * from the value its bytes hold now.
 */
#include "script/inserter.h"

#include <string>

// What a pointer names now, and the value it takes to name a new place.

namespace tavro::script::insertion {

// The reason is dropped here: a caller learns only that there is no target.
std::optional<int64_t> Inserter::TargetNow(int64_t index) const {
  const auto [table, k] = pointers_.Locate(index);
  std::string why;
  const int64_t value =
      ReadPointer(*table, k, [this](int64_t at) { return Old(at, 1, kPointerWindow)[0]; });
  return TargetOf(*table, k, value, data_.size(), &why);
}

std::optional<int64_t> Inserter::NewValue(int64_t index, int64_t target, std::string& why) const {
  const auto [table, k] = pointers_.Locate(index);
  const int64_t old =
      ReadPointer(*table, k, [this](int64_t at) { return Old(at, 1, kPointerWindow)[0]; });
  return ValueFor(*table, k, target, old, data_.size(), &why);
}

// All strings of a slot share one place, so a single pointer that cannot name it rules it out. A
// slot without pointers reaches any target.
bool Inserter::Reaches(const Slot& slot, int64_t target, std::string& why) const {
  for (const Entry* string : slot.strings) {
    for (const int64_t pointer : string->pointers) {
      if (!NewValue(pointer, target, why)) {
        why.insert(0, "pointer " + std::to_string(pointer) + ": ");
        return false;
      }
    }
  }
  return true;
}

}  // namespace tavro::script::insertion
