#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "script/encoder.h"
#include "script/script_format.h"
#include "script/string_text.h"
#include "table/translation_table.h"

namespace tavro::script {

// Whether `string` is as the file holds it now, the one rule by which
// insert keeps a string's bytes and dte leaves it out: `place` is the
// file's bytes at the string's offset, its length of them (fewer where the
// file ends before). It is when its end is still after its text and its
// text is the one those bytes decode to, as dump writes it (the bytes after
// the end unseen, as dump saw them where a string ends at a limit). The
// text is built in `builder`.
bool IsAsInFile(const ScriptString& string,
                std::span<const uint8_t> place,
                const table::TranslationTable& table,
                TextBuilder& builder);

// The same answer, sooner where the table's texts have one spelling each:
// the text is encoded (into `scratch`) and the bytes compared, which takes
// less than decoding them, and only where they differ are they decoded.
// `encoder` is of the same table.
bool IsAsInFile(const ScriptString& string,
                std::span<const uint8_t> place,
                const table::TranslationTable& table,
                TextBuilder& builder,
                Encoder& encoder,
                std::vector<uint8_t>& scratch);

}  // namespace tavro::script
