#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavro::base {
namespace {

std::vector<std::string> AllLines(std::string_view text, TextLines::Ends ends) {
  std::vector<std::string> lines;
  TextLines reader(text, ends);
  for (std::string_view line; reader.Next(line);) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.number(), std::ssize(lines));
  }
  return lines;
}

// Tables end a line at LF, CR LF or CR; scripts only at LF, so that a lone
// CR stays in a string's text while a CR LF file reads as an LF one.
TEST(TextLines, EndLinesAsTablesAndScriptsDo) {
  using Ends = TextLines::Ends;
  using Lines = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Lines any;
    Lines line_feed;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a"}},
      {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"a\rb\n", {"a", "b"}, {"a\rb"}},
      {"a\r\r\n", {"a", ""}, {"a\r"}},
      {"\n", {""}, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllLines(c.text, Ends::kAny), c.any) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(AllLines(c.text, Ends::kLineFeed), c.line_feed)
        << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace tavro::base
