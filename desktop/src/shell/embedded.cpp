/*
 * Finds embedded files by key in a table linked into the program, and exposes the window icon's
 * pixels from the same kind of linked data. Nothing is copied: the spans handed out point straight
 * at that data.
 */
#include "shell/embedded.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Written by scripts/embed-assets as assembler data; see there for the layout.
struct quorin::desktop::shell::EmbeddedFiles::Row {
  const char* key;
  const std::uint8_t* data;
  std::size_t size;
};

extern "C" {
extern const quorin::desktop::shell::EmbeddedFiles::Row quorin_embedded_files[];
extern const std::size_t quorin_embedded_file_count;
extern const std::uint8_t quorin_window_icon[];
extern const std::size_t quorin_window_icon_size;
}

namespace quorin::desktop::shell {

EmbeddedFiles EmbeddedFiles::linked() { return EmbeddedFiles(quorin_embedded_files, quorin_embedded_file_count); }

std::optional<std::span<const std::uint8_t>> EmbeddedFiles::find(std::string_view key) const {
  const Row* end = rows_ + count_;
  const Row* row = std::lower_bound(rows_, end, key, [](const Row& r, std::string_view k) { return std::string_view(r.key) < k; });
  // lower_bound stops at the first key not less than the one sought: with "/a" and "/c" in the
  // table, "/b" lands on "/c", so equality must be checked too.
  if (row == end || row->key != key) return std::nullopt;
  return std::span<const std::uint8_t>(row->data, row->size);
}

std::span<const std::uint8_t> embedded_icon_rgba() { return {quorin_window_icon, quorin_window_icon_size}; }

}  // namespace quorin::desktop::shell
