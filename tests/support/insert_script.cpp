#include "support/insert_script.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "files/file_bytes.h"
#include "script/inserter.h"

namespace tavro::testing {

void ApplyChanges(std::span<const files::Change> changes, std::vector<uint8_t>& data) {
  for (const files::Change& change : changes) {
    std::ranges::copy(change.bytes, data.begin() + static_cast<std::ptrdiff_t>(change.offset));
  }
}

std::vector<script::InsertError> InsertScript(const table::TranslationTable& table,
                                              const script::Script& script,
                                              const script::InsertOptions& options,
                                              std::vector<uint8_t>& data) {
  const files::FileBytes bytes(data);
  if (const std::optional<script::InsertError> past =
          script::insertion::PointersPastTheEnd(script.pointers, bytes.size())) {
    return {*past};
  }
  script::insertion::Inserter inserter(table, script.pointers, options, bytes);
  inserter.KeepAll();  // strings may come in any order
  for (const script::ScriptString& string : script.strings) {
    inserter.Add(string);
  }
  std::vector<files::Change> changes;
  std::vector<script::InsertError> errors = inserter.Finish(changes, nullptr);
  // The changes point into the inserter: made before it goes.
  ApplyChanges(changes, data);
  return errors;
}

}  // namespace tavro::testing
