#include "base/escape.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/unicode.h"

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

// The code point of one well-formed UTF-8 sequence.
char32_t CodePoint(std::string_view s) {
  const auto lead = static_cast<uint8_t>(s[0]);
  char32_t ch = s.size() == 2 ? lead & 0x1F : s.size() == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < s.size(); ++i) {
    ch = (ch << 6) | (static_cast<uint8_t>(s[i]) & 0x3F);
  }
  return ch;
}

// Unicode's format characters (Cf) and line and paragraph separators (Zl,
// Zp), from Unicode 14.0.0: marks, embeddings, overrides and isolates that
// reorder a line on a terminal that orders text by direction, invisible
// joiners and tags, and separators that break it. tools/format-controls
// writes these rows and checks them.
constexpr CodeRange kFormatControls[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// \uXXXX, or \UXXXXXXXX past U+FFFF.
void AppendCodePoint(std::string& out, char32_t ch) {
  constexpr char kDigits[] = "0123456789abcdef";
  const int digits = ch > 0xFFFF ? 8 : 4;
  out += ch > 0xFFFF ? "\\U" : "\\u";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kDigits[(ch >> shift) & 15];
  }
}

}  // namespace

bool IsFormatControl(char32_t ch) {
  return InRanges(kFormatControls, ch);
}

std::string EscapeFormatControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    const size_t take = length == 0 ? 1 : length;
    if (length > 1 && IsFormatControl(CodePoint(text.substr(0, take)))) {
      AppendCodePoint(out, CodePoint(text.substr(0, take)));
    } else {
      out += text.substr(0, take);
    }
    text.remove_prefix(take);
  }
  return out;
}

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
    } else if (const char32_t ch = CodePoint(text.substr(0, take)); IsFormatControl(ch)) {
      AppendCodePoint(out, ch);
    } else {
      out += text.substr(0, take);
    }
    text.remove_prefix(take);
  }
  return out;
}

}  // namespace tavro::base

namespace tavro::base {

std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : EscapeControls(name)) {
    if (c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> UnquotedName(std::string_view text, size_t* length) {
  if (text.empty() || text[0] != '"') {
    return std::nullopt;
  }
  auto hex = [&](size_t at, size_t digits) -> std::optional<uint32_t> {
    if (at + digits > text.size()) {
      return std::nullopt;
    }
    uint32_t value = 0;
    for (size_t k = 0; k < digits; ++k) {
      const char c = text[at + k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        return std::nullopt;
      }
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  };
  std::string name;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (length != nullptr) {
        *length = i + 1;
      }
      return name;
    }
    if (c != '\\') {
      name += c;
      continue;
    }
    if (++i == text.size()) {
      return std::nullopt;
    }
    switch (text[i]) {
      case '\\':
      case '"':
        name += text[i];
        break;
      case 'e':
        name += '\x1B';
        break;
      case 't':
        name += '\t';
        break;
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      case 'x': {
        const std::optional<uint32_t> byte = hex(i + 1, 2);
        if (!byte) {
          return std::nullopt;
        }
        name += static_cast<char>(*byte);
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        const size_t digits = text[i] == 'u' ? 4 : 8;
        const std::optional<uint32_t> point = hex(i + 1, digits);
        if (!point || *point > 0x10FFFF) {
          return std::nullopt;
        }
        AppendUtf8(name, *point);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace tavro::base
