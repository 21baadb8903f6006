#include "app/patch_commands.h"

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_inputs.h"
#include "app/command_line.h"
#include "app/command_outputs.h"
#include "base/error.h"
#include "files/copy.h"
#include "files/journal.h"
#include "files/spool.h"
#include "files/write_changes.h"
#include "patch/patch.h"
#include "search/scanner.h"

namespace tavro::app {

namespace {

constexpr Usage kPatchUsage = {
    "ORIGINAL MODIFIED PATCH",
    "Writes PATCH, which turns ORIGINAL into MODIFIED, to publish a translation.\n"
    "ORIGINAL or MODIFIED may be - for standard input. Exit code 0 when written,\n"
    "1 when the files are identical (nothing written), 2 on an error.\n"};

constexpr Usage kApplyUsage = {
    "PATCH FILE",
    "Applies the IPS or BPS patch PATCH to FILE, or writes the result to OUT.\n"
    "A BPS patch made for another file is refused, and nothing is written.\n"
    "A PATCH of - is standard input. Exit code 0 when written, 2 on an error.\n"};

constexpr OptionForm kPatchOptions[] = {
    {"format", 'f', true, "a format: ips or bps", "FORMAT",
     "ips (records; files up to 16 MiB) or bps (copies and\n"
     "CRC32 checks); by default PATCH's extension, .ips or\n.bps"},
    {"help", 'h', false, {}, {}, "show this text"},
};

constexpr OptionForm kApplyOptions[] = {
    {"output", 'o', true, "a file to write", "OUT",
     "write the result to OUT and leave FILE as it is\n(- for standard output)"},
    {"help", 'h', false, {}, {}, "show this text"},
};

patch::Input InputOf(SearchedFile& file) {
  return {file.reader().read, file.size()};
}

// Makes the patch from the two files read where they lie and writes it as
// it is made, so that memory holds the index of the original and a few
// pieces, whatever their sizes. A patch bound for a device or a pipe waits
// in a spool until it is whole: a failure then sends nothing. False, and
// nothing written, when the two are the same.
bool WritePatch(patch::Format format,
                SearchedFile& original_file,
                SearchedFile& modified_file,
                const std::string& patch_name) {
  const patch::Input original = InputOf(original_file);
  const patch::Input modified = InputOf(modified_file);
  if (patch::SameBytes(original, modified)) {
    return false;
  }
  files::Output out(patch_name, {.wait_for_reader = false});
  if (out.kind() == files::Output::Kind::kDirect) {
    files::Spool spool;
    patch::Make(format, original, modified,
                [&spool](std::span<const uint8_t> bytes) { spool.Write(bytes); });
    spool.CopyTo(out);
  } else {
    patch::Make(format, original, modified,
                [&out](std::span<const uint8_t> bytes) { out.Write(bytes); });
  }
  out.Commit();
  return true;
}

int Patch(const CommandLine& line) {
  if (line.operands.size() != 3) {
    throw UsageError("ORIGINAL, MODIFIED and PATCH are needed");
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
  RecoverInterrupted("patch", original_name);
  SearchedFile original(original_name);
  RecoverInterrupted("patch", modified_name);
  SearchedFile modified(modified_name);
  try {
    if (!WritePatch(*format, original, modified, patch_name)) {
      std::fprintf(stderr, "tavro patch: %s and %s are identical: no patch written\n",
                   Shown(original_name).c_str(), Shown(modified_name).c_str());
      return 1;
    }
  } catch (const patch::PatchError& e) {
    // A read that failed is what to tell, not the short read it made.
    original.CheckReads();
    modified.CheckReads();
    throw UsageError(Shown(e.what()));
  } catch (const base::RuntimeError& e) {
    throw FileError(Shown(e.what()));
  }
  return 0;
}

// A result written into the new file as it is made, and read back from it.
class OutputSink final : public patch::ResultSink {
 public:
  explicit OutputSink(files::Output& out) : out_(out) {}
  void Write(std::span<const uint8_t> bytes) override { out_.Write(bytes); }
  void ReadBack(int64_t at, std::span<uint8_t> bytes) override { out_.ReadBack(at, bytes); }

 private:
  files::Output& out_;
};

// A result bound for a device or a pipe, held until it is known good.
class SpoolSink final : public patch::ResultSink {
 public:
  void Write(std::span<const uint8_t> bytes) override { spool_.Write(bytes); }
  void ReadBack(int64_t at, std::span<uint8_t> bytes) override { spool_.ReadBack(at, bytes); }
  void CopyTo(files::Output& out) const { spool_.CopyTo(out); }

 private:
  files::Spool spool_;
};

// All of a file opened to be read where it lies.
std::vector<uint8_t> Whole(SearchedFile& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file.size()));
  const size_t read = search::ReadBlock(file.reader(), 0, bytes);
  file.CheckReads();
  if (read != bytes.size()) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError, "it changed while it was read");
  }
  return bytes;
}

