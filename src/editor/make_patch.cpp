#include "editor/make_patch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "editor/edited_files.h"
#include "editor/progress.h"
#include "files/copy.h"
#include "files/output.h"
#include "files/spool.h"
#include "files/whole_file.h"
#include "patch/patch.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kPrompt = "Make patch...";

// A file read where it lies, a piece at a time; one whose size the system
// does not know (under /proc) read whole into `held`.
patch::Input FileInput(base::InputFile& file, std::vector<uint8_t>& held) {
  if (!file.size_known()) {
    held = files::ReadWholeFile(file);
    return patch::Input::Of(held);
  }
  return {[fd = file.fd()](int64_t at, std::span<uint8_t> out) {
            int error = 0;
            const size_t read = base::ReadFully(fd, at, out, error);
            if (error != 0) {
              throw base::RuntimeError(base::ErrorFromErrno(error));
            }
            return read;
          },
          file.Length()};
}

// Makes the patch and writes it as it is made: a device's waits in a spool
// until it is whole, so that a patch stopped part way sends nothing. Returns
// its size.
int64_t WritePatch(const std::string& name,
                   patch::Format format,
                   const patch::Input& original,
                   const patch::Input& modified,
                   const base::Progress& progress) {
  files::Output out(name, {.wait_for_reader = false});
  std::optional<files::Spool> spool;
  if (out.kind() == files::Output::Kind::kDirect) {
    spool.emplace();
  }
  int64_t size = 0;
  patch::Make(
      format, original, modified,
      [&](std::span<const uint8_t> bytes) {
        if (spool) {
          spool->Write(bytes);
        } else {
          out.Write(bytes);
        }
        size += std::ssize(bytes);
      },
      progress);
  if (spool) {
    spool->CopyTo(out);
  }
  out.Commit();
  return size;
}

}  // namespace

std::string OfferedPatchName(const std::string& file) {
  const size_t name = file.find_last_of('/') + 1;  // 0 without a folder
  const size_t dot = file.find_last_of('.');
  // For "a.b/rom" the name begins at 4 and the dot is at 1, so ".bps" is appended; for
  // "dir/game.sfc" the dot at 8 lies past 4 and gives "dir/game.bps".
  const bool has_extension =
      dot != std::string::npos && dot > name && std::string_view(file).substr(name) != "..";
  return (has_extension ? file.substr(0, dot) : file) + ".bps";
}

void FileMakePatch(State& s) {
  if (!s.file || !s.working_copy.is_open()) {
    s.boxes.Message(
        "Make patch compares the working copy with the file it was opened from.\r"
        "Open a file first.");
    return;
  }
  const std::string name = s.boxes.Input(kPrompt, kProductTitle, OfferedPatchName(*s.file));
  if (name.empty()) {
    return;
  }
  const std::optional<patch::Format> format = patch::FormatOfName(name);
  if (!format) {
    s.boxes.Message("Name the patch .bps (BPS) or .ips (IPS):\r" + name);
    return;
  }
  if (const std::optional<std::string> edited = EditedFileAt(s, name)) {
    s.boxes.Message(name + " is " + *edited + ":\rno patch made.");
    return;
  }
  if (base::NameExists(name) && !s.boxes.Ask(name + " exists. Replace it?")) {
    return;
  }
  try {
    // Both read where they lie: memory holds the original's index and a
    // few pieces, whatever their sizes.
    base::InputFile original_file;
    original_file.Open(*s.file);
    std::vector<uint8_t> held;
    const patch::Input original = FileInput(original_file, held);
    const patch::Input modified{
        [&s](int64_t at, std::span<uint8_t> out) { return s.working_copy.ReadSome(at, out); },
        s.working_copy.Length()};
    if (patch::SameBytes(original, modified)) {
      s.boxes.Message("The working copy is the same as " + s.filename_caption +
                      ":\rno patch made.");
      return;
    }
    int64_t size = 0;
    {
      Progress progress(s, "Making patch", " (Esc stops)", kCopyTiming);
      size = WritePatch(name, *format, original, modified, progress.callback());
    }
    s.status = {"Patch written: " + name + " (" + std::to_string(size) + " bytes)"};
  } catch (const patch::PatchError& e) {
    s.boxes.Message(e.what());
  } catch (const base::RuntimeError& e) {
    s.boxes.Message(e.what());
  }
}

}  // namespace tavro::editor
