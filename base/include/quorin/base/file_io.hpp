#pragma once
// Whole-file reads and crash-safe whole-file writes. Errors carry the text the page shows.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::base {

inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kNulInPathText = "path contains a NUL character";

// Refuses paths that the operating system would silently cut at a NUL.
std::expected<void, std::string> check_path(std::string_view path);

std::expected<std::string, std::string> read_file(const std::string& path);
// As read_file, failing with kInvalidUtf8Text when the content is not UTF-8.
std::expected<std::string, std::string> read_text_file(const std::string& path);

struct AtomicWriteOptions {
  bool create_parent_dirs = false;
  unsigned mode = 0644;        // permission bits of a newly created file
  bool sync_directory = false; // also flush the folder after the rename
};

// Writes data to tmp_path, flushes it (fsync), then renames it over path. On failure the target is
// untouched and the temporary file is removed.
std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& tmp_path,
                                                   std::string_view data, const AtomicWriteOptions& opts = {});

// Creates path and its missing parents (like `mkdir -p`).
std::expected<void, std::string> create_dirs(const std::string& path, unsigned mode = 0755);

// The folder part of a path ("" when it has none), split at the last '/'.
std::string parent_path(std::string_view path);

}  // namespace quorin::base
