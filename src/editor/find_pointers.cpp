#include "editor/find_pointers.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "editor/navigation.h"
#include "editor/progress.h"
#include "pointers/finder.h"
#include "script/pointer_maps.h"
#include "script/pointers.h"
#include "script/script_format.h"

namespace tavro::editor {

namespace {

constexpr size_t kMostPlaces = 500;
// The largest working copy the pointer tables are looked for in: the finder
// holds the file and a few bits a byte. A larger one gets the places alone.
constexpr int64_t kLargestSearched = int64_t{256} << 20;
constexpr int64_t kReadBlock = int64_t{4} << 20;

// How a place's value is read: "lorom", "hirom", "gb", "file offset" or
// "base 0x8000", and a copier's header where the map skips one.
std::string MapLine(const script::PointerTable& t) {
  const script::MapForm& form = script::FormOf(t.map.kind);
  std::string map(form.line);
  if (form.name.empty()) {  // a map given by its base
    map = t.map.base == 0 ? "file offset" : "base " + script::HexNumber(t.map.base);
  }
  const int64_t header = t.header.value_or(0);
  if (header != 0) {
    map += " header " + script::HexNumber(header);
  }
  return map;
}

// "0x00001234  2-byte le lorom" for a place, and for a pointer of a table
// found "0x00001206  lorom  pointer 3 of 0x1200,40,2,le,lorom": the token
// says the size, order and layout, and what to give --pointers.
std::string PlaceLine(const pointers::PointerPlace& place) {
  const script::PointerTable& t = place.as;
  if (place.in_table) {
    return script::OffsetText(place.offset) + "  " + MapLine(t) + "  pointer " +
           std::to_string(place.index) + " of " + script::PointerTableText(t);
  }
  return script::OffsetText(place.offset) + "  " + std::to_string(t.size) + "-byte " +
         (t.big_endian ? "be " : "le ") + MapLine(t);
}

// `progress` told of [from, to) of its 100 for work told `done` of `total`.
base::Progress Part(const base::Progress& progress, int64_t from, int64_t to) {
  return [&progress, from, to](int64_t done, int64_t total) {
    return progress(from + (to - from) * done / std::max<int64_t>(total, 1), 100);
  };
}

// The working copy whole, or nothing when it is too large to look for
// tables in; FinderError when stopped.
std::optional<std::vector<uint8_t>> ReadWorkingCopy(State& s, const base::Progress& progress) {
  const int64_t length = s.working_copy.Length();
  if (length > kLargestSearched) {
    return std::nullopt;
  }
  std::vector<uint8_t> data(static_cast<size_t>(length));
  for (int64_t at = 0; at < length; at += kReadBlock) {
    if (!base::GoOn(progress, at, length)) {
      throw pointers::FinderError("stopped");
    }
    const auto size = static_cast<size_t>(std::min(kReadBlock, length - at));
    const size_t got =
        s.working_copy.ReadSome(at, std::span(data).subspan(static_cast<size_t>(at), size));
    if (got < size) {  // the copy ended early: what was read
      data.resize(static_cast<size_t>(at) + got);
      break;
    }
  }
  return data;
}

// The pointer tables the finder reads in `data` through the table, as
// `tavro pointers` finds them; none when the file holds no string end.
std::vector<script::PointerTable> FoundTables(const State& s,
                                              std::span<const uint8_t> data,
                                              const base::Progress& progress) {
  pointers::FinderOptions options;
  options.most = std::numeric_limits<size_t>::max();
  options.described = false;
  std::vector<script::PointerTable> tables;
  bool stopped = false;
  options.progress = [&](int64_t done, int64_t total) {
    stopped = !base::GoOn(progress, done, total);
    return !stopped;
  };
  try {
    for (const pointers::Candidate& c : pointers::FindPointerTables(s.table, data, options)) {
      tables.push_back(c.table);
    }
  } catch (const pointers::FinderError&) {
    if (stopped) {
      throw;
    }
  }
  return tables;
}

// The copy's bytes from `data` where it was read whole, else from the copy.
pointers::ReadAt ReaderOf(State& s, const std::optional<std::vector<uint8_t>>& data) {
  return [&s, &data](int64_t offset, std::span<uint8_t> into) -> size_t {
    if (!data) {
      return s.working_copy.ReadSome(offset, into);
    }
    const auto from = static_cast<size_t>(std::min<int64_t>(offset, std::ssize(*data)));
    const size_t got = std::min(into.size(), data->size() - from);
    std::copy_n(data->begin() + static_cast<int64_t>(from), got, into.begin());
    return got;
  };
}

// Whether the tables found last still hold for the copy and the table.
bool Found(const State& s) {
  return s.found_pointers && s.found_pointers->copy_serial == s.working_copy.serial() &&
         s.found_pointers->table_version == s.table.version();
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
    const base::Progress told = progress.callback();
    std::optional<std::vector<uint8_t>> data;
    if (!Found(s)) {
      data = ReadWorkingCopy(s, Part(told, 0, 20));
      s.found_pointers =
          State::FoundPointers{.copy_serial = s.working_copy.serial(),
                               .table_version = s.table.version(),
                               .tables = data ? FoundTables(s, *data, Part(told, 20, 80))
                                              : std::vector<script::PointerTable>{}};
    }
    places = pointers::PointersTo(ReaderOf(s, data), s.working_copy.Length(), target, target,
                                  kMostPlaces, s.found_pointers->tables,
                                  data ? Part(told, 80, 100) : told);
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
