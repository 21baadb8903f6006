// Feeds the names of a script's first line any bytes: a file or table name
// may hold anything. Quoted and read back, a name must come back byte for
// byte, on one line free of control characters; any line read as a first
// line must give names or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "script/script_format.h"

using tavro::fuzzing::AsText;
using tavro::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  const size_t half = size / 2;
  const std::string file(bytes.substr(0, half));
  const std::string table(bytes.substr(half));
  const std::string preamble = tavro::script::ScriptPreamble(file, table);
  const std::string first = preamble.substr(0, preamble.find('\n'));
  for (char c : first) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x20 && byte != 0x7F);
  }
  const auto names = tavro::script::ParseScriptNames(first);
  Check(names && names->file == file && names->table == table);
  tavro::script::ParseScriptNames(bytes);
  return 0;
}
