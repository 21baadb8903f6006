#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tavro::fuzzing {

// What a fuzz target demands of the code: a failed check ends the run, so
// that the fuzzer keeps the input that broke it.
inline void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// The fuzzer's input as the text the readers of tables and scripts take.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tavro::fuzzing
