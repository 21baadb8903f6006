#pragma once

// The whole window on the headless backend, on a working copy of
// `working_copy_bytes` bytes in a scratch folder that is the current
// directory while the fixture lives.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/window.h"
#include "editor/state.h"
#include "host/form.h"
#include "host/headless_backend.h"

namespace tavro::bench {

struct WindowFixture {
  explicit WindowFixture(size_t working_copy_bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    dir = pattern;
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("Temp.dat", std::ios::binary) << std::string(working_copy_bytes, 'k');
    app::BuildWindow(form, state);
    form.Start();
  }
  ~WindowFixture() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;

  std::filesystem::path dir, old;
  host::HeadlessBackend backend;
  host::Form form{backend};
  State state{form};
};

}  // namespace tavro::bench
