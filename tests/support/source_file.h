#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tavro::testing {

// A file of the source tree, as README.md or tables/kana.tbl, read whole; a
// failure of the test when there is none.
inline std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name << " is not in the source tree";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tavro::testing
