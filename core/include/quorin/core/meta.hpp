#pragma once
// Front matter: the "---" block at the top of a note, read line by line as "key: value" pairs
// (not YAML). Only tags, status and the pinned flag are understood; the writer rewrites those three
// and keeps every other line of the block as it was.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::core {

struct NoteMeta {
  std::vector<std::string> tags;      // in the order read
  std::optional<std::string> status;  // never an empty text
  bool pinned = false;

  bool operator==(const NoteMeta&) const = default;
};

struct FrontMatterLines {
  // The lines between the delimiters, line feeds removed (a carriage return stays). They point
  // into the text given to front_matter_lines.
  std::vector<std::string_view> lines;
  std::size_t body_start = 0;  // offset just after the closing line and its line feed
};

// A block opened by a first line "---" and closed by a later "---" or "..." (both compared with
// trailing white space removed); nullopt when the text has no such block.
std::optional<FrontMatterLines> front_matter_lines(std::string_view text);

// Never fails: a note without front matter has no tags, no status and is not pinned.
NoteMeta parse_front_matter(std::string_view text);

// The whole note with its tags, status and pinned lines replaced. An empty tag list, an absent or
// empty status and a false flag write nothing; a note without a block and with nothing to write
// comes back unchanged.
std::string set_front_matter(std::string_view text, std::span<const std::string> tags,
                             const std::optional<std::string>& status, bool pinned);

}  // namespace quorin::core
