#pragma once
// How a folder of notes is read: which files are notes and which folders are walked, the title and
// excerpt shown for a note, and its task counts. The folder listing, the note graph and the
// encrypted vault's listing and migration all use these rules, so they live here once.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::core {

// Every protected note, whatever the envelope version, begins with this prefix.
inline constexpr std::string_view kEncryptedPrefix = "QUORIN-ENC:";
inline constexpr std::string_view kEncryptedExcerpt = "🔒 Encrypted note";

bool is_encrypted_text(std::string_view text);

// Names starting with "." are never walked or listed, files and folders alike.
bool is_hidden_name(std::string_view name);
// "dist", "target", "_to_delete" and "node_modules", letter case significant.
bool is_skipped_folder_name(std::string_view name);
// The text after the last "." of a file name; none when the only "." is the first character.
std::optional<std::string_view> file_extension(std::string_view name);
// "md" or "markdown" in any ASCII letter case.
bool is_note_file_name(std::string_view name);
// The name up to its last "." (the whole name when it has none).
std::string_view name_stem(std::string_view name);

struct NoteFile {
  std::string path;  // the root joined with each folder name and the file name, bytes as listed
  std::string name;  // the file name, bytes as listed
  std::string rel;   // path below the root, "/"-separated, bytes as listed
};

// Walks root depth first, in the order the file system lists each folder, and returns every note
// file. Folder links are followed, but a folder (device and inode) is never entered twice, so a
// link to an ancestor cannot loop. With a limit, a folder is not read once more than `limit`
// notes have been collected (tested per folder, so the result may exceed the limit). A folder or
// entry that cannot be read fails the whole walk with the operating system's text.
std::expected<std::vector<NoteFile>, std::string> collect_note_files(const std::string& root,
                                                                     std::optional<std::size_t> limit);
// The same walk handing each note to `found` as it comes to it, in the same order.
std::expected<void, std::string> walk_note_files(const std::string& root, std::optional<std::size_t> limit,
                                                 const std::function<void(NoteFile)>& found);

// Up to n bytes from one read call, decoded with replacement characters; "" on any failure.
std::string read_file_head(const std::string& path, std::size_t n);
// The first bytes of a file as read_file_head decodes them: a character that the read cut short
// at the end becomes one replacement character, not one per byte.
std::string decode_file_head(std::string_view bytes);

struct TitleExcerpt {
  std::string title;
  std::string excerpt;  // one line, at most 160 characters, may be empty
};

// The note's first "# " heading as title (fallback_title, usually name_stem of the file name, when
// it has none) and its first line of body text, with front matter skipped and marks removed.
TitleExcerpt title_and_excerpt(std::string_view text, std::string_view fallback_title);

// The first `limit` characters of text that are not "#", "*", "_" or "`".
std::string strip_markdown_marks(std::string_view text, std::size_t limit);

struct TaskCounts {
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const TaskCounts&) const = default;
};

// "- [ ]", "* [x]", "+ [X]" list lines anywhere in the text, code blocks and front matter included.
TaskCounts count_tasks(std::string_view text);

// count_tasks over a text given in pieces cut anywhere between characters: each line is judged by
// its first few characters as they arrive, so a line of any length costs no memory.
class TaskCounter {
 public:
  void feed(std::string_view piece);
  // The counts once the text has ended.
  TaskCounts finish();

 private:
  // Where the current line stands: its leading white space, the list marker, the space after it,
  // white space, "[", the box's mark, "]", the character after it; or known to be no task.
  enum class Step : unsigned char { Lead, Marker, Gap, Mark, Close, After, NoTask };
  void take(char32_t cp);
  void count();
  void end_line();

  Step step_ = Step::Lead;
  bool done_ = false;
  TaskCounts counts_;
};

// Unicode lower-case forms compared as UTF-8 bytes.
bool less_ignore_case(std::string_view a, std::string_view b);

// Calls fn(line) for every line of text: cut after each line feed, without the line feed and a
// carriage return right before it; a last piece without a line feed counts only when not empty.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    if (lf < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
    pos = next;
  }
}

}  // namespace quorin::core
