#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/parameter_forms.h"
#include "host/terminal_output.h"

// The terminal's description, as terminfo gives it (setupterm): what the
// window needs of it, and the codes that draw the window.
namespace tavro::host {

// What the window cannot do without, read from the terminal's description:
// the name of the first missing capability, or std::nullopt when every one is
// there. Throws RuntimeError when `term` has no description at all. With
// `keep`, a description that has everything stays the current one, for the
// window to drive the terminal with.
std::optional<std::string> MissingCapability(const char* term, bool keep = false);

// TERM names an xterm.
bool IsXterm();

// The current description has string capability `name`; AppendCapability
// appends it to `out` when it has.
bool HasCapability(const char* name);
void AppendCapability(std::string& out, const char* name);

// A string capability with parameters, looked up once (a lookup by name
// compares it with every capability's name): with its parameters put in,
// or "" when the terminal lacks it. The common forms are put together here;
// what tiparm makes of another is kept, since a frame asks for the same
// moves again and again.
class Parameterised {
 public:
  explicit Parameterised(const char* name);
  std::string operator()(int first, int second = 0) const;

 private:
  bool has_;
  std::string text_;
  std::optional<ParameterForm> form_;
  // Shared by the copies the codes' functions hold.
  std::shared_ptr<std::unordered_map<int64_t, std::string>> done_;
};

// The codes of the terminal setupterm described, for `colours` of 0, 8, 16
// or 256.
TerminalCodes CodesOfTerminal(int colours);

}  // namespace tavro::host
