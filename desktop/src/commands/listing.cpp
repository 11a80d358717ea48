#include "commands/listing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <numeric>
#include <utility>

#include "commands/note_cache.hpp"
#include "commands/reading_pool.hpp"

#include "quorin/base/file_io.hpp"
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

// Each thread reads notes into one buffer of its own, kept between notes; one grown past this by a
// large note is given back once that note is done.
constexpr std::size_t kKeptBufferBytes = std::size_t{256} << 10;

std::string& note_buffer() {
  thread_local std::string buffer;
  return buffer;
}

void trim_note_buffer() {
  if (note_buffer().capacity() > kKeptBufferBytes) std::string().swap(note_buffer());
}

// The file's bytes, as many as fstat reported when it was opened, read into `buffer` (grown when
// needed, never shrunk here); none when a read fails.
std::optional<std::string_view> read_whole(const base::ReadableFile& file, std::string& buffer) {
  const std::size_t size = static_cast<std::size_t>(file.size());
  if (buffer.size() < size) buffer.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(file.fd.get(), buffer.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;  // shrank since it was measured
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(buffer.data(), got);
}

// What a note's entry needs from the file, from one open: its time and its whole content. The
// head is the content's first bytes, which is what one read of that many bytes returns.
struct NoteBytes {
  double modified = 0;
  std::optional<FileStamp> stamp;          // the opened file's
  std::optional<std::string_view> content;  // none when the file cannot be opened or read
};

NoteBytes read_note(const std::string& path, std::string& buffer) {
  NoteBytes out;
  auto file = base::open_regular_file(path);
  if (!file) {
    struct stat st {};
    if (base::check_path(path) && ::stat(path.c_str(), &st) == 0) out.modified = seconds_of(st);
    return out;
  }
  out.modified = seconds_of(file->status);
  out.stamp = FileStamp::of(file->status);
  out.content = read_whole(*file, buffer);
  return out;
}

NoteEntry named_entry(const core::NoteFile& file) {
  NoteEntry e;
  e.name = base::to_valid_utf8_lossy(file.name);
  e.path = base::to_valid_utf8_lossy(file.path);
  e.rel = base::to_valid_utf8_lossy(file.rel);
  return e;
}

// Fills in what the note's bytes say about it.
void read_into_entry(NoteEntry& e, const NoteBytes& bytes) {
  e.modified = bytes.modified;
  const std::string_view content = bytes.content.value_or(std::string_view());
  const std::string head = core::decode_file_head(content.substr(0, kNoteHeadBytes));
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
  if (!bytes.content) return;
  // Tasks count only in valid text; most notes have none, and then the text need not be checked.
  const core::TaskCounts tasks = core::count_tasks(content);
  if (tasks.total > 0 && base::is_valid_utf8(content)) {
    e.tasks_done = tasks.done;
    e.tasks_total = tasks.total;
  }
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
  const NoteBytes bytes = read_note(file.path, note_buffer());
  read_into_entry(e, bytes);
  trim_note_buffer();
  if (bytes.content && last.may_keep(*bytes.stamp)) {
    auto note = std::make_shared<CachedNote>(CachedNote{file.path, *bytes.stamp, e});
    note->entry.rel.clear();
    kept = std::move(note);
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

// The two characters outside ASCII whose lower-case form holds ASCII letters: U+0130 (to "i" and
// a combining dot) and the Kelvin sign U+212A (to "k").
bool lowers_into_ascii(std::string_view text) {
  return text.find("\xC4\xB0") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// A text in which an ASCII needle occurs, line by line, exactly where it occurs in the Unicode
// lower-case form. Lower-casing never makes or removes a line feed or carriage return and no
// casing context reaches across one, so the lines of the result are the lower-cased lines; and
// apart from the two characters above, nothing outside ASCII lowers to ASCII, so for an ASCII
// needle folding ASCII letters alone finds the same lines without the full mapping.
std::string fold_for(std::string_view text, std::string_view needle) {
  if (is_ascii(needle) && !lowers_into_ascii(text)) return ascii_lower(text);
  return base::to_lower(text);
}

std::string_view line_at(std::string_view text, std::uint64_t number) {
  std::string_view found;
  std::uint64_t n = 0;
  core::for_each_line(text, [&](std::string_view line) {
    if (++n == number) found = line;
  });
  return found;
}

std::optional<SearchHit> search_note(const core::NoteFile& file, std::string_view needle, std::string& buffer) {
  const NoteBytes bytes = read_note(file.path, buffer);
  if (!bytes.content) return std::nullopt;
  const std::string_view text = *bytes.content;
  if (core::is_encrypted_text(text) || !base::is_valid_utf8(text)) return std::nullopt;
  const LineMatches matches = match_lines(text, needle);
  if (matches.count == 0) return std::nullopt;
  SearchHit hit;
  hit.path = base::to_valid_utf8_lossy(file.path);
  hit.rel = base::to_valid_utf8_lossy(file.rel);
  const std::string name = base::to_valid_utf8_lossy(file.name);
  const std::string head = core::decode_file_head(text.substr(0, kNoteHeadBytes));
  hit.title = core::title_and_excerpt(head, core::name_stem(name)).title;
  hit.line = matches.first_line;
  hit.preview = base::take_chars(base::trim(matches.first_text), kPreviewChars);
  hit.count = matches.count;
  return hit;
}

// Notes are read in runs this long: enough to outweigh handing a run to a thread, few enough to
// share a folder among the threads.
constexpr std::size_t kNotesPerChunk = 32;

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

enum class Order { Walk, ByRel };

std::expected<std::vector<NoteEntry>, std::string> read_folder(const std::string& root, NoteCache& cache, Order order) {
  const NoteCache::Snapshot last = cache.snapshot();
  auto files = core::collect_note_files(root, kListingWalkLimit);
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
  // Lines never hold a line feed, so such a needle matches none.
  if (needle.empty() || needle.find('\n') != std::string_view::npos) return out;
  const std::string folded = fold_for(text, needle);
  const std::string_view hay = folded;
  std::uint64_t line = 1;
  std::size_t counted = 0;  // line feeds before this offset are in `line`
  std::size_t pos = 0;
  while (pos < hay.size()) {
    const std::size_t at = hay.find(needle, pos);
    if (at == std::string_view::npos) break;
    line += static_cast<std::uint64_t>(std::count(hay.begin() + static_cast<std::ptrdiff_t>(counted),
                                                  hay.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted = at;
    const std::size_t lf = hay.find('\n', at);
    std::size_t end = lf == std::string_view::npos ? hay.size() : lf;
    if (lf != std::string_view::npos && end > 0 && hay[end - 1] == '\r') --end;
    // A match reaching into the line's final carriage return lies outside the line's text.
    if (at + needle.size() <= end) {
      if (out.count++ == 0) out.first_line = line;
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  if (out.count > 0) out.first_text = line_at(text, out.first_line);
  return out;
}

std::expected<std::vector<SearchHit>, std::string> search_vault(const std::string& root, std::string_view query) {
  const std::string needle = base::to_lower(base::trim(query));
  if (needle.size() < 2) return std::vector<SearchHit>{};
  auto files = core::collect_note_files(root, kListingWalkLimit);
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<SearchHit> hits;
  std::string buffer;
  for (const core::NoteFile& file : *files) {
    if (hits.size() >= kSearchHitLimit) break;
    if (auto hit = search_note(file, needle, buffer)) hits.push_back(std::move(*hit));
  }
  return hits;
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
