#include "commands/note_cache.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace quorin::desktop {
namespace {

std::int64_t nanoseconds_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::int64_t nanoseconds_of(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

// The stamp of the file path leads to now. A network file system answers from what it last heard
// unless told to ask the server, as opening the file would have.
std::optional<FileStamp> current_stamp(const std::string& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st) != 0) return std::nullopt;
  return FileStamp{.device = static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)),
                   .inode = st.stx_ino,
                   .size = static_cast<std::int64_t>(st.stx_size),
                   .mode = st.stx_mode,
                   .owner = st.stx_uid,
                   .group = st.stx_gid,
                   .modified_ns = nanoseconds_of(st.stx_mtime),
                   .changed_ns = nanoseconds_of(st.stx_ctime)};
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

void NoteCache::replace(std::vector<std::shared_ptr<const CachedNote>> notes, const Snapshot& last,
                        std::size_t found) {
  if (found == notes.size() && found == last.notes_->size()) {
    const std::lock_guard lock(mutex_);
    if (notes_ == last.notes_) return;
  }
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
  if (current_stamp(path) != it->second->stamp) return nullptr;
  return it->second;
}

bool NoteCache::Snapshot::may_keep(const FileStamp& stamp) const {
  return stamp.changed_ns < settled_before_ns_ && stamp.modified_ns < settled_before_ns_;
}

}  // namespace quorin::desktop
