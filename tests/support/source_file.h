#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tavro::testing {

// Where a file of the source tree is, as README.md or tables/kana.tbl.
inline std::string SourcePath(const std::string& name) {
  return std::string(TAVRO_SOURCE_DIR) + "/" + name;
}

// A file of the source tree read whole; a failure of the test when there is
// none.
inline std::string SourceFile(const std::string& name) {
  std::ifstream in(SourcePath(name), std::ios::binary);
  EXPECT_TRUE(in) << name << " is not in the source tree";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tavro::testing
