#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

}  // namespace
}  // namespace tavro::base
