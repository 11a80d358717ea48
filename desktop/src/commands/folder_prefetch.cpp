#include "commands/folder_prefetch.hpp"

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/reading_pool.hpp"
#include "quorin/core/notes.hpp"

namespace quorin::desktop {
namespace {

// Folders listed ahead at most: a walk stops at a few thousand notes, and a root holding far more
// folders than that (a home folder) should not be read to the end on its behalf.
constexpr std::size_t kMostFolders = 20000;

class Prefetch {
 public:
  explicit Prefetch(const std::string& root) { pending_.push_back(root); }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    more_.notify_all();
  }

  // Lists folders until none is left or the walk is over.
  void help() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Waits while others list folders that may hold more.
      more_.wait(lock, [&] { return stopped_ || !pending_.empty() || busy_ == 0; });
      if (stopped_ || pending_.empty() || listed_ >= kMostFolders) break;
      std::string dir = std::move(pending_.back());
      pending_.pop_back();
      ++busy_;
      ++listed_;
      lock.unlock();
      std::vector<std::string> found = subfolders(dir);
      lock.lock();
      --busy_;
      for (std::string& f : found) pending_.push_back(std::move(f));
      if (!found.empty() || busy_ == 0) more_.notify_all();
    }
  }

 private:
  std::vector<std::string> subfolders(const std::string& dir) const {
    std::vector<std::string> out;
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) return out;
    while (const dirent* entry = ::readdir(handle.get())) {
      if (stopped_) break;
      const std::string_view name = entry->d_name;
      if (entry->d_type != DT_DIR || core::is_hidden_name(name) || core::is_skipped_folder_name(name)) continue;
      out.push_back(dir + "/" + std::string(name));
    }
    return out;
  }

  std::atomic<bool> stopped_{false};  // also read, unlocked, between the entries of a listing
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<std::string> pending_;
  std::size_t busy_ = 0;
  std::size_t listed_ = 0;
};

}  // namespace

void prefetch_folders_while(const std::string& root, const std::function<void()>& walk) {
  // The walk refuses such a root; nothing is listed for it.
  if (root.find('\0') != std::string::npos) return walk();
  ReadingPool& pool = ReadingPool::shared();
  Prefetch prefetch(root);
  pool.run(pool.threads(), 1, [&](std::size_t begin, std::size_t) {
    if (begin != 0) return prefetch.help();
    struct Stop {
      Prefetch& p;
      ~Stop() { p.stop(); }
    } stop{prefetch};
    walk();
  });
}

}  // namespace quorin::desktop
