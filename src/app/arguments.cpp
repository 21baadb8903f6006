#include "app/arguments.h"

#include <cstdint>
#include <cstdio>

namespace tavro::app {
namespace {

// The length of the UTF-8 sequence of a printable character at `at`, or 0
// for a control character (C0, DEL, C1) or a byte that begins no sequence.
size_t PrintableLength(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) {
    return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  }
  size_t length = 0;
  uint32_t c = 0;
  uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0xA0;  // below 0xA0: C1 controls, overlong forms
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view argument) {
  std::string out;
  for (size_t at = 0; at < argument.size();) {
    if (const size_t length = PrintableLength(argument, at)) {
      out.append(argument.substr(at, length));
      at += length;
      continue;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", static_cast<uint8_t>(argument[at]));
    out += code;
    ++at;
  }
  return out;
}

}  // namespace tavro::app
