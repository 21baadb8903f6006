#include "base/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavro::base {
namespace {

// Each piece of work is done once; a piece that throws stops the rest and
// its exception reaches the caller, and the pool works on afterwards.
TEST(ThreadPool, RunsEachPieceOnceAndHandsOnTheFirstFailure) {
  ThreadPool pool;
  std::vector<std::atomic<int>> done(1000);
  pool.For(
      done.size(), [&](size_t k) { ++done[k]; }, 1);
  for (const std::atomic<int>& d : done) {
    ASSERT_EQ(d.load(), 1);
  }
  for (const size_t n : {size_t{5}, size_t{1000}}) {  // serial and shared
    EXPECT_THROW(pool.For(
                     n,
                     [&](size_t k) {
                       if (k == 3) {
                         throw std::runtime_error("piece 3");
                       }
                     },
                     100),
                 std::runtime_error);
  }
  std::atomic<size_t> sum = 0;
  pool.For(
      100, [&](size_t k) { sum += k; }, 1);
  EXPECT_EQ(sum.load(), 4950u);
}

// Pieces are taken one at a time in order, never more than the slots ahead
// of the next to take, on this thread when asked; a pool of one thread, the
// caller alone, does the same.
TEST(ThreadPool, TakesPiecesInOrderABoundedNumberAhead) {
  for (const size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    ThreadPool pool(threads);
    for (const bool here : {false, true}) {
      std::vector<size_t> slots(3);
      std::atomic<size_t> taken = 0;
      std::atomic<bool> too_far = false;
      std::atomic<int> taking = 0;
      std::vector<size_t> order;
      const std::thread::id caller = std::this_thread::get_id();
      bool elsewhere = false;
      MakeInOrder(
          pool, 500, slots,
          [&](size_t k, size_t& slot) {
            too_far = too_far || k >= taken + slots.size();
            slot = k * k;
          },
          [&](size_t k, const size_t& slot) {
            EXPECT_EQ(++taking, 1) << "one take at a time";
            EXPECT_EQ(slot, k * k);
            order.push_back(k);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            ++taken;
            --taking;
          },
          here);
      EXPECT_FALSE(too_far) << threads;
      ASSERT_EQ(order.size(), 500u);
      for (size_t k = 0; k < order.size(); ++k) {
        ASSERT_EQ(order[k], k);
      }
      if (here) {
        EXPECT_FALSE(elsewhere) << threads;
      }
    }
  }
}

// A take that says stop, or throws, ends the work: of 10000 pieces, none
// past those already allowed begins, and the exception reaches the caller.
TEST(ThreadPool, AStopOrAFailureEndsTheWork) {
  ThreadPool pool(4);
  std::vector<int> slots(4);
  for (const bool fail : {false, true}) {
    std::atomic<size_t> begun = 0;
    auto run = [&] {
      MakeInOrder(
          pool, 10000, slots, [&](size_t, int&) { ++begun; },
          [&](size_t k, int&) {
            if (k == 20) {
              if (fail) {
                throw std::runtime_error("piece 20");
              }
              return false;
            }
            return true;
          });
    };
    if (fail) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      run();
    }
    // Only those within the slots past it had begun.
    EXPECT_LE(begun.load(), 21 + slots.size()) << fail;
  }
}

// Work asked for from inside a piece gets done, however busy the workers
// are, and callers on several threads share the pool.
TEST(ThreadPool, WorkInsidePiecesAndFromSeveralThreadsIsDone) {
  ThreadPool pool(3);
  std::atomic<size_t> sum = 0;
  std::vector<std::jthread> callers;
  callers.reserve(4);
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      pool.For(
          20,
          [&](size_t) {
            pool.For(
                50, [&](size_t k) { sum += k; }, 1);
          },
          1);
    });
  }
  callers.clear();
  EXPECT_EQ(sum.load(), 4u * 20u * 1225u);
}

// The workers leave a resize or a continue to the thread that waits for it.
TEST(ThreadPool, WorkersLeaveSignalsToTheOtherThreads) {
  ThreadPool pool(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> on_workers = 0;
  std::atomic<int> taking_signals = 0;
  pool.For(
      40,
      [&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::this_thread::get_id() == caller) {
          return;
        }
        ++on_workers;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (const int sig : {SIGWINCH, SIGCONT, SIGTERM, SIGINT}) {
          taking_signals += sigismember(&mask, sig) == 1 ? 0 : 1;
        }
      },
      1);
  EXPECT_GT(on_workers.load(), 0);
  EXPECT_EQ(taking_signals.load(), 0);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGWINCH), 0) << "the caller's mask is left as it was";
}

}  // namespace
}  // namespace tavro::base
