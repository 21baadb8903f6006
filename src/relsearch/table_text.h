#pragma once

#include <cstdint>
#include <string>

#include "relsearch/scan.h"
#include "relsearch/word.h"

namespace tavro::relsearch {

// A line-format table (UTF-8, LF line ends) that gives the whole alphabet
// at the values a hit implies: one `KEY=letter` line per letter, the key
// being the unit's bytes as they stand in the file ("41=A", or "4100=A" for
// 16-bit little endian), after one comment line that says where it came
// from. The caller makes sure the alphabet fits in the unit from
// `first_value` on, as every hit does.
// Gaps of an order given make no line.
std::string MakeTableText(const Word& word, Unit unit, const Hit& hit);
std::string MakeTableText(Alphabet alphabet, Unit unit, const Hit& hit);

}  // namespace tavro::relsearch
