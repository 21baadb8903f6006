#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "files/write_changes.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "table/translation_table.h"

namespace tavro::testing {

// Makes the changes in `data`.
void ApplyChanges(std::span<const files::Change> changes, std::vector<uint8_t>& data);

// A script made in code, its strings in any order, inserted at once, its
// changes made in `data`; `data` is left as it was when any string fails.
// The program inserts only scripts it reads (script::InsertScriptText).
std::vector<script::InsertError> InsertScript(const table::TranslationTable& table,
                                              const script::Script& script,
                                              const script::InsertOptions& options,
                                              std::vector<uint8_t>& data);

}  // namespace tavro::testing
