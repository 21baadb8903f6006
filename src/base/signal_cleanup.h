#pragma once

#include <string>

namespace tavro::base {

// While it lives, names the one file that a signal ending the program must
// remove: the unfinished temporary file of a copy, which may be hundreds of
// megabytes. One at a time; a second registration while one lives replaces
// it until it goes. A path too long to keep is not registered.
class RemoveOnSignal {
 public:
  explicit RemoveOnSignal(const std::string& path);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
};

// For signal handlers: removes the registered file, if any. Only
// async-signal-safe calls (unlink).
void RemoveRegisteredFile() noexcept;

}  // namespace tavro::base
