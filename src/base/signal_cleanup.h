#pragma once

#include <string>
#include <vector>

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

// Every signal whose default action ends the process, real-time ones
// included.
std::vector<int> EndingSignals();

// For a program with no terminal to give back (the subcommands): every
// signal that would end it, and is not ignored, first removes the
// registered file and then ends it as it would have.
void RemoveRegisteredFileOnEndingSignals();

}  // namespace tavro::base
