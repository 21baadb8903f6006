#include "editor/file_commands.h"

#include <cerrno>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "editor/page_view.h"
#include "editor/progress.h"
#include "editor/undo.h"
#include "files/copy.h"
#include "files/journal.h"
#include "files/same_file.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kPrompt = "Open file...";

// `text` in UTF-8, as the names in it are.
void Tell(State& s, const std::string& text) {
  s.status = {text};
}

// Opens the working copy again, with a fresh drawing of its page and the
// cursor marked on it; `Offset` keeps its text.
void Reopen(State& s, bool empty_is_missing = true) {
  if (OpenWorkingCopy(s, empty_is_missing)) {
    FreshDrawing(s);
    MarkCursor(s);
  }
}

// Whether the user's file `path` is the working copy: the same file (by any
// name or link), or a name that differs from the working copy's only in case
// ("temp.dat", the caption at start-up, "./TEMP.DAT") while no file of that
// very name exists. An existing "TEMP.DAT" beside "Temp.dat" is the user's.
bool IsWorkingCopy(const State& s, const std::string& path) {
  if (const std::optional<files::FileStatus> file = files::StatusOf(path)) {
    const std::optional<files::FileStatus> copy = files::StatusOf(s.working_copy.path());
    return copy && file->id == copy->id;
  }
  std::string_view name = path;
  while (name.starts_with("./")) {
    name.remove_prefix(2);
  }
  return base::EqualsIgnoreCase(name, s.working_copy.path()) &&
         !files::StatusOf(path, /*follow_links=*/false) && errno == ENOENT;
}

// Whether `path` is a file (or a link to one) that a save would replace.
bool FileExists(const std::string& path) {
  const std::optional<files::FileStatus> st = files::StatusOf(path);
  return st && st->regular();
}

// Writes the working copy to the user's file `path`, shown as `name`. True
// when it is saved there. Otherwise the user has been told why, and the file
// and the record of unsaved edits are as they were.
bool CopyOut(State& s, const std::string& path, const std::string& name) {
  // After Close the working copy is opened for the copy, and closed again
  // when the copy fails, so that the panes stay blank.
  const bool was_open = s.working_copy.is_open();
  bool saved = false;
  bool recovered = false;
  try {
    if (!was_open) {
      s.working_copy.Open();
    }
    // A write in place cut short is made whole first: its journal would
    // otherwise stay, to be checked against the bytes saved now.
    if (const files::Recovery recovery = files::RecoverJournal(path);
        recovery != files::Recovery::kNone) {
      Tell(s, files::RecoveryNote(recovery, name));
      recovered = true;
    }
    Progress progress(s, "Copying", "", kCopyTiming);
    saved = files::SaveWorkingCopy(s.working_copy.fd(), s.working_copy.path(), path,
                                   progress.callback());
    if (!saved) {
      s.boxes.Message(name + "\ris the working copy itself: nothing was saved");
    }
  } catch (const files::CopyStopped& e) {
    Tell(s, e.what());
  } catch (const base::RuntimeError& e) {
    s.boxes.Message(e.what());
  }
  if (!saved) {
    if (!was_open) {
      s.working_copy.Close();
    }
    return false;
  }
  s.working_copy.MarkSaved();
  if (!was_open) {
    Reopen(s, /*empty_is_missing=*/false);
  }
  const std::string saved_text =
      "Saved " + name + ", " + std::to_string(s.working_copy.Length()) + " bytes";
  // A journal replayed first is still told.
  s.status = recovered ? Caption{s.status.text + "; " + saved_text} : Caption{saved_text};
  return true;
}

bool SaveAs(State& s);

// Save: true when the working copy is now saved in the user's file. Without a
// file of the user's (at start-up, where the caption names the working copy
// itself, and after Close) it asks for one.
bool Save(State& s) {
  if (!s.file) {
    return SaveAs(s);
  }
  return CopyOut(s, *s.file, s.filename_caption);
}

