#include "app/patch_commands.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "base/error.h"
#include "files/copy.h"
#include "files/journal.h"
#include "patch/patch.h"
#include "script/file_io.h"

namespace tavro::app {

namespace {

constexpr const char* kPatchUsage =
    "Usage: tavro patch [--format ips|bps] ORIGINAL MODIFIED PATCH\n"
    "Writes PATCH, which turns ORIGINAL into MODIFIED, to publish a translation.\n"
    "Exit code 0 when written, 1 when the files are identical (nothing written),\n"
    "2 on an error.\n"
    "\n"
    "  -f, --format FORMAT  ips (records; files up to 16 MiB) or bps (copies and\n"
    "                       CRC32 checks); by default PATCH's extension, .ips or\n"
    "                       .bps\n"
    "  -h, --help           show this text\n";

constexpr const char* kApplyUsage =
    "Usage: tavro apply [-o OUT] PATCH FILE\n"
    "Applies the IPS or BPS patch PATCH to FILE, or writes the result to OUT.\n"
    "A BPS patch made for another file is refused, and nothing is written.\n"
    "Exit code 0 when written, 2 on an error.\n"
    "\n"
    "  -o, --output OUT  write the result to OUT and leave FILE as it is\n"
    "  -h, --help        show this text\n";

constexpr OptionForm kPatchOptions[] = {
    {"help", 'h', false},
    {"format", 'f', true, "a format: ips or bps"},
};

constexpr OptionForm kApplyOptions[] = {
    {"help", 'h', false},
    {"output", 'o', true, "a file to write"},
};

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

int Patch(const CommandLine& line) {
  if (line.Has("help")) {
    std::fputs(kPatchUsage, stdout);
    return 0;
  }
  if (line.operands.size() != 3) {
    throw UsageError("patch needs ORIGINAL, MODIFIED and PATCH", true);
  }
  const std::string& original_name = line.operands[0];
  const std::string& modified_name = line.operands[1];
  const std::string& patch_name = line.operands[2];
  std::optional<patch::Format> format;
  if (const auto given = line.Value("format")) {
    if (*given == "ips") {
      format = patch::Format::kIps;
    } else if (*given == "bps") {
      format = patch::Format::kBps;
    } else {
      throw UsageError("--format takes ips or bps, not '" + Shown(*given) + "'");
    }
  } else {
    format = patch::FormatOfName(patch_name);
    if (!format) {
      throw UsageError("say the format with --format ips or bps, or name the patch .ips or .bps");
    }
  }
  RefuseOutputOverInput({{"ORIGINAL", original_name}, {"MODIFIED", modified_name}},
                        {{"PATCH", patch_name}});
  const std::vector<uint8_t> original = ReadFile(original_name);
  const std::vector<uint8_t> modified = ReadFile(modified_name);
  if (original == modified) {
    std::fprintf(stderr, "tavro: %s and %s are identical: no patch written\n",
                 Shown(original_name).c_str(), Shown(modified_name).c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = patch::Make(*format, original, modified);
  } catch (const patch::PatchError& e) {
    throw UsageError(Shown(e.what()));
  }
  try {
    files::WriteWholeFile(patch_name, AsText(bytes));
  } catch (const base::RuntimeError& e) {
    throw UsageError(Shown(e.what()));
  }
  return 0;
}

int Apply(const CommandLine& line) {
  if (line.Has("help")) {
    std::fputs(kApplyUsage, stdout);
    return 0;
  }
  if (line.operands.size() != 2) {
    throw UsageError("apply needs a PATCH and a FILE", true);
  }
  const std::string& patch_name = line.operands[0];
  const std::string& file = line.operands[1];
  std::optional<std::string> out = line.Value("output");
  if (out && *out != "-" && OutputIsInput(*out, file)) {
    out.reset();  // -o FILE is FILE patched in place
  }
  if (out) {
    RefuseOutputOverInput({{"PATCH", patch_name}, {"FILE", file}}, {{"-o", *out}});
  } else {
    RefuseOutputOverInput({{"PATCH", patch_name}}, {{"FILE", file}});
  }
  const std::vector<uint8_t> patch = ReadFile(patch_name);
  const std::vector<uint8_t> source = ReadFile(file);
  std::vector<uint8_t> result;
  try {
    result = patch::Apply(patch, source);
  } catch (const patch::PatchError& e) {
    throw UsageError(Shown(patch_name) + ": " + Shown(e.what()) + "; nothing written");
  }
  try {
    if (out) {
      files::WriteWholeFile(*out, AsText(result));
    } else if (result.size() == source.size()) {
      // As insert writes: in place under a journal where a new file would
      // break the file's other links.
      script::WriteChanges(file, source, files::Differences(source, result));
    } else {
      files::WriteWholeFile(file, AsText(result));
    }
  } catch (const base::RuntimeError& e) {
    throw UsageError(Shown(e.what()));
  }
  return 0;
}

}  // namespace

int RunPatchCommand(int argc, char** argv) {
  return RunSubcommand("patch", kPatchUsage, kPatchOptions, Patch, argc, argv);
}

int RunApplyCommand(int argc, char** argv) {
  return RunSubcommand("apply", kApplyUsage, kApplyOptions, Apply, argc, argv);
}

}  // namespace tavro::app
