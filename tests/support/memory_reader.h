#pragma once

#include <cstdint>
#include <span>

#include "base/read_data.h"

namespace tavro::testing {

// Reads `data` as a file that holds it: the bytes from `offset` on, as many
// as fit, none past the end. `data` must outlive the reader.
inline base::ReadData MemoryReader(std::span<const uint8_t> data) {
  return base::MemoryData(data);
}

}  // namespace tavro::testing
