// Feeds the script reader any bytes, as a translator's edited script may hold
// anything. It must end with strings and errors, never a crash; every error
// names a line of the script, and every unit of a string's text has a place
// (line and column) within the lines the string was read from; a string's
// header, written again, reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "script/script_format.h"

namespace {

using tavro::fuzzing::AsText;
using tavro::fuzzing::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  std::vector<tavro::script::ScriptError> errors;
  const tavro::script::Script script = tavro::script::ParseScript(bytes, errors);
  const auto lines = static_cast<int64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  for (const auto& e : errors) {
    Check(e.line >= 1 && e.line <= lines);
  }
  for (const auto& s : script.strings) {
    Check(s.header_line >= 1 && s.header_line <= lines);
    Check(s.text.raw.size() == s.text.units.size());
    Check(s.text_length() >= 0);
    for (const int64_t pointer : s.pointers) {
      Check(pointer >= 0 && pointer < script.pointers.count());
    }
    std::string again;
    for (const tavro::script::PointerTable& table : script.pointers.tables) {
      again += tavro::script::PointersLine(table);
    }
    tavro::script::AppendHeaderLine(s, script.pointers, again);
    std::vector<tavro::script::ScriptError> none;
    const tavro::script::Script reread = tavro::script::ParseScript(again, none);
    Check(none.empty() && reread.strings.size() == 1);
    const tavro::script::ScriptString& r = reread.strings[0];
    Check(r.offset == s.offset && r.length == s.length && r.end == s.end &&
          r.pointers == s.pointers);
    for (size_t k = 0; k < s.text.size(); ++k) {
      const auto place = s.text.PlaceOf(k);
      Check(place.line > s.header_line && place.line <= lines && place.column >= 1);
    }
  }
  return 0;
}
