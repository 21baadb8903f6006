#include "base/escape.h"

#include <cstdint>

namespace tavro::base {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void AppendHex(std::string& out, uint8_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[value >> 4];
  out += kDigits[value & 15];
}

void AppendAscii(std::string& out, uint8_t c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case 0x1B:
      out += "\\e";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (c < 0x20 || c == 0x7F) {
        AppendHex(out, c);
      } else {
        out += static_cast<char>(c);
      }
  }
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<uint8_t>(text.front());
    if (c < 0x80) {
      AppendAscii(out, c);
      text.remove_prefix(1);
      continue;
    }
    const size_t length = Utf8Length(text);
    // U+0080 to U+009F are C1 controls, which some terminals obey.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<uint8_t>(text[1]) <= 0x9F;
    const size_t take = length == 0 ? 1 : length;
    if (length == 0 || c1) {
      for (size_t i = 0; i < take; ++i) {
        AppendHex(out, static_cast<uint8_t>(text[i]));
      }
    } else {
      out += text.substr(0, take);
    }
    text.remove_prefix(take);
  }
  return out;
}

}  // namespace tavro::base