// How a patch is applied: into a sink as the result is made, or whole in
// memory (for a write in place, whose journal needs the old bytes and the
// new).
struct Applying {
  int64_t result_size = 0;
  std::function<void(patch::ResultSink&)> into;
  std::function<std::vector<uint8_t>(std::span<const uint8_t> old)> whole;
};

// Writes the result into `target` as it is made, so that memory holds a few
// MiB whatever the sizes; a result found wrong at its end (a BPS CRC32) takes
// its new file with it.
void WriteResult(const std::string& target,
                 bool into_source,
                 SearchedFile& source_file,
                 const Applying& applying) {
  // As insert writes: in place under a journal where a new file would break
  // the file's other links, when its size stays.
  const bool same_size = into_source && applying.result_size == source_file.size();
  std::optional<files::Output> out;
  // A result over another file than the source lets go of that file's
  // pages: it is not read, and its replacement is written faster.
  out.emplace(target, files::OutputRule{.in_place_when_rename_loses = same_size,
                                        .release_old_pages = !into_source,
                                        .wait_for_reader = false});
  switch (out->kind()) {
    case files::Output::Kind::kNewFile: {
      OutputSink sink(*out);
      applying.into(sink);
      break;
    }
    case files::Output::Kind::kDirect: {
      SpoolSink spool;
      applying.into(spool);
      spool.CopyTo(*out);
      break;
    }
    case files::Output::Kind::kInPlace: {
      // The journal keeps the old bytes of what changes: the file and the
      // result (as large as the file) in memory.
      out.reset();
      const std::vector<uint8_t> old = Whole(source_file);
      const std::vector<uint8_t> result = applying.whole(old);
      files::WriteChanges(target, old, files::Differences(old, result));
      return;
    }
  }
  out->Commit();
}

// A BPS patch and its source are read where they lie.
Applying BpsApplying(SearchedFile& patch_file, SearchedFile& source_file) {
  return {
      .result_size = static_cast<int64_t>(patch::PeekBpsHeader(InputOf(patch_file)).target_size),
      .into =
          [&patch_file, &source_file](patch::ResultSink& sink) {
            patch::ApplyBps(InputOf(patch_file), InputOf(source_file), sink);
          },
      .whole =
          [&patch_file](std::span<const uint8_t> old) {
            return patch::ApplyBps(Whole(patch_file), old);
          }};
}

// An IPS patch is held whole (its records say nothing of its size); the
// source is read where it lies past the 16 MiB the records reach.
Applying IpsApplying(const std::vector<uint8_t>& patch, SearchedFile& source_file) {
  return {
      .result_size = patch::IpsResultSize(patch, source_file.size()),
      .into = [&patch, &source_file](
                  patch::ResultSink& sink) { patch::ApplyIps(patch, InputOf(source_file), sink); },
      .whole = [&patch](std::span<const uint8_t> old) { return patch::ApplyIps(patch, old); }};
}

int Apply(const CommandLine& line) {
  if (line.operands.size() != 2) {
    throw UsageError("a PATCH and a FILE are needed");
  }
  const std::string& patch_name = line.operands[0];
  const std::string& file = line.operands[1];
  std::optional<std::string> output = line.Value("output");
  if (output && *output != "-" && OutputIsInput(*output, file)) {
    output.reset();  // -o FILE is FILE patched in place
  }
  if (output) {
    RefuseOutputOverInput({{"PATCH", patch_name}, {"FILE", file}}, {{"-o", *output}});
  } else {
    RefuseOutputOverInput({{"PATCH", patch_name}}, {{"FILE", file}});
  }
  RecoverInterrupted("apply", patch_name);
  SearchedFile patch_file(patch_name);
  RecoverInterrupted("apply", file);
  // FILE is written back without -o, which a pipe could not take.
  SearchedFile source_file(file, /*pipes=*/output.has_value());
  try {
    std::array<uint8_t, 5> head{};  // "PATCH" or "BPS1"
    const size_t got = search::ReadBlock(patch_file.reader(), 0, head);
    if (patch::FormatOfPatch(std::span(head).first(got)) == patch::Format::kBps) {
      WriteResult(output.value_or(file), !output, source_file,
                  BpsApplying(patch_file, source_file));
    } else {
      const std::vector<uint8_t> patch = Whole(patch_file);
      WriteResult(output.value_or(file), !output, source_file, IpsApplying(patch, source_file));
    }
  } catch (const patch::PatchError& e) {
    // A read that failed is what to tell, not the short read it made.
    patch_file.CheckReads();
    source_file.CheckReads();
    throw FileError(Shown(patch_name) + ": " + Shown(e.what()) + "; nothing written");
  }
  return 0;
}

}  // namespace

constexpr Subcommand kPatchCommand = {"patch", kPatchUsage, kPatchOptions, Patch};

constexpr Subcommand kApplyCommand = {"apply", kApplyUsage, kApplyOptions, Apply};

}  // namespace tavro::app
