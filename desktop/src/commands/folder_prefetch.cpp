#include "commands/folder_prefetch.hpp"

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "commands/reading_pool.hpp"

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
      if (!list_one(lock)) break;
    }
  }

 protected:
  bool may_list() const { return !stopped_ && !pending_.empty() && listed_ < kMostFolders; }

  // Lists the next folder waiting to be listed, if any may be, with the lock released meanwhile.
  bool list_one(std::unique_lock<std::mutex>& lock) {
    if (!may_list()) return false;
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
    return true;
  }

  std::mutex mutex_;
  std::condition_variable more_;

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
  std::vector<std::string> pending_;
  std::size_t busy_ = 0;
  std::size_t listed_ = 0;
};

// The notes the walk has found so far, handed out in runs in walk order to the threads that visit
// them; a thread with no note to take lists folders ahead of the walk instead.
class NoteFeed : Prefetch {
 public:
  NoteFeed(const std::string& root, std::size_t run) : Prefetch(root), run_(run) {}

  void add(core::NoteFile file) {
    const std::lock_guard lock(mutex_);
    notes_.push_back(std::move(file));
    if (waiting_ > 0 && notes_.size() - taken_ >= run_) more_.notify_all();
  }

  // Called once the walk is over, whether or not it succeeded.
  void walked() {
    {
      const std::lock_guard lock(mutex_);
      walked_ = true;
    }
    stop();
  }

  void visit_all(const NoteVisit& visit, const std::function<bool()>& enough) {
    std::vector<FoundNote> run;
    std::unique_lock lock(mutex_);
    for (;;) {
      // Whether enough is asked as a run is taken: the notes it holds lie after every run taken
      // before, so a run left out never lies before one that counted.
      if (taken_ < notes_.size() && !enough()) {
        run.clear();
        for (const std::size_t end = std::min(notes_.size(), taken_ + run_); taken_ < end; ++taken_) {
          run.push_back({taken_, &notes_[taken_]});  // a deque keeps its elements in place as it grows
        }
        lock.unlock();
        visit(run);
        lock.lock();
        continue;
      }
      if (walked_ || taken_ < notes_.size()) return;
      if (list_one(lock)) continue;
      ++waiting_;
      more_.wait(lock, [&] { return walked_ || notes_.size() - taken_ >= run_ || may_list(); });
      --waiting_;
    }
  }

 private:
  const std::size_t run_;
  std::deque<core::NoteFile> notes_;
  std::size_t taken_ = 0;
  std::size_t waiting_ = 0;
  bool walked_ = false;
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

std::expected<void, std::string> visit_notes_while_walking(const std::string& root, std::size_t limit, std::size_t run,
                                                           const NoteVisit& visit, const std::function<bool()>& enough) {
  // The walk refuses such a root before it finds anything.
  if (root.find('\0') != std::string::npos) return core::walk_note_files(root, limit, [](core::NoteFile) {});
  ReadingPool& pool = ReadingPool::shared();
  NoteFeed feed(root, std::max<std::size_t>(run, 1));
  std::expected<void, std::string> walk;
  // The calling thread walks, in the heap it has grown already, where a helper's starts empty. It
  // always takes part: each helper waits in its first range until the walk is over.
  const std::thread::id caller = std::this_thread::get_id();
  bool walking = false;  // read and set on the calling thread only
  pool.run(pool.threads(), 1, [&](std::size_t, std::size_t) {
    if (std::this_thread::get_id() == caller && !std::exchange(walking, true)) {
      struct Walked {
        NoteFeed& f;
        ~Walked() { f.walked(); }
      } walked{feed};
      walk = core::walk_note_files(root, limit, [&](core::NoteFile file) { feed.add(std::move(file)); });
    }
    feed.visit_all(visit, enough);
  });
  return walk;
}

}  // namespace quorin::desktop
