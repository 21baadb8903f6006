#pragma once

// The whole window on the headless backend, on a working copy of
// `working_copy_bytes` bytes in a scratch folder that is the current
// directory while the fixture lives.
#include <fstream>
#include <string>

#include "app/window.h"
#include "editor/state.h"
#include "host/form.h"
#include "host/headless_backend.h"
#include "support/temp_folder.h"

namespace tavro::bench {

struct WindowFixture {
  explicit WindowFixture(size_t working_copy_bytes) {
    std::ofstream("Temp.dat", std::ios::binary) << std::string(working_copy_bytes, 'k');
    app::BuildWindow(form, state);
    form.Start();
  }

  testing::TempFolder folder;
  testing::InFolder in_folder{folder.path()};
  host::HeadlessBackend backend;
  host::Form form{backend};
  State state{form};
};

}  // namespace tavro::bench
