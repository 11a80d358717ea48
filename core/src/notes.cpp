#include "quorin/core/notes.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "quorin/base/file_io.hpp"
#include "quorin/base/os_error.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::core {
namespace {

constexpr std::size_t kExcerptChars = 160;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

using DirId = std::pair<dev_t, ino_t>;

class NoteWalk {
 public:
  NoteWalk(std::optional<std::size_t> limit, const std::function<void(NoteFile)>& found)
      : limit_(limit), found_(found) {}

  std::expected<void, std::string> walk(const std::string& dir, const std::string& rel_dir) {
    if (limit_ && count_ > *limit_) return {};
    auto names = list_folder(dir);
    if (!names) return std::unexpected(names.error());
    for (const auto& [name, type] : *names) {
      if (is_hidden_name(name)) continue;
      std::string path = join_path(dir, name);
      std::string rel = rel_dir.empty() ? name : rel_dir + "/" + name;
      struct stat st {};
      const bool followed = may_be_folder(type) && ::stat(path.c_str(), &st) == 0;
      if (followed && S_ISDIR(st.st_mode)) {
        if (is_skipped_folder_name(name) || !entered_.insert({st.st_dev, st.st_ino}).second) continue;
        if (auto ok = walk(path, rel); !ok) return ok;
      } else if (is_note_file_name(name) && (followed ? S_ISREG(st.st_mode) : may_be_note_file(type))) {
        ++count_;
        found_(NoteFile{std::move(path), name, std::move(rel)});
      }
    }
    return {};
  }

  void mark_entered(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0) entered_.insert({st.st_dev, st.st_ino});
  }

 private:
  // An entry the listing already types as something other than a folder or a link needs no
  // metadata query to be known as no folder.
  static bool may_be_folder(unsigned char type) { return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN; }
  // A FIFO, a device or a socket named like a note is no note: reading it would wait or never end.
  // A link that could not be followed stays listed, as before, and fails when it is read.
  static bool may_be_note_file(unsigned char type) { return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN; }

  // The folder's names and listed types in listing order, read whole so that no folder handle
  // stays open while the walk descends.
  static std::expected<std::vector<std::pair<std::string, unsigned char>>, std::string> list_folder(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) return std::unexpected(base::last_os_error());
    std::vector<std::pair<std::string, unsigned char>> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(handle.get());
      if (!entry) {
        if (errno != 0) return std::unexpected(base::last_os_error());
        return names;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name, entry->d_type);
    }
  }

  std::optional<std::size_t> limit_;
  const std::function<void(NoteFile)>& found_;
  std::size_t count_ = 0;
  std::set<DirId> entered_;
};

bool is_excerpt_lead(char c) { return c == '\t' || c == ' ' || c == '#' || c == '*' || c == '+' || c == '-' || c == '>'; }

// Bytes at the end that start a character the read cut short (0 when the last character is whole
// or invalid anyway).
std::size_t unfinished_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (need <= back) return 0;
    std::string completed(bytes.substr(bytes.size() - back));
    completed.append(need - back, '\x80');
    return base::decode_utf8(completed, 0).len == need ? back : 0;
  }
  return 0;
}

}  // namespace

std::string decode_file_head(std::string_view bytes) {
  const std::size_t tail = unfinished_tail(bytes);
  std::string out = base::to_valid_utf8_lossy(bytes.substr(0, bytes.size() - tail));
  if (tail > 0) base::append_utf8(out, base::kReplacementChar);
  return out;
}

bool is_encrypted_text(std::string_view text) { return text.starts_with(kEncryptedPrefix); }

bool is_hidden_name(std::string_view name) { return name.starts_with('.'); }

bool is_skipped_folder_name(std::string_view name) {
  return name == "dist" || name == "target" || name == "_to_delete" || name == "node_modules";
}

std::optional<std::string_view> file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_note_file_name(std::string_view name) {
  const auto ext = file_extension(name);
  return ext && (ascii_iequals(*ext, "md") || ascii_iequals(*ext, "markdown"));
}

std::string_view name_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::expected<void, std::string> walk_note_files(const std::string& root, std::optional<std::size_t> limit,
                                                 const std::function<void(NoteFile)>& found) {
  if (auto ok = base::check_path(root); !ok) return std::unexpected(ok.error());
  NoteWalk walk(limit, found);
  walk.mark_entered(root);
  return walk.walk(root, "");
}

