#include "view/pair_text.h"

#include "base/text.h"

namespace tavro::view {

namespace {

using base::EqualsIgnoreCase;

bool IsSmallTsu(std::string_view t) {
  return EqualsIgnoreCase(t, "<small tsu>");
}

// The ending a small ya, yu or yo in t2 gives a syllable t1 that ends in i,
// or empty when the two do not join that way.
std::string_view GlideEnding(std::string_view t1, std::string_view t2) {
  static constexpr struct {
    std::string_view placeholder;
    std::string_view ending;
  } kGlides[] = {{"<small ya>", "ya"}, {"<small yu>", "yu"}, {"<small yo>", "yo"}};
  if (t1.empty() || (t1.back() != 'i' && t1.back() != 'I')) {
    return {};
  }
  for (const auto& glide : kGlides) {
    if (EqualsIgnoreCase(t2, glide.placeholder)) {
      return glide.ending;
    }
  }
  return {};
}

}  // namespace

std::string_view ByteText(const table::TranslationTable& table, uint8_t b) {
  const std::string& entry = table.Entry(b);
  return entry.empty() ? std::string_view(".") : std::string_view(entry);
}

bool MayJoinAsFirst(std::string_view t1) {
  return IsSmallTsu(t1) || (!t1.empty() && (t1.back() == 'i' || t1.back() == 'I'));
}

bool PairJoins(std::string_view t1, std::string_view t2) {
  return IsSmallTsu(t1) || !GlideEnding(t1, t2).empty();
}

std::string PairText(std::string_view t1, std::string_view t2) {
  if (IsSmallTsu(t1)) {
    // The small tsu doubles the consonant that follows it.
    return std::string(t2.substr(0, 1)) + std::string(t2);
  }
  if (std::string_view ending = GlideEnding(t1, t2); !ending.empty()) {
    return std::string(t1.substr(0, t1.size() - 1)) + std::string(ending);
  }
  return std::string(t1) + std::string(t2);
}

}  // namespace tavro::view
