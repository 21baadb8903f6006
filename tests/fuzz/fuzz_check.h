#pragma once

#include <cstdlib>

namespace tavro::fuzzing {

// What a fuzz target demands of the code: a failed check ends the run, so
// that the fuzzer keeps the input that broke it.
inline void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

}  // namespace tavro::fuzzing
