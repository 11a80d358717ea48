#include "commands/listing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

#include "commands/folder_prefetch.hpp"
#include "commands/note_cache.hpp"
#include "commands/note_search.hpp"
#include "commands/reading_pool.hpp"

#include "quorin/base/case_split.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/base/text_chunks.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/meta.hpp"
#include "quorin/core/notes.hpp"

namespace quorin::desktop {
namespace {

double seconds_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Each thread reads notes through one buffer of its own, kept between notes: a note of any size is
// read a buffer at a time.
base::ReadBuffer& note_buffer() {
  thread_local base::ReadBuffer buffer;
  return buffer;
}

// What a note's entry needs from the file, from one open: its time, its head and its tasks.
struct NoteRead {
  double modified = 0;
  std::optional<FileStamp> stamp;  // the opened file's
  bool read = false;               // false when the file cannot be opened or read
  std::string head;                // the first kNoteHeadBytes bytes
  core::TaskCounts tasks;          // counted in valid text only
};

// Reads the file a piece at a time; tasks count only in valid text, and most notes have none, so a
// note read in one piece is checked only when it has some.
NoteRead read_note(const std::string& path, base::ReadBuffer& buffer) {
  NoteRead out;
  auto file = base::open_regular_file(path);
  if (!file) {
    struct stat st {};
    if (base::check_path(path) && ::stat(path.c_str(), &st) == 0) out.modified = seconds_of(st);
    return out;
  }
  out.modified = seconds_of(file->status);
  out.stamp = FileStamp::of(file->status);
  base::TextChunks chunks(*file, buffer);
  core::TaskCounter counter;
  for (;;) {
    auto piece = chunks.next();
    if (!piece) return out;
    if (!*piece) break;
    const std::string_view text = (*piece)->text;
    if ((*piece)->offset == 0) {
      out.head.assign(chunks.buffered().substr(0, kNoteHeadBytes));
      if (core::is_encrypted_text(out.head)) break;
      if (chunks.at_end()) {
        const core::TaskCounts tasks = core::count_tasks(text);
        if (tasks.total > 0 && base::is_valid_utf8(text)) out.tasks = tasks;
        out.read = true;
        return out;
      }
    }
    if (!base::is_valid_utf8(text)) {
      out.read = true;
      return out;
    }
    counter.feed(text);
  }
  if (!core::is_encrypted_text(out.head)) out.tasks = counter.finish();
  out.read = true;
  return out;
}

NoteEntry named_entry(const core::NoteFile& file) {
  NoteEntry e;
  e.name = base::to_valid_utf8_lossy(file.name);
  e.path = base::to_valid_utf8_lossy(file.path);
  e.rel = base::to_valid_utf8_lossy(file.rel);
  return e;
}

// Fills in what the note's bytes say about it; a note that could not be read has an empty head.
void read_into_entry(NoteEntry& e, const NoteRead& note) {
  e.modified = note.modified;
  const std::string head = note.read ? core::decode_file_head(note.head) : std::string();
  const std::string_view stem = core::name_stem(e.name);
  if (core::is_encrypted_text(head)) {
    e.title = stem;
    e.excerpt = core::kEncryptedExcerpt;
    e.encrypted = true;
    return;
  }
  auto [title, excerpt] = core::title_and_excerpt(head, stem);
  e.title = std::move(title);
  e.excerpt = std::move(excerpt);
  core::NoteMeta meta = core::parse_front_matter(head);
  e.tags = std::move(meta.tags);
  e.status = std::move(meta.status);
  e.pinned = meta.pinned;
  e.tasks_done = note.tasks.done;
  e.tasks_total = note.tasks.total;
}

// The note's entry: the one the last listing kept when its file is unchanged (counted in `found`),
// else read afresh and, when it may be reused, kept in `kept`.
NoteEntry note_entry(const core::NoteFile& file, const NoteCache::Snapshot& last,
                     std::shared_ptr<const CachedNote>& kept, std::size_t& found) {
  if (auto note = last.find(file.path)) {
    NoteEntry e = note->entry;
    e.rel = base::to_valid_utf8_lossy(file.rel);
    kept = std::move(note);
    ++found;
    return e;
  }
  NoteEntry e = named_entry(file);
  const NoteRead note = read_note(file.path, note_buffer());
  note_buffer().reset();
  read_into_entry(e, note);
  if (note.read && last.may_keep(*note.stamp)) {
    auto cached = std::make_shared<CachedNote>(CachedNote{file.path, *note.stamp, e});
    cached->entry.rel.clear();
    kept = std::move(cached);
  }
  return e;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A lower-cased query as the search matches it.
struct Needle {
  std::string text;
  bool ascii = false;
  // Only a capital sigma lowers by its neighbours, to "ς" or "σ", and only a needle holding one of
  // those can tell which: other needles may cut a long line between any two characters.
  base::TextChunks::CutRule may_cut = nullptr;

  explicit Needle(std::string lower) : text(std::move(lower)), ascii(is_ascii(text)) {
    if (text.find("\xCF\x82") != std::string::npos || text.find("\xCF\x83") != std::string::npos) {
      may_cut = &base::lower_case_splits_at;
    }
  }
};

// Matches one piece of a note: for an ASCII needle the piece's own bytes serve unless it holds one
// of the two characters that lower into ASCII. Lower-casing never makes or removes a line feed or
// carriage return and no casing context reaches across one, so the lines of the lower-case form
// are the lower-cased lines, and apart from those two, nothing outside ASCII lowers to ASCII.
void match_piece(LineMatcher& matcher, const Needle& needle, std::string_view raw, std::uint64_t offset, bool more) {
  if (needle.ascii && !lowers_into_ascii(raw, needle.text)) {
    return matcher.feed(raw, LineMatcher::Fold::AsciiLetters, raw, offset, more);
  }
  const std::string lower = base::to_lower(raw);
  matcher.feed(lower, LineMatcher::Fold::Unicode, raw, offset, more);
}

std::string preview_of(std::string_view line_onward) {
  LinePreview preview(kPreviewChars);
  preview.feed(line_onward.substr(0, line_onward.find('\n')));
  return preview.finish();
}

// The preview of the line at `offset`, read again from the file a piece at a time.
std::optional<std::string> preview_at(const base::ReadableFile& file, std::uint64_t offset, base::ReadBuffer& buffer) {
  base::TextChunks chunks(file, buffer, offset);
  LinePreview preview(kPreviewChars);
  for (;;) {
    auto piece = chunks.next();
    if (!piece) return std::nullopt;
    if (!*piece) break;
    const std::string_view text = (*piece)->text;
    const std::size_t lf = text.find('\n');
    if (!preview.feed(text.substr(0, lf)) || lf != std::string_view::npos) break;
  }
  return preview.finish();
}

using OpenedNote = std::expected<base::ReadableFile, std::string>;

std::optional<SearchHit> search_note(const core::NoteFile& file, const OpenedNote& opened, const Needle& needle,
                                     base::ReadBuffer& buffer) {
  if (!opened) return std::nullopt;
  base::TextChunks chunks(*opened, buffer, 0, needle.may_cut);
  LineMatcher matcher(needle.text);
  std::string head;
  std::optional<std::string> preview;
  for (;;) {
    auto piece = chunks.next();
    if (!piece) return std::nullopt;
    if (!*piece) break;
    const auto [raw, offset] = **piece;
    if (offset == 0) {
      if (core::is_encrypted_text(chunks.buffered())) return std::nullopt;
      head.assign(chunks.buffered().substr(0, kNoteHeadBytes));
    }
    // Most notes are read in one piece and do not match: such a note is checked only once it does.
    const bool whole = offset == 0 && chunks.at_end();
    const bool check_first = !whole || !needle.ascii;
    if (check_first && !base::is_valid_utf8(raw)) return std::nullopt;
    match_piece(matcher, needle, raw, offset, !chunks.at_end());
    if (whole) {
      if (matcher.count() == 0 || (!check_first && !base::is_valid_utf8(raw))) return std::nullopt;
      preview = preview_of(raw.substr(matcher.first_line_offset()));
    }
  }
  if (matcher.count() == 0) return std::nullopt;
  if (!preview) preview = preview_at(*opened, matcher.first_line_offset(), buffer);
  if (!preview) return std::nullopt;
  SearchHit hit;
  hit.path = base::to_valid_utf8_lossy(file.path);
  hit.rel = base::to_valid_utf8_lossy(file.rel);
  const std::string name = base::to_valid_utf8_lossy(file.name);
  hit.title = core::title_and_excerpt(core::decode_file_head(head), core::name_stem(name)).title;
  hit.line = matcher.first_line();
  hit.preview = std::move(*preview);
  hit.count = matcher.count();
  return hit;
}

// The run's notes, opened before any is read. When the first is not in the system's cache, the
// system is asked to read them all ahead at once, so that the disk serves them together rather
// than one after another.
std::vector<OpenedNote> open_run(std::span<const FoundNote> run) {
  std::vector<OpenedNote> files;
  files.reserve(run.size());
  for (const FoundNote& note : run) files.push_back(base::open_regular_file(note.file->path));
  const auto first = std::find_if(files.begin(), files.end(), [](const OpenedNote& f) { return f.has_value(); });
  if (first != files.end() && !base::first_byte_cached(**first)) {
    for (const OpenedNote& f : files) {
      if (f) base::start_reading_ahead(*f);
    }
  }
  return files;
}

// Notes are read in runs this long: enough to outweigh handing a run to a thread, few enough to
// share a folder among the threads.
constexpr std::size_t kNotesPerChunk = 32;
// The search's runs are shorter: a thread the system sets aside in the middle of one holds up the
// answer until it comes back to finish it.
constexpr std::size_t kSearchRun = 8;

NoteCache& process_note_cache() {
  static NoteCache& cache = *new NoteCache();  // outlives any listing still running at exit
  return cache;
}

// The entries of files, in their order, read on the reading pool; those that may be reused are
// kept in the cache in place of all it held.
std::vector<NoteEntry> read_notes(const std::vector<core::NoteFile>& files, const NoteCache::Snapshot& last,
                                  NoteCache& cache) {
  std::vector<NoteEntry> entries(files.size());
  std::vector<std::shared_ptr<const CachedNote>> kept(files.size());
  std::atomic<std::size_t> found{0};
  ReadingPool::shared().run(files.size(), kNotesPerChunk, [&](std::size_t begin, std::size_t end) {
    std::size_t found_here = 0;
    for (std::size_t k = begin; k < end; ++k) entries[k] = note_entry(files[k], last, kept[k], found_here);
    found += found_here;
  });
  cache.replace(std::move(kept), last, found);
  return entries;
}

// Sorted stably by rel as listed (invalid bytes replaced), ignoring case; each key lower-cased once
// rather than in every comparison.
std::vector<core::NoteFile> sorted_by_rel(std::vector<core::NoteFile> files) {
  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const core::NoteFile& f : files) {
    keys.push_back(is_ascii(f.rel) ? ascii_lower(f.rel) : base::to_lower(base::to_valid_utf8_lossy(f.rel)));
  }
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<core::NoteFile> sorted;
  sorted.reserve(files.size());
  for (const std::size_t k : order) sorted.push_back(std::move(files[k]));
  return sorted;
}

std::expected<std::vector<core::NoteFile>, std::string> walk_folder(const std::string& root) {
  std::expected<std::vector<core::NoteFile>, std::string> files;
  prefetch_folders_while(root, [&] { files = core::collect_note_files(root, kListingWalkLimit); });
  return files;
}

enum class Order { Walk, ByRel };

std::expected<std::vector<NoteEntry>, std::string> read_folder(const std::string& root, NoteCache& cache, Order order) {
  const NoteCache::Snapshot last = cache.snapshot();
  auto files = walk_folder(root);
  if (!files) return std::unexpected(std::move(files.error()));
  // Sorted before reading, so that each entry is made in its final place.
  if (order == Order::ByRel) *files = sorted_by_rel(std::move(*files));
  return read_notes(*files, last, cache);
}

// The list written into the reply when it is sent, one record after another, with no JSON tree.
std::size_t note_entry_size_hint(const NoteEntry& e) {
  std::size_t size = 160 + e.name.size() + e.path.size() + e.rel.size() + e.title.size() + e.excerpt.size();
  for (const std::string& tag : e.tags) size += tag.size() + 3;
  return size + (e.status ? e.status->size() : 0);
}


}  // namespace

std::expected<std::vector<NoteEntry>, std::string> walk_notes(const std::string& root, NoteCache& cache) {
  return read_folder(root, cache, Order::Walk);
}

std::expected<std::vector<NoteEntry>, std::string> walk_notes(const std::string& root) {
  return walk_notes(root, process_note_cache());
}

std::expected<std::vector<NoteEntry>, std::string> list_vault(const std::string& root, NoteCache& cache) {
  return read_folder(root, cache, Order::ByRel);
}

std::expected<std::vector<NoteEntry>, std::string> list_vault(const std::string& root) {
  return list_vault(root, process_note_cache());
}

LineMatches match_lines(std::string_view text, std::string_view needle) {
  LineMatches out;
  LineMatcher matcher{std::string(needle)};
  match_piece(matcher, Needle(std::string(needle)), text, 0, false);
  out.count = matcher.count();
  if (out.count == 0) return out;
  out.first_line = matcher.first_line();
  std::string_view line = text.substr(matcher.first_line_offset());
  const std::size_t lf = line.find('\n');
  if (lf != std::string_view::npos) line = line.substr(0, lf > 0 && line[lf - 1] == '\r' ? lf - 1 : lf);
  out.first_text = line;
  return out;
}

std::expected<std::vector<SearchHit>, std::string> search_vault(const std::string& root, std::string_view query) {
  const Needle needle(base::to_lower(base::trim(query)));
  if (needle.text.size() < 2) return std::vector<SearchHit>{};
  // Notes are searched as the walk finds them, in runs taken in walk order: once the hits found
  // reach the limit, every run not yet begun lies after them, and is left unread. Only hits take
  // memory: a slot for every note cost more in fresh pages than a scan with no hit takes in all.
  std::vector<std::pair<std::size_t, SearchHit>> found;
  std::mutex found_lock;
  std::atomic<std::size_t> hits{0};
  auto walked = visit_notes_while_walking(
      root, kListingWalkLimit, kSearchRun,
      [&](std::span<const FoundNote> run) {
        const std::vector<OpenedNote> opened = open_run(run);
        for (std::size_t k = 0; k < run.size(); ++k) {
          std::optional<SearchHit> hit = search_note(*run[k].file, opened[k], needle, note_buffer());
          note_buffer().reset();
          if (!hit) continue;
          hits.fetch_add(1, std::memory_order_relaxed);
          const std::lock_guard lock(found_lock);
          found.emplace_back(run[k].index, std::move(*hit));
        }
      },
      [&] { return hits.load(std::memory_order_relaxed) >= kSearchHitLimit; });
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SearchHit> out;
  for (auto& [k, hit] : found) {
    if (out.size() == kSearchHitLimit) break;
    out.push_back(std::move(hit));
  }
  return out;
}

namespace {

void append_note_entry(std::string& out, const NoteEntry& e) {
  ipc::ObjectWriter(out)
      .text("name", e.name)
      .text("path", e.path)
      .text("rel", e.rel)
      .real("modified", e.modified)
      .text("title", e.title)
      .text("excerpt", e.excerpt)
      .texts("tags", e.tags)
      .optional_text("status", e.status)
      .flag("pinned", e.pinned)
      .flag("encrypted", e.encrypted)
      .number("tasksDone", e.tasks_done)
      .number("tasksTotal", e.tasks_total)
      .end();
}

}  // namespace

ipc::Json search_hit_json(const SearchHit& h) {
  ipc::Json o = ipc::Json::object();
  o["path"] = h.path;
  o["rel"] = h.rel;
  o["title"] = h.title;
  o["line"] = h.line;
  o["preview"] = h.preview;
  o["count"] = h.count;
  return o;
}

ipc::Streamed streamed_note_entries(std::vector<NoteEntry> entries) {
  auto shared = std::make_shared<const std::vector<NoteEntry>>(std::move(entries));
  std::size_t hint = 2;
  for (const NoteEntry& e : *shared) hint += note_entry_size_hint(e);
  return {hint, [shared](std::string& out) {
            out += '[';
            for (std::size_t i = 0; i < shared->size(); ++i) {
              if (i) out += ',';
              append_note_entry(out, (*shared)[i]);
            }
            out += ']';
          }};
}

void bind_listing_commands(ipc::CommandTable& table) {
  table.bind("list_vault", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto entries = list_vault(args.text("root"));
    if (!entries) return std::unexpected(std::move(entries.error()));
    return streamed_note_entries(std::move(*entries));
  });
  table.bind("search_vault", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto hits = search_vault(args.text("root"), args.text("query"));
    if (!hits) return std::unexpected(std::move(hits.error()));
    ipc::Json out = ipc::Json::array();
    for (const SearchHit& hit : *hits) out.push_back(search_hit_json(hit));
    return out;
  });
}

}  // namespace quorin::desktop
