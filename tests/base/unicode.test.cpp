#include "base/unicode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <string>

namespace tavro::base {
namespace {

// The text pane lays out rows and the screen clips them by these widths;
// where the C library knows them too (in a UTF-8 locale), they must agree,
// or a terminal would draw a row wider or narrower than the pane.
TEST(CharCells, AgreesWithTheCLibraryOnTheCommonBlocks) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "no C.UTF-8 locale";
  }
  const struct {
    char32_t first;
    char32_t last;
  } blocks[] = {
      {0x20, 0x7E},     {0xA0, 0x2FF},    {0x300, 0x36F},   {0x3000, 0x30FF},
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF01, 0xFFEE},
  };
  for (const auto& block : blocks) {
    for (char32_t ch = block.first; ch <= block.last; ++ch) {
      const int expected = ::wcwidth(static_cast<wchar_t>(ch));
      if (expected < 0) {
        continue;  // not assigned
      }
      ASSERT_EQ(CharCells(ch), expected) << std::hex << static_cast<uint32_t>(ch);
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace tavro::base
