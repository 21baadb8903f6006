#include "base/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tavro::base {

namespace {

// A signal handler can reach nothing but static storage, so the path is
// copied here while `armed` is 0 and only then armed.
struct Registered {
  char path[4096] = {};
  volatile sig_atomic_t armed = 0;
};
Registered g_registered;

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& path) {
  g_registered.armed = 0;
  if (path.size() < sizeof g_registered.path) {
    std::memcpy(g_registered.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_registered.armed = 1;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  g_registered.armed = 0;
}

void RemoveRegisteredFile() noexcept {
  if (g_registered.armed) {
    g_registered.armed = 0;
    ::unlink(g_registered.path);
  }
}

}  // namespace tavro::base
