#pragma once

#include <cstdint>
#include <functional>

namespace tavro::base {

// How long work (a copy, a search, a scan) tells how far it has got: `done`
// of `total` units, between pieces of the work. Returning false stops the
// work there; what stopping leaves behind is the work's to say.
using Progress = std::function<bool(int64_t done, int64_t total)>;

// False when `progress` asks the work to stop; an empty one never does.
inline bool GoOn(const Progress& progress, int64_t done, int64_t total) {
  return !progress || progress(done, total);
}

}  // namespace tavro::base
