#include "host/character_widths.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>

#include "base/cp437.h"

namespace tavro::host {

namespace {

// A character type locale of UTF-8: the user's, or where that is another
// one, C.UTF-8 (or en_US.UTF-8, for C libraries without it). The glyphs of
// code page 437 need a Unicode terminal; almost every one is, even where the
// locale was left at "C".
locale_t NewUtf8Locale() {
  for (const char* name : {"", "C.UTF-8", "en_US.UTF-8"}) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (locale == nullptr) {
      continue;
    }
    const char* codeset = nl_langinfo_l(CODESET, locale);
    if (codeset != nullptr &&
        (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) {
      return locale;
    }
    freelocale(locale);
  }
  return nullptr;
}

}  // namespace

CharacterWidths::~CharacterWidths() {
  if (locale_ != nullptr) {
    uselocale(LC_GLOBAL_LOCALE);
    freelocale(locale_);
  }
}

int CharacterWidths::operator()(char32_t ch) {
  if (base::UnicodeToCp437(ch)) {
    return 1;
  }
  if (!loaded_) {
    locale_ = NewUtf8Locale();
    if (locale_ != nullptr) {
      uselocale(locale_);
    }
    loaded_ = true;
  }
  return ::wcwidth(static_cast<wchar_t>(ch));
}

}  // namespace tavro::host
