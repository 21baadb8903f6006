#include "base/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Installed with SA_RESETHAND: the signal raised again is blocked until the
// handler returns, then takes its default action, so that the parent learns
// the true cause.
void OnEndingSignal(int sig) {
  RemoveRegisteredFile();
  ::raise(sig);
}

}  // namespace

std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,  SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGVTALRM};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    signals.push_back(sig);
  }
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  return signals;
}

void RemoveRegisteredFileOnEndingSignals() {
  for (int sig : EndingSignals()) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) {
      continue;  // ignored by whoever started us (nohup): it stays so
    }
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace tavro::base
