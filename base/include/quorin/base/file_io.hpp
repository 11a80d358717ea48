#pragma once
// Whole-file reads and crash-safe whole-file writes. Errors carry the text the page shows.
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::base {

inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kNulInPathText = "path contains a NUL character";
inline constexpr std::string_view kNotRegularFileText = "not a regular file";
inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";

// Refuses paths that the operating system would silently cut at a NUL.
std::expected<void, std::string> check_path(std::string_view path);

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

// A regular file open for reading, with what fstat reported when it was opened.
struct ReadableFile {
  UniqueFd fd;
  struct stat status {};
  std::uint64_t size() const { return static_cast<std::uint64_t>(status.st_size); }
};

// Opens path for reading without ever waiting: a FIFO, a device or a socket is refused (a folder
// with "Is a directory (os error 21)", anything else with kNotRegularFileText), so a planted
// special file can neither block the caller nor feed it without end.
std::expected<ReadableFile, std::string> open_regular_file(const std::string& path);

// Whether the file's first byte can be read without waiting for the disk; true for an empty file
// and wherever the system cannot tell.
bool first_byte_cached(const ReadableFile& file);
// Asks the system to start reading the whole file into its cache, and returns at once.
void start_reading_ahead(const ReadableFile& file);

// The file's first bytes, at most `limit` and never more than the size measured when it was
// opened: a file that grows meanwhile is read as it was.
std::expected<std::string, std::string> read_opened(const ReadableFile& file,
                                                    std::size_t limit = std::numeric_limits<std::size_t>::max());

std::expected<std::string, std::string> read_file(const std::string& path);
// As read_file, failing with kInvalidUtf8Text when the content is not UTF-8.
std::expected<std::string, std::string> read_text_file(const std::string& path);

// Writes all of data; a write that accepts no bytes fails with kWriteZeroText instead of being
// tried again forever.
std::expected<void, std::string> write_all(int fd, std::string_view data);

struct AtomicWriteOptions {
  bool create_parent_dirs = false;
  unsigned mode = 0644;        // permission bits of a newly created file (the umask applies)
  bool sync_directory = false; // also flush the folder after the rename
};

// Writes data to tmp_path, flushes it (fsync), then renames it over path. Whatever already lies at
// tmp_path (a file, a FIFO, a link) is removed first, never followed, and the temporary file is
// created afresh; when its name is too long for the folder, a shorter one in the same folder is
// used. A replaced file keeps its permission bits. On failure the target is untouched and the
// temporary file is removed.
std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& tmp_path,
                                                   std::string_view data, const AtomicWriteOptions& opts = {});

// Creates path and its missing parents (like `mkdir -p`).
std::expected<void, std::string> create_dirs(const std::string& path, unsigned mode = 0755);

// The folder part of a path ("" when it has none), split at the last '/'.
std::string parent_path(std::string_view path);

}  // namespace quorin::base
