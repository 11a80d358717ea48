#pragma once
// The open notes folder as the note list and the folder search see it. Both walk the folder by the
// shared note-folder rules (quorin/core/notes.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// A walk stops reading new folders once it holds more than this many notes.
inline constexpr std::size_t kListingWalkLimit = 5000;
inline constexpr std::size_t kSearchHitLimit = 200;
inline constexpr std::size_t kPreviewChars = 160;
inline constexpr std::size_t kNoteHeadBytes = 2048;

struct NoteEntry {
  std::string name;
  std::string path;
  std::string rel;
  double modified = 0;  // seconds since the epoch, 0 when unknown
  std::string title;
  std::string excerpt;
  std::vector<std::string> tags;
  std::optional<std::string> status;
  bool pinned = false;
  bool encrypted = false;
  std::uint64_t tasks_done = 0;
  std::uint64_t tasks_total = 0;
};

struct SearchHit {
  std::string path;
  std::string rel;
  std::string title;
  std::uint64_t line = 0;  // 1-based, the first matching line
  std::string preview;
  std::uint64_t count = 0;  // matching lines
};

class NoteCache;

// Every note under root in walk order; the first folder or entry that cannot be read fails it all.
// A note whose file is unchanged since the cache's latest listing is taken from the cache.
std::expected<std::vector<NoteEntry>, std::string> walk_notes(const std::string& root, NoteCache& cache);
// With the process's own cache.
std::expected<std::vector<NoteEntry>, std::string> walk_notes(const std::string& root);

// walk_notes sorted stably by rel, ignoring case.
std::expected<std::vector<NoteEntry>, std::string> list_vault(const std::string& root, NoteCache& cache);
std::expected<std::vector<NoteEntry>, std::string> list_vault(const std::string& root);

// Notes whose lines contain the query (trimmed, any letter case), in walk order, at most 200. A
// query under two bytes searches nothing and cannot fail.
std::expected<std::vector<SearchHit>, std::string> search_vault(const std::string& root, std::string_view query);

// The lines of text whose Unicode lower-case form contains needle (already lower-cased).
struct LineMatches {
  std::uint64_t count = 0;
  std::uint64_t first_line = 0;
  std::string_view first_text;  // the first matching line of text, as read
};
LineMatches match_lines(std::string_view text, std::string_view needle);

// The entries as list_vault answers them, written into the reply when it is sent: each
// {name, path, rel, modified, title, excerpt, tags, status, pinned, encrypted, tasksDone, tasksTotal}.
ipc::Streamed streamed_note_entries(std::vector<NoteEntry> entries);
ipc::Json search_hit_json(const SearchHit& hit);

// list_vault, search_vault.
void bind_listing_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
