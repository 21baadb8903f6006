#include "app/command_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "app/command_inputs.h"
#include "app/command_line.h"

namespace tavro::app {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

// The identity of the regular file `name` names, links followed; nothing
// for a name not taken or for what is no regular file.
std::optional<FileId> RegularFileId(const std::string& name, int standard_fd) {
  struct stat st {};
  const int got = name == "-" ? ::fstat(standard_fd, &st) : ::stat(name.c_str(), &st);
  if (got != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

std::string Described(const NamedFile& file) {
  return (file.name == "-" ? std::string(file.role)
                           : Shown(file.name) + " (" + std::string(file.role) + ")");
}

}  // namespace

NamedFile StandardOutput() {
  return {"standard output", "-"};
}

NamedFile TableInput(const std::optional<std::string>& given) {
  return {"TABLE", given.value_or(kDefaultTableFile)};
}

bool OutputIsInput(const std::string& output, const std::string& input) {
  const std::optional<FileId> written = RegularFileId(output, STDOUT_FILENO);
  return written && written == RegularFileId(input, STDIN_FILENO);
}

void RefuseOutputOverInput(const std::vector<NamedFile>& inputs,
                           const std::vector<NamedFile>& outputs) {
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
