#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tavro::base {

// The machine's threads, kept for work done in many short rounds.
class ThreadPool {
 public:
  ThreadPool() {
    const unsigned threads = std::max<unsigned>(1, std::thread::hardware_concurrency());
    for (unsigned t = 1; t < threads; ++t) {
      workers_.emplace_back([this] { Work(); });
    }
  }
  ~ThreadPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
  }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  size_t threads() const { return workers_.size() + 1; }

  // Runs f(k) for k in [0, n), this thread working too, when there are at
  // least `worth_sharing` pieces of work: below that, waking the others
  // costs more than it saves. The first exception any f(k) throws is thrown
  // here once all have stopped; the pieces not yet begun are then skipped.
  void For(size_t n, const std::function<void(size_t)>& f, size_t worth_sharing = 32) {
    if (n < worth_sharing || workers_.empty()) {
      for (size_t k = 0; k < n; ++k) {
        f(k);
      }
      return;
    }
    {
      std::lock_guard lock(mutex_);
      job_ = &f;
      size_ = n;
      next_ = 0;
      busy_ = workers_.size();
      ++round_;
    }
    wake_.notify_all();
    Share(f, n);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
    if (failure_) {
      std::rethrow_exception(std::exchange(failure_, nullptr));
    }
  }

 private:
  void Share(const std::function<void(size_t)>& f, size_t n) {
    for (size_t k = next_++; k < n; k = next_++) {
      try {
        f(k);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) {
          failure_ = std::current_exception();
        }
        next_ = n;
      }
    }
  }
  void Work() {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(size_t)>* job = nullptr;
      size_t n = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) {
          return;
        }
        seen = round_;
        job = job_;
        n = size_;
      }
      Share(*job, n);
      {
        std::lock_guard lock(mutex_);
        --busy_;
      }
      done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t size_ = 0;
  std::atomic<size_t> next_{0};
  size_t busy_ = 0;
  uint64_t round_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;         // the first a piece of work threw
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// Makes pieces [0, n) on the pool's threads as they come free, make(k, slot),
// and hands each to take(k, slot) on a thread of its own in the order of k,
// as soon as those before it are taken: no thread waits for the slowest of
// a batch, and at most slots.size() pieces are made ahead of the one taken
// next, the slot of piece k serving piece k + slots.size() once taken. The
// first exception make or take throws stops the pieces not yet begun, and is
// thrown here once all have stopped.
template <typename Slot, typename Make, typename Take>
void MakeInOrder(ThreadPool& pool, size_t n, std::vector<Slot>& slots, Make make, Take take) {
  std::mutex mutex;
  std::condition_variable slot_free;
  std::condition_variable made;
  std::vector<bool> ready(slots.size(), false);  // made and not yet taken
  size_t taken = 0;
  bool stopped = false;
  auto stop = [&] {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    slot_free.notify_all();
    made.notify_all();
  };
  std::exception_ptr take_failure;
  std::thread taker([&] {
    for (size_t k = 0; k < n; ++k) {
      const size_t slot = k % slots.size();
      {
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return stopped || ready[slot]; });
        if (!ready[slot]) {
          return;
        }
      }
      try {
        take(k, slots[slot]);
      } catch (...) {
        take_failure = std::current_exception();
        stop();
        return;
      }
      {
        std::lock_guard lock(mutex);
        ready[slot] = false;
        taken = k + 1;
      }
      slot_free.notify_all();
    }
  });
  try {
    pool.For(
        n,
        [&](size_t k) {
          const size_t slot = k % slots.size();
          {
            std::unique_lock lock(mutex);
            slot_free.wait(lock, [&] { return stopped || k < taken + slots.size(); });
            if (stopped) {
              return;
            }
          }
          try {
            make(k, slots[slot]);
          } catch (...) {
            stop();
            throw;
          }
          {
            std::lock_guard lock(mutex);
            ready[slot] = true;
          }
          made.notify_all();
        },
        1);
  } catch (...) {
    taker.join();
    throw;
  }
  taker.join();
  if (take_failure) {
    std::rethrow_exception(take_failure);
  }
}

}  // namespace tavro::base
