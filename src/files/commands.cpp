/*
 * Opens the working copy and sets the scroll bar's maximum from its length; a failed open or a
 * zero length ends in a message box and false, with the scroll bar untouched.
 */
#include "files/commands.h"

#include "host/error.h"

namespace tavro::files {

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
  s.form.scroll_bar("VScroll1").SetMax(LastPage(length));
  return true;
}

void FileOpen(State&) {}
void FileSave(State&) {}
void FileSaveAs(State&) {}
void FileClose(State&) {}

}  // namespace tavro::files
