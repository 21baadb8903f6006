#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::app {

// An option a command takes: --long, and -s for a short name, with a value
// or without. "--long=VALUE", "--long VALUE", "-s VALUE" and "-sVALUE" give
// one alike; a long name may be cut to any start no other option shares, and
// short flags may be bundled ("-ct"). The rows of a command's options are
// also its --help: each row's value name and help text.
struct OptionForm {
  std::string_view long_name;
  char short_name = 0;
  bool takes_value = false;
  std::string_view value = "a value";     // what "--long needs ..." names
  std::string_view value_name = "VALUE";  // in the help: "--table TABLE"
  std::string_view help;                  // what it does; "\n" begins another line of it
};

// A command's --help beside its options: what follows "Usage: tavro
// COMMAND [OPTIONS] " (the operands, and the options it cannot go without),
// and what the command does, a paragraph of lines each ending in "\n". The
// options are named only in their rows, so that a new one is one row.
struct Usage {
  std::string_view synopsis;
  std::string_view about;
};

// The options' part of a help, one row after another:
// "  -t, --table TABLE  the table ...", the help's further lines under its first.
std::string OptionsHelp(std::span<const OptionForm> forms);

// The whole --help of `command`.
std::string UsageText(std::string_view command,
                      const Usage& usage,
                      std::span<const OptionForm> forms);

// A command line read by its command's options: the options in the order
// given, each with its value, and the operands. "--" ends the options, so
// that an operand may begin with "-"; a lone "-" is an operand.
struct CommandLine {
  struct Option {
    std::string_view name;  // the long name
    std::string value;
  };
  std::vector<Option> options;
  std::vector<std::string> operands;

  bool Has(std::string_view name) const;
  // The value given last, if any.
  std::optional<std::string> Value(std::string_view name) const;
  // Every value given, in order.
  std::vector<std::string> Values(std::string_view name) const;
};

// A command line that cannot be run: the message, always told with the
// pointer to --help after it. Exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file the command cannot read or write as it must: one line naming it,
// with no pointer to --help, for the command line was right. Exit code 2.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads `args` (the words after the command's name) by `forms`. Throws
// UsageError for an option the command lacks, a value missing, or a value
// given to an option that takes none; the names in its message are escaped.
CommandLine ParseCommandLine(std::span<char* const> args, std::span<const OptionForm> forms);

// `text` escaped for a message on standard error (base::EscapeControls).
std::string Shown(std::string_view text);

// The name of `names` nearest to `word`, when at most `most` letters must be
// added, removed or changed to make it: the "did you mean" of a typo.
std::optional<std::string_view> NearestName(std::string_view word,
                                            std::span<const std::string_view> names,
                                            int64_t most);

// A command for scripts, run instead of the editor when named first: its
// name, its usage, its options and the handler of its parsed command line,
// which returns the exit code. One row of these is all main and its --help
// know of it.
struct Subcommand {
  std::string_view name;
  Usage usage;
  std::span<const OptionForm> options;
  int (*run)(const CommandLine&) = nullptr;
};

// Runs `command`: reads its arguments (those after its name) by its options
// and hands them to its handler, whose result is the exit code; --help
// prints the usage made from its rows on standard output instead. A
// UsageError goes to standard error as one line, "tavro COMMAND: message
// (tavro COMMAND --help)", a FileError, or a base::RuntimeError a read or
// write let through, as "tavro COMMAND: message", and the exit code is 2.
int RunSubcommand(const Subcommand& command, int argc, char** argv);

}  // namespace tavro::app
