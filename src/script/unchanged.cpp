#include "script/unchanged.h"

#include <algorithm>

namespace tavro::script {

bool IsAsInFile(const ScriptString& string,
                std::span<const uint8_t> place,
                const table::TranslationTable& table,
                TextBuilder& builder) {
  if (std::ssize(place) < string.length || string.text_length() < 0) {
    return false;
  }
  const auto text_length = static_cast<size_t>(string.text_length());
  // A script inserted before may have moved the end since it was dumped.
  if (!std::ranges::equal(place.subspan(text_length, string.end.size()), string.end)) {
    return false;
  }
  return TextOfBytes(builder, table, place.first(text_length), string.end, string.offset) ==
         string.text;
}

}  // namespace tavro::script
