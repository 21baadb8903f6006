#include "script/widths.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"

namespace tavro::script {

namespace {

// The width of the text at `pos` and how many bytes it takes: the longest
// text the widths name there, else one character; `known` false for a
// character they do not name and give no width for.
struct Measured {
  int64_t width = 0;
  size_t size = 0;
  bool known = true;
};

Measured MeasureAt(std::string_view text, size_t pos, const std::optional<TextWidths>& widths) {
  size_t next = pos;
  base::NextChar(text, next);
  if (!widths) {
    return {.width = 1, .size = next - pos};
  }
  for (size_t n = std::min(widths->longest, text.size() - pos); n > 0; --n) {
    if (const auto found = widths->named.find(text.substr(pos, n)); found != widths->named.end()) {
      return {.width = found->second, .size = n};
    }
  }
  return {
      .width = widths->other.value_or(0), .size = next - pos, .known = widths->other.has_value()};
}

}  // namespace

std::optional<TextWidths> ParseTextWidths(std::string_view text, std::string& error) {
  TextWidths widths;
  base::TextLines lines(text, base::TextLines::Ends::kLineFeed);
  for (std::string_view line; lines.Next(line);) {
    const int64_t number = lines.number();
    if (line.empty()) {
      continue;
    }
    const size_t equals = line.rfind('=');
    const std::optional<int64_t> width = equals == std::string_view::npos || equals == 0
                                             ? std::nullopt
                                             : base::ParseNumber(line.substr(equals + 1));
    if (!width || *width < 0) {
      error = "line " + std::to_string(number) + ": not TEXT=WIDTH";
      return std::nullopt;
    }
    const std::string_view name = line.substr(0, equals);
    if (name == "?") {
      widths.other = *width;
    } else {
      widths.named[std::string(name)] = *width;
      widths.longest = std::max(widths.longest, name.size());
    }
  }
  return widths;
}

std::vector<LayoutProblem> CheckLayout(const view::Tokens& tokens,
                                       std::span<const uint8_t> bytes,
                                       int64_t first,
                                       const Layout& layout) {
  std::vector<LayoutProblem> problems;
  size_t text_line = 0;
  int64_t width = 0;
  int64_t box_lines = 1;
  int box = 1;
  bool box_fresh = false;  // just after a box code
  auto end_line = [&] {
    if (layout.width > 0 && width > layout.width) {
      problems.push_back({text_line, "its line " + std::to_string(text_line + 1) + " is " +
                                         std::to_string(width) + " wide, more than " +
                                         std::to_string(layout.width)});
    }
    width = 0;
  };
  auto end_box = [&] {
    if (layout.lines > 0 && box_lines > layout.lines) {
      problems.push_back({text_line, "its box " + std::to_string(box) + " has " +
                                         std::to_string(box_lines) + " lines, more than " +
                                         std::to_string(layout.lines)});
    }
  };
  for (const view::Token& token : tokens.list()) {
    const std::string_view text = tokens.Text(token);
    if (token.kind == view::TokenKind::kEnd) {
      break;
    }
    if (token.kind == view::TokenKind::kLineBreak) {
      // The break after a box code starts no line of its own.
      if (!box_fresh || width > 0) {
        end_line();
        ++box_lines;
      }
      ++text_line;
      continue;
    }
    if (layout.box && token.length == 1 && token.offset >= first &&
        token.offset - first < std::ssize(bytes) &&
        bytes[static_cast<size_t>(token.offset - first)] == *layout.box) {
      end_line();
      end_box();
      ++box;
      box_lines = 1;
      box_fresh = true;
      continue;
    }
    box_fresh = false;
    const bool label = token.kind != view::TokenKind::kPlain;
    if (label) {
      if (layout.widths) {
        if (const auto found = layout.widths->named.find(text);
            found != layout.widths->named.end()) {
          width += found->second;
        }
      }
      continue;
    }
    for (size_t pos = 0; pos < text.size();) {
      const Measured m = MeasureAt(text, pos, layout.widths);
      if (!m.known) {
        problems.push_back({text_line, "the widths name no width for \"" +
                                           std::string(text.substr(pos, m.size)) + "\""});
      }
      width += m.width;
      pos += m.size;
    }
  }
  end_line();
  end_box();
  return problems;
}

bool WrapText(const ScriptText& text, const Layout& layout, ScriptText& wrapped) {
  wrapped = text;
  if (layout.width <= 0) {
    return false;
  }
  bool changed = false;
  std::string& units = wrapped.units;
  int64_t width = 0;
  int64_t box_lines = 1;
  size_t blank = std::string::npos;  // the last blank of the line
  for (size_t pos = 0; pos < units.size();) {
    if (wrapped.is_raw(pos)) {
      if (layout.box && static_cast<uint8_t>(units[pos]) == *layout.box) {
        width = 0;
        box_lines = 1;
        blank = std::string::npos;
      }
      ++pos;
      continue;
    }
    if (units[pos] == '\n') {
      width = 0;
      ++box_lines;
      blank = std::string::npos;
      ++pos;
      continue;
    }
    const Measured m = MeasureAt(units, pos, layout.widths);
    if (units[pos] == ' ') {
      blank = pos;
    }
    width += m.width;
    if (width > layout.width && blank != std::string::npos && units[pos] != ' ') {
      // The blank ends the line; the line after it begins at the blank's next.
      if (layout.box && layout.lines > 0 && box_lines >= layout.lines) {
        units[blank] = static_cast<char>(*layout.box);
        wrapped.raw[blank] = 1;
        box_lines = 1;
      } else {
        units[blank] = '\n';
        ++box_lines;
      }
      changed = true;
      pos = blank + 1;
      width = 0;
      blank = std::string::npos;
      continue;
    }
    pos += m.size;
  }
  return changed;
}

}  // namespace tavro::script
