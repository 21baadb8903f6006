#include "view/pair_text.h"

#include "host/text.h"

namespace tavro::view {

std::string_view ByteText(const table::TranslationTable& table, uint8_t b) {
  const std::string& entry = table.Entry(b);
  return entry.empty() ? std::string_view(".") : std::string_view(entry);
}

std::string PairText(std::string_view t1, std::string_view t2) {
  using host::EqualsIgnoreCase;
  if (EqualsIgnoreCase(t1, "<small tsu>")) {
    // The small tsu doubles the consonant that follows it.
    return std::string(t2.substr(0, 1)) + std::string(t2);
  }
  static constexpr struct {
    std::string_view placeholder;
    std::string_view ending;
  } kGlides[] = {{"<small ya>", "ya"}, {"<small yu>", "yu"}, {"<small yo>", "yo"}};
  for (const auto& glide : kGlides) {
    if (EqualsIgnoreCase(t2, glide.placeholder) && !t1.empty() &&
        (t1.back() == 'i' || t1.back() == 'I')) {
      return std::string(t1.substr(0, t1.size() - 1)) + std::string(glide.ending);
    }
  }
  return std::string(t1) + std::string(t2);
}

}  // namespace tavro::view
