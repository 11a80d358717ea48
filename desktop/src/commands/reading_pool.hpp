#pragma once
// Helper threads, started once and kept, that join a caller in running a batch of work split in
// chunks. Starting threads for every folder listing cost more than a warm listing's whole work.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorin::desktop {

class ReadingPool {
 public:
  using Chunk = std::function<void(std::size_t begin, std::size_t end)>;

  // The pool of the folder commands: one thread per processor (at most 16), the caller included.
  // It lives as long as the process, so a listing still running at exit never finds it gone.
  static ReadingPool& shared();

  // Starts up to `helpers` threads; one that cannot be started leaves its share to the others.
  explicit ReadingPool(unsigned helpers);
  ~ReadingPool();
  ReadingPool(const ReadingPool&) = delete;
  ReadingPool& operator=(const ReadingPool&) = delete;

  // The threads a batch may run on, the caller included.
  std::size_t threads() const { return helpers_.size() + 1; }

  // Calls chunk(begin, end) for consecutive ranges of at most `size` indexes covering [0, n), each
  // once, on the calling thread and on every helper not busy with another caller's batch, and
  // returns when all have run. Once a call throws no further range starts, and the first exception
  // is rethrown here after every thread has left the batch.
  void run(std::size_t n, std::size_t size, const Chunk& chunk);

 private:
  struct Batch;
  void help();

  std::mutex mutex_;
  std::condition_variable wake_;  // a batch was posted, or the pool stops
  std::condition_variable left_;  // a helper left a batch
  std::vector<Batch*> batches_;   // posted and not yet taken apart to the end
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace quorin::desktop
