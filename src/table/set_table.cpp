#include "table/set_table.h"

#include <string>

#include "host/cp437.h"
#include "host/error.h"
#include "table/table_file.h"
#include "view/page_view.h"

namespace tavro::table {

void TransSet(State& s) {
  const std::string answer = s.form.InputBox("Open ASCII file...", "Tavro 2.0 BETA 2");
  // Cancel and an empty answer mean "never mind", not a file named "".
  if (answer.empty()) {
    return;
  }
  // The new table is read whole before it replaces the old one, so a failed
  // load leaves the old table, and its name in the label, in use.
  TranslationTable loaded;
  try {
    loaded = LoadTableFile(host::PathFromText(answer));
  } catch (const host::RuntimeError& error) {
    s.form.MessageBox(LoadFailureMessage(error, answer));
    return;
  }
  s.table = std::move(loaded);
  s.form.label("ASCIITable").SetCaption(answer);
  view::RedrawPage(s);
}

}  // namespace tavro::table
