/*
 * Checks that the task runtime starts tasks while others wait, turns exceptions from blocking jobs
 * into error texts, and does not hang on destruction when a task is stuck. The waits in the first
 * test have time limits, so a runtime that starts too few tasks fails the test instead of blocking
 * it.
 */
#include "ipc/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>

namespace quorin::desktop::ipc {
namespace {

// Released only once `expected` tasks are inside it at the same time.
class Gate {
 public:
  explicit Gate(int expected) : expected_(expected) {}
  // Returns false after ten seconds without enough arrivals. The count never goes down, so a gate
  // serves one round only.
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int expected_;
  int arrived_ = 0;
};

TEST(Runtime, WaitingTasksDoNotKeepOthersFromStarting) {
  constexpr int kTasks = 12;
  // Declared outside the runtime's block because the tasks hold references to these objects, which
  // must outlive the runtime.
  Gate gate(kTasks);
  std::atomic<int> released{0};
  std::promise<void> done;
  {
    Runtime runtime;
    for (int k = 0; k < kTasks; ++k) {
      runtime.spawn([&] {
        // Only the twelfth increment equals kTasks, so the promise is set once; a second set_value
        // would throw.
        if (gate.arrive_and_wait() && ++released == kTasks) done.set_value();
      });
    }
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  EXPECT_EQ(released.load(), kTasks);
}

TEST(Runtime, BlockingJobsRunInsideTasksAndReportFailures) {
  Runtime runtime;
  std::promise<std::string> outcome;
  runtime.spawn([&] {
    std::string seen;
    int value = 0;
    // value is read right after the call, so run_blocking must not return before the job has
    // finished.
    auto ok = runtime.run_blocking([&] { value = 42; });
    seen += ok ? "ok " + std::to_string(value) : ok.error();
    auto thrown = runtime.run_blocking([] { throw std::runtime_error("model missing"); });
    seen += "; " + thrown.error();
    auto oom = runtime.run_blocking([] { throw std::bad_alloc(); });
    seen += "; " + oom.error();
    // An int has no what() text, so a fixed message is expected.
    auto odd = runtime.run_blocking([] { throw 3; });
    seen += "; " + odd.error();
    outcome.set_value(seen);
  });
  EXPECT_EQ(outcome.get_future().get(), "ok 42; model missing; std::bad_alloc; unknown exception");
}

TEST(Runtime, EndingDoesNotWaitForeverOnAStuckTask) {
  // The task shares ownership of the promises because it runs on after the runtime is gone.
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  auto started = std::make_shared<std::promise<void>>();
  const auto begin = std::chrono::steady_clock::now();
  {
    Runtime runtime;
    runtime.spawn([release, finished, started] {
      started->set_value();
      release->get_future().wait();
      finished->set_value();
    });
    // Makes sure that destruction meets a running task, not one still waiting to start.
    started->get_future().wait();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, Runtime::kShutdownGrace + std::chrono::seconds(5));
  // Let the task that outlived its runtime finish, so nothing runs on after the test.
  release->set_value();
  finished->get_future().wait();
}

}  // namespace
}  // namespace quorin::desktop::ipc
