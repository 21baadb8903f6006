#include "editor/edited_files.h"

#include "files/same_file.h"

namespace tavro::editor {

std::optional<std::string> EditedFileAt(const State& s, const std::string& name) {
  if (files::SameRegularFile(name, s.working_copy.path())) {
    return "the working copy";
  }
  if (s.file && files::SameRegularFile(name, *s.file)) {
    return "the file being edited, " + s.filename_caption;
  }
  return std::nullopt;
}

}  // namespace tavro::editor
