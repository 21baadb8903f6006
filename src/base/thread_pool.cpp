#include "base/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace tavro::base {

namespace {

// The CPUs the program may run on: fewer than the machine has under
// taskset or a container's limit, and more threads than that only wait.
size_t UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max<size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

// One call's pieces, on the caller's stack: it returns only once no worker
// holds it any more.
struct ThreadPool::Batch {
  size_t n = 0;
  size_t ahead = 0;
  const std::function<void(size_t)>* make = nullptr;
  const std::function<bool(size_t)>* take = nullptr;  // null: none
  bool take_here = false;
  std::mutex mutex;
  std::condition_variable changed;  // the caller waits on it
  std::vector<char> ready;          // by slot: made and not yet taken
  size_t next = 0;                  // the pieces begun
  size_t finished = 0;
  size_t taken = 0;
  size_t running = 0;  // being made
  size_t queued = 0;   // workers asked to help, not yet helping
  size_t helpers = 0;  // workers asked to help, not yet done
  bool taking = false;
  bool stopped = false;
  bool caller_waiting = false;
  bool ending = false;  // the caller waits for the helpers to leave
  std::exception_ptr failure;

  size_t Reach() const { return take == nullptr ? n : std::min(n, taken + ahead); }
  bool Claimable() const { return !stopped && next < Reach(); }
  bool Done() const {
    return running == 0 && !taking && (stopped || (take == nullptr ? finished : taken) == n);
  }
  bool NextReady() const {
    return take != nullptr && !stopped && !taking && taken < n && ready[taken % ahead] != 0;
  }
  // Where the caller takes, it makes pieces only while no worker does, so
  // that taking is never held up behind a piece of its own.
  bool CallerMakes() const { return Claimable() && !(take_here && helpers > queued); }
  bool CallerHasWork() const {
    return ending ? helpers == 0 : CallerMakes() || Done() || (take_here && NextReady());
  }
  void NotifyCaller() {
    if (caller_waiting && CallerHasWork()) {
      changed.notify_one();
    }
  }
};

ThreadPool::ThreadPool() : ThreadPool(UsableCpus()) {}

ThreadPool::ThreadPool(size_t threads) {
  // The workers outlive the work and would otherwise take signals the main
  // thread waits for: a resize or a continue has to wake its poll. They
  // keep only those that a fault of their own raises.
  sigset_t all;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    sigdelset(&all, fault);
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &all, &before);
  for (size_t t = 1; t < threads; ++t) {
    workers_.emplace_back([this] { Work(); });
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

ThreadPool& ThreadPool::Shared() {
  // Never destroyed: joining its workers at exit would wait on work that
  // another thread may still have going.
  static ThreadPool* const pool = new ThreadPool();
  return *pool;
}

void ThreadPool::For(size_t n, const std::function<void(size_t)>& f, size_t worth_sharing) {
  if (n < worth_sharing || workers_.empty()) {
    for (size_t k = 0; k < n; ++k) {
      f(k);
    }
    return;
  }
  // Each piece begun costs a turn at the batch's lock: many small pieces go
  // in runs, a few a thread, so that the threads seldom meet there.
  const size_t runs = std::min(n, 4 * threads());
  if (runs == n) {
    InOrder(n, n, f, nullptr);
    return;
  }
  const std::function<void(size_t)> run = [&](size_t r) {
    for (size_t k = n * r / runs; k < n * (r + 1) / runs; ++k) {
      f(k);
    }
  };
  InOrder(runs, runs, run, nullptr);
}

void ThreadPool::InOrder(size_t n,
                         size_t ahead,
                         const std::function<void(size_t)>& make,
                         const std::function<bool(size_t)>& take,
                         bool take_here) {
  if (n == 0) {
    return;
  }
  Batch batch;
  batch.n = n;
  batch.ahead = std::max<size_t>(ahead, 1);
  batch.make = &make;
  batch.take_here = take_here;
  if (take) {
    batch.take = &take;
    batch.ready.assign(batch.ahead, 0);
  }
  Help(batch, true);
  // Workers asked to help and not yet come are told not to; those helping
  // leave once they find no piece.
  size_t withdrawn = 0;
  {
    std::lock_guard lock(mutex_);
    const auto mine = [&](const Task& task) { return task.batch == &batch; };
    withdrawn = static_cast<size_t>(std::ranges::count_if(tasks_, mine));
    std::erase_if(tasks_, mine);
  }
  std::unique_lock lock(batch.mutex);
  batch.queued -= withdrawn;
  batch.helpers -= withdrawn;
  batch.ending = true;
  batch.caller_waiting = true;
  batch.changed.wait(lock, [&] { return batch.helpers == 0; });
  if (batch.failure) {
    std::rethrow_exception(batch.failure);
  }
}

void ThreadPool::Work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;
      }
      task = tasks_.front();
      tasks_.pop_front();
    }
    Help(*task.batch, false);
  }
}

