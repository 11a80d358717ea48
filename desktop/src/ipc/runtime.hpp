#pragma once
// The asynchronous runtime: worker threads for tasks that wait (the AI commands) and a separate pool
// for blocking work (vocal separation). Both grow on demand, one thread per task waiting to start,
// up to a cap, so a task that waits never keeps another from starting until the cap is reached.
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
  explicit Runtime(unsigned max_workers = 64, unsigned max_blocking = 64);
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
