#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/installed_tables.h"
#include "app/subcommands.h"
#include "app/window.h"
#include "base/error.h"
#include "base/escape.h"
#include "base/file.h"
#include "base/signal_cleanup.h"
#include "editor/state.h"
#include "files/journal.h"
#include "files/working_copy.h"
#include "host/form.h"
#include "host/terminal_backend.h"
#include "table/table_file.h"

namespace {

// What the editor is, in its --help after the lines of usage.
constexpr const char* kAbout =
    "A terminal hex editor for translating the text inside binary files.\n"
    "Edits the working copy Temp.dat in the current folder; FILE, when given,\n"
    "is copied onto it first, as File, Open does.\n"
    "\n";

constexpr tavro::app::OptionForm kOptions[] = {
    {"table", 't', true, "a table file", "TABLE", "read TABLE instead of ASCII.TBL at start-up"},
    {"help", 'h', false, {}, {}, "show this text"},
    {"version", 0, false, {}, {}, "show the version"},
};

struct Options {
  std::optional<std::string> table;
  std::optional<std::string> file;
};

// A first word that names no file but nearly a command is a typo of it, not
// a file to open (which would start the editor on an empty working copy).
void RefuseMistypedCommand(const std::string& word) {
  std::vector<std::string_view> names;
  for (const tavro::app::Subcommand* command : tavro::app::Subcommands()) {
    names.push_back(command->name);
  }
  // The file is looked for only for a word near a command: a start on a
  // FILE asks the system nothing more.
  if (const auto nearest = tavro::app::NearestName(word, names, 2);
      nearest && !tavro::base::NameExists(word)) {
    throw tavro::app::UsageError("'" + tavro::app::Shown(word) +
                                 "' is not a command; did you mean '" + std::string(*nearest) +
                                 "'?");
  }
}

// Returns an exit code when the program should end without starting.
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
  using tavro::app::UsageError;
  try {
    const tavro::app::CommandLine line =
        tavro::app::ParseCommandLine(std::span(argv + 1, static_cast<size_t>(argc - 1)), kOptions);
    if (line.Has("help")) {
      std::fputs(("Usage: tavro [OPTIONS] [FILE]\n" + tavro::app::SubcommandLines() + kAbout +
                  tavro::app::OptionsHelp(kOptions))
                     .c_str(),
                 stdout);
      return 0;
    }
    if (line.Has("version")) {
      std::printf("tavro %s\n", TAVRO_VERSION);
      return 0;
    }
    // After "--" a name is a file, whatever it looks like.
    const bool only_files = std::find(argv + 1, argv + argc, std::string_view("--")) != argv + argc;
    if (!line.operands.empty() && !only_files) {
      RefuseMistypedCommand(line.operands[0]);
    }
    if (line.operands.size() > 1) {
      throw UsageError("only one FILE can be opened");
    }
    options.table = line.Value("table");
    if (!line.operands.empty()) {
      options.file = line.operands[0];
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tavro: %s (tavro --help)\n", e.what());
    return 2;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const tavro::app::Subcommand* command =
          argc > 1 ? tavro::app::FindSubcommand(argv[1]) : nullptr) {
    // A signal that ends a subcommand leaves no new file half-written.
    tavro::base::RemoveRegisteredFileOnEndingSignals();
    return tavro::app::RunSubcommand(*command, argc - 2, argv + 2);
  }
  // A mistyped command is told before its options are read as the editor's.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      RefuseMistypedCommand(argv[1]);
    } catch (const tavro::app::UsageError& e) {
      std::fprintf(stderr, "tavro: %s (tavro --help)\n", e.what());
      return 2;
    }
  }
  Options options;
  if (std::optional<int> code = ParseArguments(argc, argv, options)) {
    return *code;
  }
  // A FILE another program is writing is not copied half-written: the
  // window does not start.
  if (options.file) {
    if (const std::optional<pid_t> writer = tavro::files::WriterOf(*options.file)) {
      std::fprintf(
          stderr, "tavro: %s\n",
          tavro::app::Shown(tavro::files::FileBusy(*options.file, *writer).what()).c_str());
      return 2;
    }
  }
  // Two programs on one working copy would write each other's data into
  // their files: the second ends here, before it touches anything.
  std::optional<tavro::files::WorkingCopyLock> lock;
  try {
    lock.emplace();
  } catch (const tavro::base::RuntimeError& e) {
    std::fprintf(stderr, "tavro: %s\n", e.what());
    return 2;
  }
  // A table named on the command line is read before the screen is touched,
  // so that a bad one is told on standard error.
  std::optional<tavro::table::TranslationTable> table;
  tavro::table::TableNotes table_notes;
  if (options.table) {
    try {
      table = tavro::table::LoadTableFile(tavro::app::TablePath(*options.table), &table_notes);
    } catch (const tavro::table::TableError& e) {
      std::fprintf(stderr, "tavro: %s\n", e.what());  // it names the table
      return 2;
    } catch (const tavro::base::RuntimeError& e) {
      std::fprintf(stderr, "tavro: %s: %s\n", tavro::app::Shown(*options.table).c_str(),
                   tavro::app::Shown(e.what()).c_str());
      return 2;
    }
  }
  std::unique_ptr<tavro::host::Backend> backend;
  try {
    // The terminal must hold every cell of the window.
    backend = tavro::host::CreateTerminalBackend(tavro::app::kWindowRect);
  } catch (const tavro::base::RuntimeError& e) {
    std::fprintf(stderr, "tavro: cannot use the terminal: %s\n",
                 tavro::app::Shown(e.what()).c_str());
    return 2;
  }
  tavro::host::Form form(*backend);
  tavro::State state(form);
  if (table) {
    state.table = std::move(*table);
    state.startup_table.reset();
    state.table_name = *options.table;
    state.startup_table_notes = table_notes;
  }
  state.startup_file = options.file;
  tavro::app::BuildWindow(form, state);
  return form.Run();
}
