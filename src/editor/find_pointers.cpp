#include "editor/find_pointers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "editor/navigation.h"
#include "editor/progress.h"
#include "pointers/finder.h"
#include "script/pointers.h"
#include "script/script_format.h"

namespace tavro::editor {

namespace {

constexpr size_t kMostPlaces = 500;

// How a place's value is read: "lorom", "hirom", "gb", "file offset" or
// "base 0x8000", and a copier's header where the map skips one.
std::string MapLine(const script::PointerTable& t) {
  using Kind = script::PointerMap::Kind;
  std::string map;
  switch (t.map.kind) {
    case Kind::kLinear:
      map = t.map.base == 0 ? "file offset"
                            : "base 0x" + base::HexText(static_cast<uint64_t>(t.map.base));
      break;
    case Kind::kLoRom:
      map = "lorom";
      break;
    case Kind::kHiRom:
      map = "hirom";
      break;
    case Kind::kGameBoy:
      map = "gb";
      break;
    case Kind::kTable:
      map = "table";
      break;
    case Kind::kSelf:
      map = "from itself";
      break;
  }
  const int64_t header = t.header.value_or(0);
  if (header != 0) {
    map += " header 0x" + base::HexText(static_cast<uint64_t>(header));
  }
  return map;
}

// "0x00001234  2-byte le lorom" for a place.
std::string PlaceLine(const pointers::PointerPlace& place) {
  const script::PointerTable& t = place.as;
  return script::OffsetText(place.offset) + "  " + std::to_string(t.size) + "-byte " +
         (t.big_endian ? "be " : "le ") + MapLine(t);
}

}  // namespace

void TransFindPointers(State& s) {
  if (!s.working_copy.is_open()) {
    s.boxes.Message("No file is open: open one to find the pointers to a byte of it.");
    return;
  }
  const int64_t target = s.cursor_offset();
  std::vector<pointers::PointerPlace> places;
  try {
    Progress progress(s, "Looking for pointers", " (Esc stops)", kCopyTiming);
    places = pointers::PointersTo(
        [&s](int64_t offset, std::span<uint8_t> into) {
          return s.working_copy.ReadSome(offset, into);
        },
        s.working_copy.Length(), target, target, kMostPlaces, progress.callback());
  } catch (const pointers::FinderError&) {
    return;  // stopped
  }
  char shown[24];
  std::snprintf(shown, sizeof shown, "0x%llX", static_cast<unsigned long long>(target));
  if (places.empty()) {
    s.boxes.Message("No pointer to " + std::string(shown) +
                    " as a file offset or a SNES or Game Boy address.");
    return;
  }
  // Two ways can read the same bytes at one place alike (a mirror's bank):
  // each line is listed once.
  std::vector<std::string> lines;
  std::vector<int64_t> offsets;
  for (const pointers::PointerPlace& place : places) {
    std::string line = PlaceLine(place);
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(std::move(line));
      offsets.push_back(place.offset);
    }
  }
  const std::optional<host::Boxes::ListPick> pick = s.boxes.List(
      "Pointers to " + std::string(shown), lines, "Enter: go to the pointer  Esc: close", "", 0);
  if (pick) {
    PlaceCursor(s, offsets[pick->index]);
  }
}

}  // namespace tavro::editor
