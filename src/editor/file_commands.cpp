#include "editor/file_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "editor/page_view.h"
#include "editor/undo.h"
#include "host/cp437.h"
#include "host/error.h"
#include "host/text.h"

namespace tavro::editor {

namespace {

constexpr std::string_view kPrompt = "Open file...";

host::Label& Filename(State& s) {
  return *s.ui.filename_label;
}

// Open the working copy and, when it is open, draw the page, unless a
// shorter copy pulled the scroll bar's value down and its change handler has
// drawn the new page already.
void ReopenAndDraw(State& s) {
  const int64_t page = s.page_number;
  if (OpenWorkingCopy(s) && s.page_number == page) {
    editor::RedrawPage(s);
  }
}

// Whether Open may replace the working copy: yes when it holds nothing that
// is not saved, or when the user agrees to lose it.
bool MayDiscardChanges(State& s) {
  if (!s.working_copy.modified()) {
    return true;
  }
  return s.form.AskYesNo(s.working_copy.path() +
                         " holds changes that were not saved.\rDiscard them?");
}

// Whether `name` means the working copy as it would where case is ignored
// ("temp.dat", the caption at start-up, or "./TEMP.DAT") while no file of
// that very name exists: an existing "TEMP.DAT" beside "Temp.dat" is the
// user's and is saved to. Links and other paths to the working copy are
// caught by the save itself.
bool NamesWorkingCopy(const State& s, std::string_view name) {
  while (name.starts_with("./")) {
    name.remove_prefix(2);
  }
  if (!host::EqualsIgnoreCase(name, s.working_copy.path())) {
    return false;
  }
  struct stat st {};
  return ::lstat(host::PathFromText(name).c_str(), &st) != 0 && errno == ENOENT;
}

// Writes the working copy, closed, to the user's file `name`. False, after
// telling the user why, when that failed; the file is then as it was.
bool CopyOut(State& s, const std::string& name) {
  try {
    if (!NamesWorkingCopy(s, name)) {
      CopyProgress progress(s);
      files::SaveWorkingCopy(s.working_copy.path(), host::PathFromText(name), progress.callback());
    }
  } catch (const host::RuntimeError& e) {
    s.form.MessageBox(host::TextFromPath(e.what()));
    return false;
  }
  s.working_copy.MarkSaved();
  return true;
}

}  // namespace

bool OpenWorkingCopy(State& s) {
  try {
    s.working_copy.Open();
  } catch (const host::RuntimeError& e) {
    s.form.MessageBox(e.what());
    return false;
  }
  const int64_t length = s.working_copy.Length();
  if (length == 0) {
    s.form.MessageBox("File not found");
    s.working_copy.Close();
    return false;
  }
  s.ui.scroll_bar->SetMax(view::LastPage(length));
  return true;
}

bool CopyFileIn(State& s, const std::string& name, const std::optional<std::string>& path) {
  try {
    CopyProgress progress(s);
    files::CopyIntoWorkingCopy(path ? *path : host::PathFromText(name), s.working_copy.path(),
                               progress.callback());
  } catch (const host::RuntimeError& e) {
    s.form.MessageBox(host::TextFromPath(e.what()));
    return false;
  }
  Filename(s).SetCaption(name);
  s.working_copy.MarkSaved();
  ForgetEdits(s);
  return true;
}

// Open, Save and Save As reopen the working copy after a failed copy only when
// it was open before: after Close, a failed command leaves the panes blank.
void FileOpen(State& s) {
  const std::string answer = s.form.InputBox(kPrompt, kProductTitle);
  // Cancel and an empty answer mean "never mind", not a file named "".
  if (answer.empty() || !MayDiscardChanges(s)) {
    return;
  }
  const bool was_open = s.working_copy.is_open();
  s.working_copy.Close();
  if (CopyFileIn(s, answer) || was_open) {
    ReopenAndDraw(s);
  }
}

void FileSave(State& s) {
  const std::string name = Filename(s).caption();
  // After Close there is no file to save to: ask for one.
  if (name.empty()) {
    FileSaveAs(s);
    return;
  }
  const bool was_open = s.working_copy.is_open();
  s.working_copy.Close();
  if (CopyOut(s, name) || was_open) {
    ReopenAndDraw(s);
  }
}

void FileSaveAs(State& s) {
  // The box comes before the working copy is closed, so that Cancel leaves
  // everything, the cursor marks included, as it was.
  const std::string answer = s.form.InputBox(kPrompt, kProductTitle);
  if (answer.empty()) {
    return;
  }
  const bool was_open = s.working_copy.is_open();
  s.working_copy.Close();
  const bool saved = CopyOut(s, answer);
  if (saved) {
    Filename(s).SetCaption(answer);
  }
  if (saved || was_open) {
    ReopenAndDraw(s);
  }
}

void FileClose(State& s) {
  s.working_copy.Close();
  ForgetEdits(s);
  Filename(s).SetCaption("");
  s.ui.offset_pane->Clear();
  s.ui.hex_pane->Clear();
  s.ui.text_pane->Clear();
}

CopyProgress::CopyProgress(State& s, std::function<Clock::time_point()> now)
    : form_(s.form),
      status_(*s.ui.status_label),
      now_(std::move(now)),
      start_(now_()),
      caption_(status_.caption()) {}

CopyProgress::~CopyProgress() {
  if (shown_percent_ >= 0) {
    status_.SetCaption(caption_);
  }
}

files::Progress CopyProgress::callback() {
  return {[this](int64_t done, int64_t total) { Report(done, total); }};
}

void CopyProgress::Report(int64_t done, int64_t total) {
  if (shown_percent_ < 0 && now_() - start_ < kQuietTime) {
    return;
  }
  const int64_t percent = total > 0 ? done * 100 / total : 100;
  if (percent == shown_percent_) {
    return;
  }
  shown_percent_ = percent;
  status_.SetCaption("Copying " + std::to_string(percent) + "%");
  form_.Refresh();
}

}  // namespace tavro::editor
