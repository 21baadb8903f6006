#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tavro::base {

// The machine's threads, for work done in pieces. Shared() is made once and
// kept; a worker is woken only when a piece is there for it, and the thread
// that asks for the work makes pieces too, so that work asked for from
// inside a piece still gets done when every worker is busy.
class ThreadPool {
 public:
  // As many threads as the program may run on at once (its CPU affinity).
  ThreadPool();
  explicit ThreadPool(size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The pool of the whole program, made at its first use.
  static ThreadPool& Shared();

  // The threads pieces are made on: the workers and the caller.
  size_t threads() const { return workers_.size() + 1; }

  // Runs f(k) for k in [0, n), this thread working too, when there are at
  // least `worth_sharing` pieces of work: below that, waking the others
  // costs more than it saves. The first exception any f(k) throws is thrown
  // here once all have stopped; the pieces not yet begun are then skipped.
  void For(size_t n, const std::function<void(size_t)>& f, size_t worth_sharing = 32);

  // Makes pieces [0, n), make(k), on the workers and this thread, at most
  // `ahead` of them past the next to take, and takes each, take(k), one at
  // a time in the order of k: on this thread with `take_here` (for what
  // shows progress or touches the screen), else on whichever thread made
  // the piece that let it be taken. An empty `take` takes none; one that
  // returns false stops the pieces not yet begun. The first exception make
  // or take throws stops them too, and is thrown here once all have
  // stopped.
  void InOrder(size_t n,
               size_t ahead,
               const std::function<void(size_t)>& make,
               const std::function<bool(size_t)>& take,
               bool take_here = false);

 private:
  struct Batch;
  // A worker asked to help with a batch.
  struct Task {
    Batch* batch = nullptr;
  };
  void Work();
  void Help(Batch& batch, bool caller);
  void TakeReady(Batch& batch, std::unique_lock<std::mutex>& lock);
  void Wake(Batch& batch);
  static void Fail(Batch& batch);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// Makes pieces [0, n) on the pool's threads as they come free, make(k, slot),
// and hands each to take(k, slot) in the order of k, as soon as those before
// it are taken: no thread waits for the slowest of a batch, and at most
// slots.size() pieces are made ahead of the one taken next, the slot of
// piece k serving piece k + slots.size() once taken. A take that returns
// false stops the pieces not yet begun; with `take_here` every take runs on
// this thread. The first exception make or take throws stops them too, and
// is thrown here once all have stopped.
template <typename Slot, typename Make, typename Take>
void MakeInOrder(ThreadPool& pool,
                 size_t n,
                 std::vector<Slot>& slots,
                 Make make,
                 Take take,
                 bool take_here = false) {
  const size_t ahead = slots.size();
  pool.InOrder(
      n, ahead, [&](size_t k) { make(k, slots[k % ahead]); },
      [&](size_t k) {
        if constexpr (std::is_same_v<decltype(take(k, slots[k % ahead])), bool>) {
          return take(k, slots[k % ahead]);
        } else {
          take(k, slots[k % ahead]);
          return true;
        }
      },
      take_here);
}

}  // namespace tavro::base
