#include "script/unchanged.h"

#include <algorithm>

namespace tavro::script {

namespace {

// Whether the file's bytes hold the string's end after its text, as they
// must for it to be as in the file.
bool EndInPlace(const ScriptString& string, std::span<const uint8_t> place) {
  if (std::ssize(place) < string.length || string.text_length() < 0) {
    return false;
  }
  const auto text_length = static_cast<size_t>(string.text_length());
  // A script inserted before may have moved the end since it was dumped.
  return std::ranges::equal(place.subspan(text_length, string.end.size()), string.end);
}

}  // namespace

bool IsAsInFile(const ScriptString& string,
                std::span<const uint8_t> place,
                const table::TranslationTable& table,
                TextBuilder& builder) {
  if (!EndInPlace(string, place)) {
    return false;
  }
  const auto text_length = static_cast<size_t>(string.text_length());
  return TextOfBytes(builder, table, place.first(text_length), string.end, string.offset) ==
         string.text;
}

bool IsAsInFile(const ScriptString& string,
                std::span<const uint8_t> place,
                const table::TranslationTable& table,
                TextBuilder& builder,
                Encoder& encoder,
                std::vector<uint8_t>& scratch) {
  if (!EndInPlace(string, place)) {
    return false;
  }
  // One spelling: the bytes that read as the text are the ones it encodes to.
  if (encoder.unique_spelling()) {
    EncodeFailure failure;
    if (encoder.Encode(string.text, string.offset, string.end, scratch, failure, true, {}, {},
                       !string.end.empty()) &&
        std::ranges::equal(scratch, place.first(static_cast<size_t>(string.text_length())))) {
      return true;
    }
  }
  return IsAsInFile(string, place, table, builder);
}

}  // namespace tavro::script
