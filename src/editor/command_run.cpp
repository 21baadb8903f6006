#include "editor/command_run.h"

#include <optional>
#include <string>
#include <tuple>

namespace tavro::editor {

namespace {

// What a command may change that makes the old `Status` stale.
auto Shown(const State& s) {
  const bool open = s.working_copy.is_open();
  return std::make_tuple(open, open ? s.working_copy.serial() : 0, s.page_number, s.cursor_offset(),
                         s.table.version(), s.file);
}

}  // namespace

void RunCommand(State& s, const std::function<void()>& run) {
  const auto shown = Shown(s);
  s.status.earlier = true;  // any caption the command sets is its own
  run();
  if (s.status.earlier && Shown(s) != shown) {
    s.status = Caption::Cp437("Ready");
  }
  s.status.earlier = false;
}

}  // namespace tavro::editor
