#pragma once
// What earlier folder listings read from each note, reused while the note's file is provably the
// one read, unchanged: a warm listing then costs one status query per note instead of reading it.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/listing.hpp"

namespace quorin::desktop {

// Which file a path led to and the state it was in. Any write changes the change time, and a
// rename or replacement changes the inode, so an equal stamp means unchanged content as long as
// the change time cannot repeat (see NoteCache::Snapshot::may_keep).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  static FileStamp of(const struct stat& st);
  bool operator==(const FileStamp&) const = default;
};

struct CachedNote {
  std::string path;  // as the walk found it, bytes as listed
  FileStamp stamp;   // of the file when it was opened
  NoteEntry entry;   // its entry as read, `rel` left empty: that depends on the listed root
};

class NoteCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // A file changed this shortly before a listing began may change again with the same times (file
  // systems keep times in ticks, two seconds on FAT), so its note is not kept.
  static constexpr std::chrono::seconds kSettle{5};

  explicit NoteCache(Clock clock = [] { return std::chrono::system_clock::now(); });

  using Notes = std::unordered_map<std::string_view, std::shared_ptr<const CachedNote>>;

  // The notes kept by the latest listing, as one listing sees them while it runs.
  class Snapshot {
   public:
    Snapshot(std::shared_ptr<const Notes> notes, std::int64_t settled_before_ns)
        : notes_(std::move(notes)), settled_before_ns_(settled_before_ns) {}
    // The note kept for path when the file it leads to now still has the stamp it was read with.
    std::shared_ptr<const CachedNote> find(const std::string& path) const;
    // Whether a note read with this stamp may be kept for the next listing.
    bool may_keep(const FileStamp& stamp) const;

   private:
    friend class NoteCache;
    std::shared_ptr<const Notes> notes_;
    std::int64_t settled_before_ns_;
  };

  // Taken when a listing begins.
  Snapshot snapshot() const;
  // The notes a listing that began with `last` kept, null where it kept none, replace all kept
  // before: the cache never holds more than one listing. `found` of them came from `last`; when
  // that is all it held, the cache stays as it is.
  void replace(std::vector<std::shared_ptr<const CachedNote>> notes, const Snapshot& last, std::size_t found);

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Notes> notes_;
};

}  // namespace quorin::desktop
