#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::app {

// A file a subcommand names, as its usage names it ("PATCH", "-o") and as
// given; "-" is standard input among the inputs, standard output among the
// outputs.
struct NamedFile {
  std::string_view role;
  std::string name;
};

// Standard output, among the outputs of a command that prints.
NamedFile StandardOutput();
// The table a command reads: -t TABLE, else the one it reads by default.
NamedFile TableInput(const std::optional<std::string>& given);

// True when the output `output` and the input `input` are the same regular
// file: one device and inode, links followed, so that a hard link or a
// symbolic one is caught too.
bool OutputIsInput(const std::string& output, const std::string& input);

// Throws UsageError, naming both, when an output is the same regular file
// as one of the inputs, so that no command writes over what it reads. Call
// it before anything is read or written. A name not yet taken, a device, a
// pipe or a terminal clashes with nothing. The file a command updates by
// design (insert's FILE) is given among the outputs only.
void RefuseOutputOverInput(const std::vector<NamedFile>& inputs,
                           const std::vector<NamedFile>& outputs);

}  // namespace tavro::app
