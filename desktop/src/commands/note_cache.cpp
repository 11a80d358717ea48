#include "commands/note_cache.hpp"

namespace quorin::desktop {
namespace {

std::int64_t nanoseconds_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

FileStamp FileStamp::of(const struct stat& st) {
  return FileStamp{.device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino),
                   .size = static_cast<std::int64_t>(st.st_size),
                   .mode = static_cast<std::uint32_t>(st.st_mode),
                   .owner = static_cast<std::uint32_t>(st.st_uid),
                   .group = static_cast<std::uint32_t>(st.st_gid),
                   .modified_ns = nanoseconds_of(st.st_mtim),
                   .changed_ns = nanoseconds_of(st.st_ctim)};
}

NoteCache::NoteCache(Clock clock) : clock_(std::move(clock)), notes_(std::make_shared<const Notes>()) {}

NoteCache::Snapshot NoteCache::snapshot() const {
  const auto settled_before = clock_() - kSettle;
  const std::int64_t settled_before_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(settled_before.time_since_epoch()).count();
  const std::lock_guard lock(mutex_);
  return Snapshot(notes_, settled_before_ns);
}

void NoteCache::replace(std::vector<std::shared_ptr<const CachedNote>> notes) {
  auto next = std::make_shared<Notes>();
  next->reserve(notes.size());
  for (std::shared_ptr<const CachedNote>& note : notes) {
    if (note) next->emplace(note->path, std::move(note));
  }
  const std::lock_guard lock(mutex_);
  notes_ = std::move(next);
}

std::shared_ptr<const CachedNote> NoteCache::Snapshot::find(const std::string& path) const {
  const auto it = notes_->find(path);
  if (it == notes_->end()) return nullptr;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || FileStamp::of(st) != it->second->stamp) return nullptr;
  return it->second;
}

bool NoteCache::Snapshot::may_keep(const FileStamp& stamp) const {
  return stamp.changed_ns < settled_before_ns_ && stamp.modified_ns < settled_before_ns_;
}

}  // namespace quorin::desktop
