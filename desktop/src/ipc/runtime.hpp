#pragma once
// The asynchronous runtime: worker threads for tasks that wait (the AI commands, and separation
// tasks awaiting their job) and a separate pool for blocking work (vocal separation). Worker tasks
// spend their lives waiting on a peer or a job, so the workers have no cap: a task never waits for
// another to finish before it starts, however many are stalled. A few idle workers are kept for
// the next tasks; the rest end. The blocking pool, where the computing happens, is capped.
// Tasks are never cancelled. The destructor lets running and queued work finish for a short grace
// period and then leaves whatever still runs to end with the process, so closing never hangs.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quorin::desktop::ipc {

class Runtime {
 public:
  explicit Runtime(unsigned idle_workers = 4, unsigned max_blocking = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a task on the workers; returns at once. Throws std::system_error only when no thread
  // at all can be started to run it.
  void spawn(std::function<void()> task);

  // Runs job on the blocking pool and waits for it. An exception inside the job (std::bad_alloc
  // included) comes back as its description; so does a pool that cannot start a thread.
  std::expected<void, std::string> run_blocking(std::function<void()> job);

  // How long the destructor waits for work still running.
  static constexpr std::chrono::milliseconds kShutdownGrace{2000};

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorin::desktop::ipc
