#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::host {

// A parameterised capability string of one of the forms terminal
// descriptions hold for ECMA-48 terminals (moves by and to a number, to a
// cell, the colours of xterm and the Linux console, repeat), put together
// without the terminal library's interpreter: the same bytes tiparm makes
// of it, at a start-up that asks for dozens of them, in a fraction of its
// time.
class ParameterForm {
 public:
  // The form `text` (as the description holds it) has, or nothing for
  // another one, which tiparm is left to.
  static std::optional<ParameterForm> Of(std::string_view text);

  // The string with `first` and `second` (for the forms with two) put in;
  // repeat takes a printable ASCII character and a count of at least 1.
  std::string operator()(int first, int second) const;

 private:
  enum class Kind {
    kNumber,         // ESC [ n F
    kNumberPlusOne,  // ESC [ n+1 F (%i)
    kCell,           // ESC [ r+1 ; c+1 F (%i)
    kColour8,        // ESC [ d n m
    kColour256,      // ESC [ d n m below 8, b n-8 m below 16, else dd;5;n m
    kRepeat,         // ch ESC [ n-1 b
  };
  ParameterForm(Kind kind, char final_char, int digit = 0)
      : kind_(kind), final_(final_char), digit_(digit) {}

  Kind kind_;
  char final_;
  int digit_;  // 3 for the foreground, 4 for the background
};

}  // namespace tavro::host
