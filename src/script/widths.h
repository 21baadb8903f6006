#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_format.h"
#include "view/decode.h"

namespace tavro::script {

// The widths of a variable-width font: lines "TEXT=N" (N in pixels), and
// "?=N" for what the file does not name.
struct TextWidths {
  std::map<std::string, int64_t, std::less<>> named;
  std::optional<int64_t> other;
  size_t longest = 0;  // bytes of the longest TEXT
};

// Reads a widths file; an error message naming the line where it is not one.
std::optional<TextWidths> ParseTextWidths(std::string_view text, std::string& error);

// What a box of the game holds: lines split at line breaks, boxes at the
// `box` code.
struct Layout {
  int64_t width = 0;  // the widest line (0: any)
  int64_t lines = 0;  // the most lines in a box (0: any)
  std::optional<uint8_t> box;
  std::optional<TextWidths> widths;  // none: each character is 1 wide
  bool wrap = false;                 // breaks too wide lines at their last blank

  bool any() const { return width > 0 || lines > 0; }
};

// A line or box that does not fit: the line of the text it is on, counted
// from 0 at the text's first.
struct LayoutProblem {
  size_t text_line = 0;
  std::string message;
};

// Measures the decoded tokens of a string's `bytes` (its end not included),
// the first at offset `first`, against the layout. Labels of control codes
// and bytes without text count 0 unless the widths name them.
std::vector<LayoutProblem> CheckLayout(const view::Tokens& tokens,
                                       std::span<const uint8_t> bytes,
                                       int64_t first,
                                       const Layout& layout);

// `text` with each line wider than the layout's width broken at its last
// blank before the width (the blank made a line break, or the box code when
// the box is full); false when nothing changes.
bool WrapText(const ScriptText& text, const Layout& layout, ScriptText& wrapped);

}  // namespace tavro::script
