#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/cp437.h"
#include "base/unicode.h"
#include "host/controls.h"

namespace tavro::testing {

// A picture box's image row `y` as text, as Screen::Row gives a screen's:
// code page 437, '?' for a character it lacks.
inline std::string ImageRow(const host::PictureBox& box, int64_t y) {
  std::string out;
  for (int64_t x = 0; x < box.inner_width(); ++x) {
    if (box.ImageAt(x, y).width != 0) {
      const std::optional<uint8_t> code = base::UnicodeToCp437(box.ImageAt(x, y).ch);
      out += code ? static_cast<char>(*code) : '?';
    }
  }
  return out;
}

// The same in UTF-8, as Screen::RowUtf8 gives it.
inline std::string ImageRowUtf8(const host::PictureBox& box, int64_t y) {
  std::string out;
  for (int64_t x = 0; x < box.inner_width(); ++x) {
    if (box.ImageAt(x, y).width != 0) {
      base::AppendUtf8(out, box.ImageAt(x, y).ch);
    }
  }
  return out;
}

}  // namespace tavro::testing
