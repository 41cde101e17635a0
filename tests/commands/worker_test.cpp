/*
 * Checks the order, cancelling and shutdown of CommandWorker with jobs that record what they see.
 * Promises and futures fix the moment at which each side goes on, so the outcome does not hang on
 * timing. Jobs capture locals by reference, so these are declared before the worker, and the
 * results are read after the inner block has destroyed it.
 */
#include "commands/worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace dervalon::commands {
namespace {

using namespace std::chrono_literals;

TEST(CommandWorker, RunsJobsOneAtATimeInTheOrderPostedOffTheCallersThread) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> all_done;
  {
    CommandWorker worker;
    for (int i = 0; i < 50; ++i) {
      worker.post(
          [&, i](const std::atomic<bool>&) {
            // No lock is needed: the jobs run one after another on a single thread, and the test
            // reads the vectors after that thread is done.
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (i == 49) all_done.set_value();
          },
          i % 2 == 0);
    }
    // The wait must come before the block ends, since destroying the worker drops jobs still
    // queued.
    ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  }
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  for (const auto id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

// The first job spins until cancelled, then waits for `release`, which is set after cancel()
// returns, so the queued jobs start after the cancel. The one posted with false sees a clear flag;
// the one posted with true still runs, but with its flag set.
TEST(CommandWorker, CancelReachesTheRunningJobAndTheQueuedCancellableOnes) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::vector<std::string> seen;
  std::promise<void> finished;
  {
    CommandWorker worker;
    worker.post(
        [&](const std::atomic<bool>& cancelled) {
          started.set_value();
          while (!cancelled) std::this_thread::sleep_for(1ms);
          seen.push_back("running: cancelled");
          released.wait();
        },
        true);
    worker.post(
        [&](const std::atomic<bool>& c) {
          seen.push_back(c ? "delete: cancelled" : "delete: runs");
        },
        false);
    worker.post(
        [&](const std::atomic<bool>& c) {
          seen.push_back(c ? "export: cancelled" : "export: runs");
        },
        true);
    worker.post([&](const std::atomic<bool>&) { finished.set_value(); }, false);
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    worker.cancel();
    release.set_value();
    ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
    // A job posted after the cancel is not cancelled.
    std::promise<bool> later;
    worker.post([&](const std::atomic<bool>& c) { later.set_value(c.load()); }, true);
    EXPECT_FALSE(later.get_future().get());
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"running: cancelled", "delete: runs", "export: cancelled"}));
}

TEST(CommandWorker, GoingAwayCancelsTheRunningJobAndDropsTheQueuedOnes) {
  std::promise<void> started;
  bool queued_ran = false;
  bool running_saw_cancel = false;
  {
    CommandWorker worker;
    worker.post(
        [&](const std::atomic<bool>& cancelled) {
          started.set_value();
          while (!cancelled) std::this_thread::sleep_for(1ms);
          running_saw_cancel = true;
        },
        true);
    worker.post([&](const std::atomic<bool>&) { queued_ran = true; }, false);
    // The first job must be running before the worker goes away, or it would be dropped from the
    // queue too.
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_TRUE(running_saw_cancel);
  // Dropping also applies to jobs posted with false, which cancel() leaves alone.
  EXPECT_FALSE(queued_ran);
}

}  // namespace
}  // namespace dervalon::commands
