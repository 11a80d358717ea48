#include "commands/reading_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace quorin::desktop {

struct ReadingPool::Batch {
  std::size_t n;
  std::size_t size;
  const Chunk& chunk;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  unsigned inside = 0;  // helpers working on it; guarded by the pool's mutex

  Batch(std::size_t n_, std::size_t size_, const Chunk& chunk_) : n(n_), size(size_), chunk(chunk_) {}

  // Takes ranges until none is left or one has failed.
  void work() {
    try {
      while (!failed.load(std::memory_order_relaxed)) {
        const std::size_t begin = next.fetch_add(size, std::memory_order_relaxed);
        if (begin >= n) break;
        chunk(begin, begin + std::min(size, n - begin));
      }
    } catch (...) {
      const std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  }
};

ReadingPool& ReadingPool::shared() {
  static ReadingPool& pool = *new ReadingPool(std::clamp(std::thread::hardware_concurrency(), 1u, 16u) - 1);
  return pool;
}

ReadingPool::ReadingPool(unsigned helpers) {
  helpers_.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) {
    try {
      helpers_.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

ReadingPool::~ReadingPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void ReadingPool::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
    if (stopping_) return;
    Batch* batch = batches_.front();
    ++batch->inside;
    lock.unlock();
    batch->work();
    lock.lock();
    // Every range is taken: no other helper need wake for it.
    std::erase(batches_, batch);
    if (--batch->inside == 0) left_.notify_all();
  }
}

void ReadingPool::run(std::size_t n, std::size_t size, const Chunk& chunk) {
  size = std::max<std::size_t>(size, 1);
  if (n <= size || helpers_.empty()) {
    for (std::size_t begin = 0; begin < n; begin += size) chunk(begin, begin + std::min(size, n - begin));
    return;
  }
  Batch batch(n, size, chunk);
  {
    const std::lock_guard lock(mutex_);
    batches_.push_back(&batch);
  }
  wake_.notify_all();
  batch.work();
  {
    std::unique_lock lock(mutex_);
    std::erase(batches_, &batch);
    left_.wait(lock, [&] { return batch.inside == 0; });
  }
  if (batch.failure) std::rethrow_exception(batch.failure);
}

}  // namespace quorin::desktop