// Save As: true when the working copy is now saved in the file named.
bool SaveAs(State& s) {
  const std::string answer = s.boxes.Input(kPrompt, kProductTitle);
  if (answer.empty()) {
    return false;
  }
  std::string_view bare = answer;
  while (bare.starts_with("./")) {
    bare.remove_prefix(2);
  }
  if (base::EqualsIgnoreCase(bare, s.working_copy.path())) {
    s.boxes.Message(answer + " is the name of the working copy.\rSave to another name.");
    return false;
  }
  // The box gives the name as typed, in UTF-8: the file system's spelling.
  if (FileExists(answer) && !s.boxes.Ask(answer + " exists. Replace it?")) {
    return false;
  }
  if (!CopyOut(s, answer, answer)) {
    return false;
  }
  s.filename_caption = answer;
  s.file = answer;
  return true;
}

}  // namespace

bool OpenWorkingCopy(State& s, bool empty_is_missing) {
  try {
    s.working_copy.Open();
  } catch (const base::RuntimeError& e) {
    s.boxes.Message(e.what());
    return false;
  }
  const int64_t length = s.working_copy.Length();
  if (length == 0 && empty_is_missing) {
    s.boxes.Message("File not found");
    s.working_copy.Close();
    return false;
  }
  SetLastPage(s, view::LastPage(length));
  return true;
}

bool MayDiscardChanges(State& s) {
  if (!s.working_copy.modified()) {
    return true;
  }
  return s.boxes.Ask(s.working_copy.path() + " holds changes that were not saved.\rDiscard them?");
}

bool CopyFileIn(State& s, const std::string& name, const std::string& path) {
  try {
    // A write in place that was cut short is taken back before the file is read.
    if (const files::Recovery recovery = files::RecoverJournal(path);
        recovery != files::Recovery::kNone) {
      Tell(s, files::RecoveryNote(recovery, name));
    }
    Progress progress(s, "Copying", "", kCopyTiming);
    files::CopyIntoWorkingCopy(path, s.working_copy.path(), progress.callback());
  } catch (const files::CopyStopped& e) {
    Tell(s, e.what());
    return false;
  } catch (const base::RuntimeError& e) {
    s.boxes.Message(e.what());
    return false;
  }
  // The old working copy, still open, is the file the copy replaced.
  s.working_copy.Close();
  s.filename_caption = name;
  s.file = path;
  s.working_copy.MarkSaved();
  ForgetEdits(s);
  return true;
}

// Open, Save and Save As reopen the working copy after a failed copy only when
// it was open before: after Close, a failed command leaves the panes blank.
bool OpenFile(State& s, const std::string& name, const std::string& path) {
  if (IsWorkingCopy(s, path)) {
    // Nothing to copy: its data is there already, edits and all.
    s.filename_caption = name;
    s.file.reset();
    Tell(s, name + " is the working copy: kept as it is");
    return true;
  }
  return MayDiscardChanges(s) && CopyFileIn(s, name, path);
}

void FileOpen(State& s) {
  const std::string answer = s.boxes.Input(kPrompt, kProductTitle);
  // Cancel and an empty answer mean "never mind", not a file named "".
  if (answer.empty()) {
    return;
  }
  if (OpenFile(s, answer, answer)) {
    Reopen(s, /*empty_is_missing=*/false);
  }
}

bool SaveBeforeExit(State& s) {
  if (!s.working_copy.modified()) {
    return true;
  }
  const std::string& caption = s.filename_caption;
  const std::string name = caption.empty() ? s.working_copy.path() : caption;
  switch (s.boxes.AskYesNoCancel("Save changes to " + name + "?")) {
    case host::Form::Answer::kYes:
      return Save(s);
    case host::Form::Answer::kNo:
      return true;
    case host::Form::Answer::kCancel:
      return false;
  }
  return false;
}

void FileSave(State& s) {
  Save(s);
}

void FileSaveAs(State& s) {
  SaveAs(s);
}
void FileClose(State& s) {
  s.working_copy.Close();  // and the panes are blank
  ForgetEdits(s);
  s.filename_caption.clear();
  s.file.reset();
}

}  // namespace tavro::editor
