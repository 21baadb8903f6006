#include "host/parameter_forms.h"

#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host {
namespace {

std::vector<int> Range(int from, int to) {
  std::vector<int> values(static_cast<size_t>(to - from));
  std::iota(values.begin(), values.end(), from);
  return values;
}

// The text with Esc as \e, for the failure messages.
std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c == '\033' ? std::string("\\e") : std::string(1, c);
  }
  return out;
}

// Each form gives what the terminal library's interpreter gives, over the
// parameters the output asks for and past them.
TEST(ParameterForm, GivesWhatTiparmGives) {
  struct Case {
    const char* text;
    std::vector<int> firsts;
    std::vector<int> seconds;
  };
  const std::vector<int> numbers = Range(0, 301);
  const std::vector<int> colours = Range(0, 256);
  const std::vector<int> printable = Range(0x20, 0x7F);
  const std::vector<int> none = {0};
  const std::vector<int> counts = {1, 2, 5, 6, 9, 10, 11, 99, 100, 101, 1000};
  const Case cases[] = {
      {"\033[%p1%dC", numbers, none},
      {"\033[%p1%dA", numbers, none},
      {"\033[%i%p1%dG", numbers, none},
      {"\033[%i%p1%dd", numbers, none},
      {"\033[%i%p1%d;%p2%dH", numbers, {0, 1, 8, 9, 10, 79, 99, 100, 299}},
      {"\033[3%p1%dm", colours, none},
      {"\033[4%p1%dm", colours, none},
      {"\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", colours, none},
      {"\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m", colours, none},
      {"%p1%c\033[%p2%{1}%-%db", printable, counts},
  };
  for (const Case& c : cases) {
    const std::optional<ParameterForm> form = ParameterForm::Of(c.text);
    ASSERT_TRUE(form.has_value()) << Shown(c.text);
    for (const int first : c.firsts) {
      for (const int second : c.seconds) {
        const char* expected = tiparm(c.text, first, second);
        ASSERT_NE(expected, nullptr);
        ASSERT_EQ((*form)(first, second), expected)
            << Shown(c.text) << " " << first << " " << second;
      }
    }
  }
}

TEST(ParameterForm, LeavesOtherFormsToTiparm) {
  const char* const others[] = {
      "\033[%p1%d",                      // no final character
      "\033[%p1%d\033",                  // not a final character
      "\033[%p2%dC",                     // the second parameter
      "\033[%p1%d;%p2%dH",               // no %i
      "\033[%i%p2%d;%p1%dH",             // row and column the other way
      "\033[3%?%p1%{1}%=%t4%e%p1%d%;m",  // colours in another order
      "\033[38;5;%p1%dm",                // 256 colours only
      "%p1%c\033[%p2%db",                // the count, not one less
      "\033Y%p1%' '%+%c%p2%' '%+%c",     // VT52
      "",
  };
  for (const char* text : others) {
    EXPECT_FALSE(ParameterForm::Of(text).has_value()) << Shown(text);
  }
}

}  // namespace
}  // namespace tavro::host
