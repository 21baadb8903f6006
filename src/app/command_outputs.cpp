#include "app/command_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/installed_tables.h"
#include "files/same_file.h"

namespace tavro::app {

namespace {

std::optional<files::FileId> IdOf(const std::string& name, int standard_fd) {
  return name == "-" ? files::RegularFileId(standard_fd) : files::RegularFileId(name);
}

std::string Described(const NamedFile& file) {
  return file.name == "-" ? std::string(file.role)
                          : Shown(file.name) + " (" + std::string(file.role) + ")";
}

}  // namespace

NamedFile StandardOutput() {
  return {"standard output", "-"};
}

NamedFile TableInput(const std::optional<std::string>& given) {
  // The file LoadTable reads: an installed table for a name -t gives that
  // is no file here.
  return {"TABLE", given ? TablePath(*given) : std::string(kDefaultTableFile)};
}

bool OutputIsInput(const std::string& output, const std::string& input) {
  const std::optional<files::FileId> written = IdOf(output, STDOUT_FILENO);
  return written && written == IdOf(input, STDIN_FILENO);
}

void RefuseOutputOverInput(const std::vector<NamedFile>& inputs,
                           const std::vector<NamedFile>& outputs) {
  // Standard input can be read once only.
  if (std::ranges::count(inputs, std::string(kStandardInput), &NamedFile::name) > 1) {
    throw UsageError("- (standard input) can be given once only");
  }
  for (const NamedFile& output : outputs) {
    for (const NamedFile& input : inputs) {
      if (OutputIsInput(output.name, input.name)) {
        throw UsageError(Described(output) + " is the same file as " + Described(input) +
                         ": nothing written");
      }
    }
  }
}

}  // namespace tavro::app
