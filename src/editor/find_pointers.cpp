/*
 * Finds values in the working copy that point at the cursor's byte and lets the user jump to one.
 * The scan reads through a callback on the open copy, so unsaved edits count. The places found
 * become text lines in the same order, and the index picked in the list leads back to the place
 * whose offset the cursor goes to.
 */
#include "editor/find_pointers.h"

#include <string>
#include <vector>

#include "editor/navigation.h"
#include "editor/progress.h"
#include "pointers/finder.h"
#include "script/pointers.h"
#include "script/script_format.h"

namespace tavro::editor {

namespace {

constexpr size_t kMostPlaces = 500;

// "0x00001234  2-byte le lorom" for a place.
std::string PlaceLine(const pointers::PointerPlace& place) {
  const script::PointerTable& t = place.as;
  std::string map = script::PointerTableText(t);
  // Without a comma rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
  map = map.substr(map.rfind(',') + 1);  // the map alone
  if (t.map.kind == script::PointerMap::Kind::kLinear) {
    map = "file offset";
  }
  return script::OffsetText(place.offset) + "  " + std::to_string(t.size) + "-byte " +
         (t.big_endian ? "be " : "le ") + map;
}

}  // namespace

void TransFindPointers(State& s) {
  if (!s.working_copy.is_open()) {
    return;
  }
  const int64_t target = s.cursor_offset();
  std::vector<pointers::PointerPlace> places;
  try {
    // Lives only inside the try block, so `Status` has its caption back before a box opens.
    Progress progress(s, "Looking for pointers", " (Esc stops)", kCopyTiming);
    places = pointers::PointersTo(
        [&s](int64_t offset, std::span<uint8_t> into) {
          return s.working_copy.ReadSome(offset, into);
        },
        s.working_copy.Length(), target, target, kMostPlaces, progress.callback());
  } catch (const pointers::FinderError&) {
    return;  // stopped
  }
  // "0x", at most 16 digits and the ending null take 19 bytes.
  char shown[24];
  std::snprintf(shown, sizeof shown, "0x%llX", static_cast<unsigned long long>(target));
  if (places.empty()) {
    s.boxes.Message("No pointer to " + std::string(shown) +
                    " as a file offset or a SNES or Game Boy address.");
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(places.size());
  for (const pointers::PointerPlace& place : places) {
    lines.push_back(PlaceLine(place));
  }
  const std::optional<host::Boxes::ListPick> pick =
      s.boxes.List("Pointers to " + std::string(shown), lines, "Enter: go to  Esc", "", 0);
  if (pick) {
    PlaceCursor(s, places[pick->index].offset);
  }
}

}  // namespace tavro::editor