std::expected<std::vector<NoteFile>, std::string> collect_note_files(const std::string& root,
                                                                     std::optional<std::size_t> limit) {
  std::vector<NoteFile> files;
  // Room for a walk up to its limit is taken at once: copying a growing list of thousands of
  // notes touched more fresh memory than the walk itself needs.
  if (limit) files.reserve(*limit + 1);
  auto ok = walk_note_files(root, limit, [&](NoteFile file) { files.push_back(std::move(file)); });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return files;
}

std::string read_file_head(const std::string& path, std::size_t n) {
  auto file = base::open_regular_file(path);
  if (!file) return {};
  auto head = base::read_opened(*file, n);
  return head ? decode_file_head(*head) : std::string();
}

std::string strip_markdown_marks(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < text.size() && taken < limit;) {
    const std::size_t len = base::decode_utf8(text, i).len;
    const char c = text[i];
    if (!(c == '#' || c == '*' || c == '_' || c == '`')) {
      out.append(text.substr(i, len));
      ++taken;
    }
    i += len;
  }
  return out;
}

TitleExcerpt title_and_excerpt(std::string_view text, std::string_view fallback_title) {
  TitleExcerpt out;
  bool first = true;
  bool in_front_matter = false;
  bool done = false;
  for_each_line(text, [&](std::string_view raw) {
    if (done) return;
    const std::string_view line = base::trim(raw);
    if (first) {
      first = false;
      if (line == "---") {
        in_front_matter = true;
        return;
      }
    }
    if (in_front_matter) {
      if (line == "---" || line == "...") in_front_matter = false;
      return;
    }
    if (line.empty()) return;
    if (!out.title.empty() && !out.excerpt.empty()) {
      done = true;
      return;
    }
    if (out.title.empty() && line.starts_with("# ")) {
      out.title = base::trim(line.substr(2));
      return;
    }
    if (!out.excerpt.empty() || line.starts_with('#')) return;
    std::size_t lead = 0;
    while (lead < line.size() && is_excerpt_lead(line[lead])) ++lead;
    out.excerpt = base::trim(strip_markdown_marks(line.substr(lead), kExcerptChars));
  });
  if (out.title.empty()) out.title = fallback_title;
  return out;
}

TaskCounts count_tasks(std::string_view text) {
  TaskCounter counter;
  counter.feed(text);
  return counter.finish();
}

void TaskCounter::feed(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (step_ == Step::NoTask) {
      const void* lf = std::memchr(piece.data() + i, '\n', piece.size() - i);
      if (!lf) return;
      i = static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data());
    }
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c == '\n') {
      end_line();
      ++i;
    } else if (c < 0x80) {
      take(c);
      ++i;
    } else {
      const base::Decoded d = base::decode_utf8(piece, i);
      take(d.cp);
      i += d.len;
    }
  }
}

void TaskCounter::take(char32_t cp) {
  const auto white = [](char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x80 && base::is_white_space(c)); };
  switch (step_) {
    case Step::Lead:
      if (white(cp)) return;
      step_ = cp == '-' || cp == '*' || cp == '+' ? Step::Marker : Step::NoTask;
      return;
    case Step::Marker:
      step_ = cp == ' ' ? Step::Gap : Step::NoTask;
      return;
    case Step::Gap:
      if (white(cp)) return;
      step_ = cp == '[' ? Step::Mark : Step::NoTask;
      return;
    case Step::Mark:
      done_ = cp != ' ';
      step_ = cp == ' ' || cp == 'x' || cp == 'X' ? Step::Close : Step::NoTask;
      return;
    case Step::Close:
      step_ = cp == ']' ? Step::After : Step::NoTask;
      return;
    case Step::After:
      if (white(cp)) count();
      step_ = Step::NoTask;
      return;
    case Step::NoTask:
      return;
  }
}

void TaskCounter::count() {
  ++counts_.total;
  if (done_) ++counts_.done;
}

// A line that ends right after "]" is a task too.
void TaskCounter::end_line() {
  if (step_ == Step::After) count();
  step_ = Step::Lead;
}

TaskCounts TaskCounter::finish() {
  end_line();
  return counts_;
}

bool less_ignore_case(std::string_view a, std::string_view b) { return base::to_lower(a) < base::to_lower(b); }

}  // namespace quorin::core
