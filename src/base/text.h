#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::base {

// Text conversions of the run time. Strings hold 8-bit characters (code page
// 437), one byte each.

// Upper-case hexadecimal digits, no leading zeros; "0" for 0.
std::string HexText(uint64_t value);
// Decimal digits with one leading blank for a value that is not negative
// ("-" for a negative one). Always plain digits, whatever the size.
std::string DecimalText(int64_t value);

// A number as the user types an offset: decimal, or hexadecimal after "0x"
// or "$", nothing else around it. std::nullopt for anything else, a
// negative number or one past the 64-bit range.
std::optional<int64_t> ParseNumber(std::string_view text);
// `text` without the blanks around it.
std::string_view Trimmed(std::string_view text);
// The one-character text of a code 0 to 255.
std::string Chr(int code);
// Case-insensitive comparison over ASCII letters A to Z.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Hands out the lines of a text one at a time, without their ends, counting
// them from 1.
class TextLines {
 public:
  // What ends a line: LF, CR LF or CR alike (tables), or only LF, a CR
  // before it dropped (scripts, where a lone CR is part of a string's text).
  enum class Ends : uint8_t { kAny, kLineFeed };

  explicit TextLines(std::string_view text, Ends ends = Ends::kAny) : rest_(text), ends_(ends) {}

  bool Next(std::string_view& line);
  int64_t number() const { return number_; }

 private:
  std::string_view rest_;
  Ends ends_ = Ends::kAny;
  int64_t number_ = 0;
};

}  // namespace tavro::base