void ThreadPool::Fail(Batch& batch) {
  if (!batch.failure) {
    batch.failure = std::current_exception();
  }
  batch.stopped = true;
}

// Asks for as many more workers as there are pieces that may begin and no
// one to begin them, within the pool's; tells the caller if it waits.
void ThreadPool::Wake(Batch& batch) {
  if (!batch.Claimable()) {
    return;
  }
  const size_t open = batch.Reach() - batch.next;
  const size_t coming = batch.queued + (batch.caller_waiting ? 1 : 0);
  batch.NotifyCaller();
  // One more at a time, and another as each begins a piece: short pieces
  // the threads at work keep up with wake no more.
  const size_t idle = workers_.size() - std::min(workers_.size(), batch.helpers);
  const size_t more = open > coming && idle > 0 && batch.queued == 0 ? 1 : 0;
  if (more == 0) {
    return;
  }
  batch.queued += more;
  batch.helpers += more;
  {
    std::lock_guard lock(mutex_);
    tasks_.insert(tasks_.end(), more, Task{.batch = &batch});
  }
  for (size_t k = 0; k < more; ++k) {
    wake_.notify_one();
  }
}

void ThreadPool::TakeReady(Batch& batch, std::unique_lock<std::mutex>& lock) {
  batch.taking = true;
  while (!batch.stopped && batch.taken < batch.n && batch.ready[batch.taken % batch.ahead] != 0) {
    const size_t k = batch.taken;
    lock.unlock();
    bool go_on = true;
    try {
      go_on = (*batch.take)(k);
      lock.lock();
    } catch (...) {
      lock.lock();
      Fail(batch);
      break;
    }
    batch.ready[k % batch.ahead] = 0;
    ++batch.taken;
    if (!go_on) {
      batch.stopped = true;
    }
  }
  batch.taking = false;
  Wake(batch);  // slots came free
}

// Makes the pieces there are, taking those that are next; the caller stays
// until all are done, a worker leaves when it finds none.
void ThreadPool::Help(Batch& batch, bool caller) {
  std::unique_lock lock(batch.mutex);
  if (!caller) {
    --batch.queued;
  }
  for (;;) {
    if (caller && batch.take_here && batch.NextReady()) {
      TakeReady(batch, lock);
      continue;
    }
    if (caller ? batch.CallerMakes() : batch.Claimable()) {
      const size_t k = batch.next++;
      ++batch.running;
      Wake(batch);
      lock.unlock();
      try {
        (*batch.make)(k);
        lock.lock();
      } catch (...) {
        lock.lock();
        Fail(batch);
      }
      --batch.running;
      ++batch.finished;
      if (batch.take != nullptr && !batch.stopped) {
        batch.ready[k % batch.ahead] = 1;
        if (!batch.taking && (caller || !batch.take_here)) {
          TakeReady(batch, lock);
        }
      }
      batch.NotifyCaller();
      continue;
    }
    if (!caller) {
      --batch.helpers;
      batch.NotifyCaller();
      return;
    }
    if (batch.Done()) {
      return;
    }
    batch.caller_waiting = true;
    batch.changed.wait(lock, [&] { return batch.CallerHasWork(); });
    batch.caller_waiting = false;
  }
}

}  // namespace tavro::base
