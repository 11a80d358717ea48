#pragma once
// The asynchronous runtime: a fixed set of worker threads for tasks that wait (the AI commands) and
// a pool for blocking work (vocal separation). Tasks are never cancelled; the destructor lets
// running work finish.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quorin::desktop::ipc {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4, unsigned max_blocking = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a task on the workers; returns at once.
  void spawn(std::function<void()> task);

  // Runs job on the blocking pool and waits for it without occupying a worker's slot for other
  // tasks. An exception inside the job (std::bad_alloc included) comes back as its description.
  std::expected<void, std::string> run_blocking(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorin::desktop::ipc
