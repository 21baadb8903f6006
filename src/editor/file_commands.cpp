#include "editor/file_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "editor/page_view.h"
#include "editor/undo.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kPrompt = "Open file...";

host::Label& Filename(State& s) {
  return *s.ui.filename_label;
}

// `text` in UTF-8, as the names in it are.
void Tell(State& s, const std::string& text) {
  s.ui.status_label->SetCaptionUtf8(text);
}

// Open the working copy and, when it is open, draw the page, unless a
// shorter copy pulled the scroll bar's value down and its change handler has
// drawn the new page already.
void ReopenAndDraw(State& s, bool empty_is_missing = true) {
  const int64_t page = s.page_number;
  if (OpenWorkingCopy(s, empty_is_missing) && s.page_number == page) {
    editor::RedrawPage(s);
  }
}

// Whether the user's file `path` is the working copy: the same file (by any
// name or link), or a name that differs from the working copy's only in case
// ("temp.dat", the caption at start-up, "./TEMP.DAT") while no file of that
// very name exists. An existing "TEMP.DAT" beside "Temp.dat" is the user's.
bool IsWorkingCopy(const State& s, const std::string& path) {
  struct stat file {};
  struct stat copy {};
  if (::stat(path.c_str(), &file) == 0) {
    return ::stat(s.working_copy.path().c_str(), &copy) == 0 && file.st_dev == copy.st_dev &&
           file.st_ino == copy.st_ino;
  }
  std::string_view name = path;
  while (name.starts_with("./")) {
    name.remove_prefix(2);
  }
  return base::EqualsIgnoreCase(name, s.working_copy.path()) && ::lstat(path.c_str(), &file) != 0 &&
         errno == ENOENT;
}

// Whether `path` is a file (or a link to one) that a save would replace.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the working copy to the user's file `path`, shown as `name`. True
// when it is saved there. Otherwise the user has been told why, and the file
// and the record of unsaved edits are as they were.
bool CopyOut(State& s, const std::string& path, const std::string& name) {
  // After Close the working copy is opened for the copy, and closed again
  // when the copy fails, so that the panes stay blank.
  const bool was_open = s.working_copy.is_open();
  bool saved = false;
  try {
    if (!was_open) {
      s.working_copy.Open();
    }
    CopyProgress progress(s);
    saved = files::SaveWorkingCopy(s.working_copy.fd(), s.working_copy.path(), path,
                                   progress.callback());
    if (!saved) {
      s.form.MessageBoxUtf8(name + "\ris the working copy itself: nothing was saved");
    }
  } catch (const files::CopyStopped& e) {
    Tell(s, e.what());
  } catch (const base::RuntimeError& e) {
    s.form.MessageBoxUtf8(e.what());
  }
  if (!saved) {
    if (!was_open) {
      s.working_copy.Close();
    }
    return false;
  }
  s.working_copy.MarkSaved();
  if (!was_open) {
    ReopenAndDraw(s, /*empty_is_missing=*/false);
  }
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
  return CopyOut(s, *s.file, Filename(s).caption_utf8());
}

// Save As: true when the working copy is now saved in the file named.
bool SaveAs(State& s) {
  const std::string answer = s.form.InputBox(kPrompt, kProductTitle);
  if (answer.empty()) {
    return false;
  }
  std::string_view bare = answer;
  while (bare.starts_with("./")) {
    bare.remove_prefix(2);
  }
  if (base::EqualsIgnoreCase(bare, s.working_copy.path())) {
    s.form.MessageBoxUtf8(answer + " is the name of the working copy.\rSave to another name.");
    return false;
  }
  // The box gives the name as typed, in UTF-8: the file system's spelling.
  if (FileExists(answer) && !s.form.AskYesNo(answer + " exists. Replace it?")) {
    return false;
  }
  if (!CopyOut(s, answer, answer)) {
    return false;
  }
  Filename(s).SetCaptionUtf8(answer);
  s.file = answer;
  return true;
}

}  // namespace

bool OpenWorkingCopy(State& s, bool empty_is_missing) {
  try {
    s.working_copy.Open();
  } catch (const base::RuntimeError& e) {
    s.form.MessageBox(e.what());
    return false;
  }
  const int64_t length = s.working_copy.Length();
  if (length == 0 && empty_is_missing) {
    s.form.MessageBox("File not found");
    s.working_copy.Close();
    return false;
  }
  s.ui.scroll_bar->SetMax(view::LastPage(length));
  return true;
}

bool MayDiscardChanges(State& s) {
  if (!s.working_copy.modified()) {
    return true;
  }
  return s.form.AskYesNo(s.working_copy.path() +
                         " holds changes that were not saved.\rDiscard them?");
}

bool CopyFileIn(State& s, const std::string& name, const std::string& path) {
  try {
    CopyProgress progress(s);
    files::CopyIntoWorkingCopy(path, s.working_copy.path(), progress.callback());
  } catch (const files::CopyStopped& e) {
    Tell(s, e.what());
    return false;
  } catch (const base::RuntimeError& e) {
    s.form.MessageBoxUtf8(e.what());
    return false;
  }
  // The old working copy, still open, is the file the copy replaced.
  s.working_copy.Close();
  Filename(s).SetCaptionUtf8(name);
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
    Filename(s).SetCaptionUtf8(name);
    s.file.reset();
    Tell(s, name + " is the working copy: kept as it is");
    return true;
  }
  return MayDiscardChanges(s) && CopyFileIn(s, name, path);
}

void FileOpen(State& s) {
  const std::string answer = s.form.InputBox(kPrompt, kProductTitle);
  // Cancel and an empty answer mean "never mind", not a file named "".
  if (answer.empty()) {
    return;
  }
  if (OpenFile(s, answer, answer)) {
    ReopenAndDraw(s, /*empty_is_missing=*/false);
  }
}

bool SaveBeforeExit(State& s) {
  if (!s.working_copy.modified()) {
    return true;
  }
  const std::string caption = Filename(s).caption_utf8();
  const std::string name = caption.empty() ? s.working_copy.path() : caption;
  switch (s.form.AskYesNoCancel("Save changes to " + name + "?")) {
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
  s.working_copy.Close();
  ForgetEdits(s);
  Filename(s).SetCaption("");
  s.file.reset();
  s.ui.offset_pane->Clear();
  s.ui.hex_pane->Clear();
  s.ui.text_pane->Clear();
}

CopyProgress::CopyProgress(State& s, std::function<Clock::time_point()> now)
    : form_(s.form),
      status_(*s.ui.status_label),
      now_(std::move(now)),
      start_(now_()),
      caption_(status_.caption_utf8()) {}

CopyProgress::~CopyProgress() {
  if (shown_percent_ >= 0) {
    status_.SetCaptionUtf8(caption_);
  }
}

files::Progress CopyProgress::callback() {
  return {[this](int64_t done, int64_t total) { Report(done, total); }};
}

void CopyProgress::Report(int64_t done, int64_t total) {
  if (form_.EscapePressed()) {
    throw files::CopyStopped();
  }
  if (shown_percent_ < 0 && now_() - start_ < kQuietTime) {
    return;
  }
  // done * 100 would overflow for the largest files.
  constexpr int64_t kExact = std::numeric_limits<int64_t>::max() / 100;
  const int64_t percent = total <= 0 || done >= total ? 100
                          : total <= kExact           ? done * 100 / total
                                                      : done / (total / 100);
  if (percent == shown_percent_) {
    return;
  }
  shown_percent_ = percent;
  status_.SetCaption("Copying " + std::to_string(percent) + "%");
  form_.Refresh();
}

}  // namespace tavro::editor
