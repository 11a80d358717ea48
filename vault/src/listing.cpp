/*
 * Lists, searches and destroys the notes of an opened vault. There is no index: listing and
 * searching both decrypt the note files through open_all_notes on each call and hold the texts in
 * memory together, so their cost grows with the whole vault. Shredding works on the encrypted
 * file: it is overwritten twice, unlinked and then recorded in the audit log.
 */
#include "quorin/vault/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "quorin/base/os_error.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/meta.hpp"
#include "quorin/core/notes.hpp"
#include "quorin/vault/storage.hpp"

namespace quorin::vault {
namespace {

constexpr std::size_t kPreviewChars = 160;

struct OpenedNote {
  std::string path;
  VaultFile file;
};

// Every note file of the vault that opens under this handle, in directory order. Files that do
// not open are left out: a damaged file must not hide the rest of the vault.
VaultResult<std::vector<OpenedNote>> open_all_notes(const VaultHandle& handle) {
  const std::string dir = notes_dir(handle.root);
  struct stat st {};
  // A missing notes folder counts as a vault without notes, not as an error.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::vector<OpenedNote>{};
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> d(::opendir(dir.c_str()));
  if (!d) return std::unexpected(VaultError::io(base::last_os_error()));
  std::vector<OpenedNote> notes;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(d.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(VaultError::io(base::last_os_error()));
      break;
    }
    const std::string_view name = entry->d_name;
    const auto ext = core::file_extension(name);
    const std::string_view stem = core::name_stem(name);
    if (!ext || *ext != "enc" || !base::is_valid_utf8(stem)) continue;
    std::string path = join_path(dir, name);
    // The file's stem is its token and so the associated data of its seal: a file renamed by hand
    // no longer opens and is left out.
    auto file = read_vault_file(handle, path, stem);
    if (file) notes.push_back({std::move(path), std::move(*file)});
  }
  return notes;
}

double modified_seconds(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

// Both slash styles split the stored name, so for "work/plan.md" just "plan.md" goes to name_stem,
// and the folder does not reach the title.
TitleExcerptPair note_title_and_excerpt(std::string_view text, std::string_view stored_name) {
  const std::size_t sep = stored_name.find_last_of("/\\");
  const std::string_view last = sep == std::string_view::npos ? stored_name : stored_name.substr(sep + 1);
  core::TitleExcerpt te = core::title_and_excerpt(text, core::name_stem(last));
  return {std::move(te.title), std::move(te.excerpt)};
}

VaultResult<std::vector<VaultListEntry>> list_vault_notes(const VaultHandle& handle) {
  auto notes = open_all_notes(handle);
  if (!notes) return std::unexpected(notes.error());
  std::vector<VaultListEntry> entries;
  entries.reserve(notes->size());
  for (OpenedNote& note : *notes) {
    core::NoteMeta meta = core::parse_front_matter(note.file.content);
    // Must run before the push_back below, which moves the name out of the note.
    TitleExcerptPair te = note_title_and_excerpt(note.file.content, note.file.name);
    entries.push_back({std::move(note.file.name), std::move(te.title), std::move(te.excerpt), std::move(meta.tags),
                       std::move(meta.status), modified_seconds(note.path), meta.pinned});
  }
  // Being stable, the sort leaves names that compare equal, such as ones differing in case, in
  // directory order.
  std::stable_sort(entries.begin(), entries.end(), [](const VaultListEntry& a, const VaultListEntry& b) {
    return core::less_ignore_case(a.rel, b.rel);
  });
  return entries;
}

VaultResult<std::vector<VaultSearchHit>> search_vault_notes(const VaultHandle& handle, std::string_view query) {
  const std::string needle = base::to_lower(base::trim(query));
  // The size is in bytes after trimming: "a" finds nothing, while a single two-byte letter is
  // searched for.
  if (needle.size() < 2) return std::vector<VaultSearchHit>{};
  auto notes = open_all_notes(handle);
  if (!notes) return std::unexpected(notes.error());
  std::vector<VaultSearchHit> hits;
  for (const OpenedNote& note : *notes) {
    VaultSearchHit hit;
    std::uint64_t number = 0;
    core::for_each_line(note.file.content, [&](std::string_view line) {
      ++number;
      if (base::to_lower(line).find(needle) == std::string::npos) return;
      // Counts matching lines, not occurrences, so a line holding the needle twice adds one. The
      // first match sets the line number, counted from 1, and the preview.
      if (hit.count++ == 0) {
        hit.line = number;
        hit.preview = std::string(base::trim(base::take_chars(line, kPreviewChars)));
      }
    });
    if (hit.count == 0) continue;
    hit.rel = note.file.name;
    hit.title = note_title_and_excerpt(note.file.content, note.file.name).title;
    hits.push_back(std::move(hit));
  }
  return hits;
}

// Since 167 is odd, 256 consecutive positions hold each byte value once: 0, 167, 78 and so on.
// Pass 2 adds one, giving 1, 168, 79, so each byte changes between passes.
std::string shred_pattern(std::size_t length, int pass) {
  std::string out(length, '\0');
  const unsigned add = pass == 2 ? 1 : 0;
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>((167u * (i & 255u) + add) & 255u);
  return out;
}

std::expected<void, std::string> shred_file_in_place(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link is merely unlinked and its target is not
  // overwritten.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The path may change between lstat and open: O_NOFOLLOW refuses a link, O_NONBLOCK avoids
    // waiting on a pipe, and the inode comparison confirms it is still the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino) {
      // The pattern repeats every 256 bytes, so one block serves the whole file.
      const auto length = static_cast<std::size_t>(st.st_size);
      for (int pass = 1; pass <= 2; ++pass) {
        const std::size_t span = std::min<std::size_t>(length, 1u << 16);
        // The extra 256 bytes let a write begin at any offset within the pattern and still have
        // span bytes to read. After a short write of 1000 bytes, the next starts at 1000 % 256 =
        // 232 and the pattern continues unbroken.
        const std::string block = shred_pattern(span + 256, pass);
        bool ok = true;
        for (std::size_t off = 0; ok && off < length;) {
          const std::size_t n = std::min(span, length - off);
          const ssize_t w = ::pwrite(fd, block.data() + off % 256, n, static_cast<off_t>(off));
          if (w < 0 && errno == EINTR) continue;
          // A failed write ends this pass but not the removal; the returned result depends on
          // unlink alone.
          ok = w > 0;
          if (ok) off += static_cast<std::size_t>(w);
        }
        ::fsync(fd);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  if (::unlink(path.c_str()) != 0) return std::unexpected(base::last_os_error());
  return {};
}

VaultResult<void> shred_note(const VaultHandle& handle, std::string_view rel) {
  const FileRef ref = note_file_path(handle, rel);
  struct stat st {};
  // A note without a file is not an error: there is nothing to overwrite, and the shred is still
  // logged.
  if (::lstat(ref.path.c_str(), &st) == 0) {
    if (auto ok = shred_file_in_place(ref.path); !ok) return std::unexpected(VaultError::io(ok.error()));
  }
  return append_audit(handle.root, "shred", ref.token);
}

}  // namespace quorin::vault
