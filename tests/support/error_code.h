#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"

namespace tavro::testing {

// The code of the run-time error `action` throws; a failure of the test
// when it throws none.
inline base::ErrorCode ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const base::RuntimeError& error) {
    return error.code();
  }
  ADD_FAILURE() << "no run-time error";
  return base::ErrorCode::kOutOfMemory;
}

}  // namespace tavro::testing
