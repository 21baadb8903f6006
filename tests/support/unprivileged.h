#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace tavro::testing {

// Runs `check` as a user who may not read or write what others do: here
// when the tests do not run as root, else in a child process that has given
// root up for the user nobody (65534). Returns what `check` returned, false
// when the child could not give root up. The files `check` touches must be
// reachable by that user.
template <typename Check>
bool AsUnprivileged(Check check) {
  if (::geteuid() != 0) {
    return check();
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace tavro::testing
