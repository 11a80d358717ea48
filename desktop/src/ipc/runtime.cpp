#include "ipc/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorin::desktop::ipc {
namespace {

// Shared between a pool and its threads, so a thread left running past the pool's end still
// has its queue. Threads are detached: they end on their own, and the pool waits for `live` to
// reach zero instead of joining them.
struct PoolState {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable exited;
  std::deque<std::function<void()>> queue;
  unsigned idle = 0;
  unsigned live = 0;
  unsigned max_live = 0;
  unsigned keep_idle = 0;
  bool stopping = false;
};

void worker_loop(const std::shared_ptr<PoolState>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty() && !s->stopping && s->idle >= s->keep_idle) break;  // enough others wait for work
    ++s->idle;
    s->work.wait(lock, [&] { return !s->queue.empty() || s->stopping; });
    --s->idle;
    if (s->queue.empty()) break;  // stopping, and nothing left to run
    std::function<void()> task = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports through its own channel; nothing may end the worker.
    }
    task = nullptr;
    lock.lock();
  }
  --s->live;
  s->exited.notify_all();
}

class Pool {
 public:
  Pool(unsigned max_threads, unsigned keep_idle) : state_(std::make_shared<PoolState>()) {
    state_->max_live = max_threads == 0 ? 1 : max_threads;
    state_->keep_idle = keep_idle;
  }

  ~Pool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->work.notify_all();
    state_->exited.wait_for(lock, Runtime::kShutdownGrace, [&] { return state_->live == 0; });
  }

  void submit(std::function<void()> task) {
    std::unique_lock lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->queue.size() > state_->idle && state_->live < state_->max_live) {
      try {
        std::thread([s = state_] { worker_loop(s); }).detach();
        ++state_->live;
      } catch (...) {
        // With a thread already there the task runs once one is free; with none it never would.
        if (state_->live == 0) {
          state_->queue.pop_back();
          throw;
        }
      }
    }
    state_->work.notify_one();
  }

 private:
  std::shared_ptr<PoolState> state_;
};

}  // namespace

struct Runtime::Impl {
  // Declared first so it is destroyed last: workers may still be waiting on blocking jobs.
  Pool blocking;
  Pool workers;
  Impl(unsigned idle_workers, unsigned max_blocking)
      : blocking(max_blocking, max_blocking), workers(std::numeric_limits<unsigned>::max(), idle_workers) {}
};

Runtime::Runtime(unsigned idle_workers, unsigned max_blocking)
    : impl_(std::make_unique<Impl>(idle_workers, max_blocking)) {}

Runtime::~Runtime() = default;

void Runtime::spawn(std::function<void()> task) { impl_->workers.submit(std::move(task)); }

std::expected<void, std::string> Runtime::run_blocking(std::function<void()> job) {
  using Result = std::expected<void, std::string>;
  auto done = std::make_shared<std::promise<Result>>();
  std::future<Result> result = done->get_future();
  try {
    impl_->blocking.submit([job = std::move(job), done] {
      try {
        job();
        done->set_value({});
      } catch (const std::exception& e) {
        done->set_value(std::unexpected(std::string(e.what())));
      } catch (...) {
        done->set_value(std::unexpected(std::string("unknown exception")));
      }
    });
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return result.get();
}

}  // namespace quorin::desktop::ipc
