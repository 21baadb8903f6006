#include "app/subcommands.h"

#include <algorithm>

#include "app/dte_command.h"
#include "app/find_command.h"
#include "app/patch_commands.h"
#include "app/pointers_command.h"
#include "app/relative_command.h"
#include "app/script_commands.h"
#include "app/tiles_command.h"

namespace tavro::app {

namespace {

constexpr const Subcommand* kSubcommands[] = {
    &kDumpCommand, &kInsertCommand,   &kRelativeCommand, &kPatchCommand, &kApplyCommand,
    &kDteCommand,  &kPointersCommand, &kFindCommand,     &kTilesCommand,
};

}  // namespace

std::span<const Subcommand* const> Subcommands() {
  return kSubcommands;
}

const Subcommand* FindSubcommand(std::string_view name) {
  for (const Subcommand* command : kSubcommands) {
    if (command->name == name) {
      return command;
    }
  }
  return nullptr;
}

std::string SubcommandLines() {
  auto synopsis = [](const Subcommand& command) {
    return "       tavro " + std::string(command.name) + " [OPTIONS] " +
           std::string(command.usage.synopsis);
  };
  size_t width = 0;
  for (const Subcommand* command : kSubcommands) {
    width = std::max(width, synopsis(*command).size());
  }
  std::string lines;
  for (const Subcommand* command : kSubcommands) {
    std::string line = synopsis(*command);
    line.resize(width + 2, ' ');
    lines += line + "(tavro " + std::string(command->name) + " --help)\n";
  }
  return lines;
}

}  // namespace tavro::app
