#pragma once

#include <locale.h>

namespace tavro::host {

// The C library's widths of characters (wcwidth), which need a UTF-8 locale.
// Loading one takes longer than the rest of the first frame's work, and code
// page 437's glyphs, all the window shows of its own, are one cell in every C
// library (the box drawing and other East Asian ambiguous ones included); so
// it is loaded when another character is first asked about. The locale is
// the drawing thread's own (uselocale), not the process's.
class CharacterWidths {
 public:
  CharacterWidths() = default;
  ~CharacterWidths();
  CharacterWidths(const CharacterWidths&) = delete;
  CharacterWidths& operator=(const CharacterWidths&) = delete;

  // The cells `ch` takes, as wcwidth says.
  int operator()(char32_t ch);

 private:
  bool loaded_ = false;
  locale_t locale_ = nullptr;
};

}  // namespace tavro::host
