#include "editor/make_patch.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "editor/edited_files.h"
#include "editor/progress.h"
#include "files/copy.h"
#include "files/whole_file.h"
#include "patch/patch.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kPrompt = "Make patch...";

// The whole working copy, edits and all.
std::vector<uint8_t> WorkingCopyBytes(const State& s) {
  std::vector<uint8_t> bytes(static_cast<size_t>(s.working_copy.Length()));
  bytes.resize(s.working_copy.ReadSome(0, bytes));
  return bytes;
}

}  // namespace

std::string OfferedPatchName(const std::string& file) {
  const size_t name = file.find_last_of('/') + 1;  // 0 without a folder
  const size_t dot = file.find_last_of('.');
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
    const std::vector<uint8_t> original = files::ReadWholeFile(*s.file);
    const std::vector<uint8_t> modified = WorkingCopyBytes(s);
    if (original == modified) {
      s.boxes.Message("The working copy is the same as " + s.filename_caption +
                      ":\rno patch made.");
      return;
    }
    std::vector<uint8_t> bytes;
    {
      Progress progress(s, "Making patch", " (Esc stops)", kCopyTiming);
      bytes = patch::Make(*format, original, modified, progress.callback());
    }
    files::WriteWholeFile(name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    s.status = {"Patch written: " + name + " (" + std::to_string(bytes.size()) + " bytes)"};
  } catch (const patch::PatchError& e) {
    s.boxes.Message(e.what());
  } catch (const base::RuntimeError& e) {
    s.boxes.Message(e.what());
  }
}

}  // namespace tavro::editor
