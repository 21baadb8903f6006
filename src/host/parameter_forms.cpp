/*
 * Recognises a terminal description's parameterised string by comparing it whole with fixed
 * templates, then builds the finished escape sequence straight from the arguments. Of picks the
 * kind and keeps the final character and, for colours, a leading digit; operator() works from
 * those three values alone. A string that differs from its template by one byte before the final
 * character matches nothing.
 */
#include "host/parameter_forms.h"

#include <charconv>

namespace tavro::host {

namespace {

constexpr std::string_view kCsi = "\033[";

bool IsFinal(char c) {
  return c >= 0x40 && c <= 0x7E;
}

// text is `before` followed by one final character.
std::optional<char> FinalAfter(std::string_view text, std::string_view before) {
  // The exact length keeps back() off an empty string and stops a longer template with the same
  // beginning from matching.
  if (text.size() != before.size() + 1 || !text.starts_with(before) || !IsFinal(text.back())) {
    return std::nullopt;
  }
  return text.back();
}

void AppendNumber(std::string& out, int n) {
  // Room for a sign and the ten digits of a 32-bit int, so the conversion cannot fail.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

std::optional<ParameterForm> ParameterForm::Of(std::string_view text) {
  if (auto f = FinalAfter(text, "\033[%p1%d")) {
    return ParameterForm(Kind::kNumber, *f);
  }
  if (auto f = FinalAfter(text, "\033[%i%p1%d")) {
    return ParameterForm(Kind::kNumberPlusOne, *f);
  }
  if (auto f = FinalAfter(text, "\033[%i%p1%d;%p2%d")) {
    return ParameterForm(Kind::kCell, *f);
  }
  if (text == "\033[3%p1%dm" || text == "\033[4%p1%dm") {
    return ParameterForm(Kind::kColour8, 'm', text[2] - '0');
  }
  if (text == "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m") {
    return ParameterForm(Kind::kColour256, 'm', 3);
  }
  if (text == "\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m") {
    return ParameterForm(Kind::kColour256, 'm', 4);
  }
  if (text == "%p1%c\033[%p2%{1}%-%db") {
    return ParameterForm(Kind::kRepeat, 'b');
  }
  return std::nullopt;
}

std::string ParameterForm::operator()(int first, int second) const {
  std::string out;
  // The character itself goes out first and counts as one, so 'x' with 5 gives x, then ESC [ 4 b.
  if (kind_ == Kind::kRepeat) {
    out += static_cast<char>(first);
    second -= 1;
  }
  out += kCsi;
  switch (kind_) {
    case Kind::kNumber:
      AppendNumber(out, first);
      break;
    case Kind::kNumberPlusOne:
      AppendNumber(out, first + 1);
      break;
    case Kind::kCell:
      AppendNumber(out, first + 1);
      out += ';';
      AppendNumber(out, second + 1);
      break;
    case Kind::kColour8:
      AppendNumber(out, digit_);
      AppendNumber(out, first);
      break;
    case Kind::kColour256:
      if (first < 8) {
        AppendNumber(out, digit_);
        AppendNumber(out, first);
      } else if (first < 16) {
        // For colour 10, digit 3 gives ESC [ 92 m and digit 4 gives ESC [ 102 m.
        AppendNumber(out, digit_ == 3 ? 9 : 10);
        AppendNumber(out, first - 8);
      } else {
        AppendNumber(out, digit_ * 10 + 8);
        out += ";5;";
        AppendNumber(out, first);
      }
      break;
    case Kind::kRepeat:
      AppendNumber(out, second);
      break;
  }
  out += final_;
  return out;
}

}  // namespace tavro::host
