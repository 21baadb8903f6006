#include "pointers/finding.h"

#include <optional>
#include <utility>
#include <vector>

#include "script/pointer_maps.h"

// The ways pointers are read: sizes, orders, maps and the header before
// the ROM, and the map the file's own header names.

namespace tavro::pointers {

namespace {

using script::FormOf;
using script::kMapForms;
using script::MapForm;
using script::PointerMap;
using script::PointerTable;
using script::Tried;
using Kind = PointerMap::Kind;

}  // namespace

std::optional<Kind> HeaderMap(std::span<const uint8_t> data) {
  for (const MapForm& form : kMapForms) {
    if (form.named_by != nullptr && form.named_by(data)) {
      return form.kind;
    }
  }
  return std::nullopt;
}

std::vector<PointerMap> Maps(const FinderOptions& options, std::optional<Kind> named) {
  if (options.map) {
    return {*options.map};
  }
  std::vector<PointerMap> maps;
  for (const MapForm& form : kMapForms) {
    if (form.tried == Tried::kAlways) {
      maps.push_back(PointerMap{.kind = form.kind});
    }
  }
  if (named && FormOf(*named).tried == Tried::kWhenTheHeaderNamesIt) {
    maps.push_back(PointerMap{.kind = *named});
  }
  return maps;
}

std::vector<Way> Ways(const FinderOptions& options,
                      const std::vector<PointerMap>& maps,
                      int64_t file_size) {
  std::vector<Way> ways;
  for (const int size : {2, 3, 4}) {
    if (options.size && *options.size != size) {
      continue;
    }
    for (const bool big : {false, true}) {
      if (options.big_endian && *options.big_endian != big) {
        continue;
      }
      for (const PointerMap& map : maps) {
        const MapForm& form = FormOf(map.kind);
        if (((options.map ? form.sizes : form.found_sizes) >> size & 1) == 0) {
          continue;
        }
        ways.push_back({.size = size,
                        .big_endian = big,
                        .map = map,
                        .header = script::HeaderOf(
                            PointerTable{.map = map, .header = options.header}, file_size)});
      }
    }
  }
  return ways;
}

}  // namespace tavro::pointers
