/*
 * Checks how notes are found on disk and summed up: the folder walk, the name rules, title and
 * excerpt, task counts, reading the head of a file, and sorting. Disk tests build a small tree in
 * a temporary folder that goes away with its TempDir object, while the others pass text or names
 * straight in. The tests assume no order from the walk, so lists of several files are sorted or
 * just counted.
 */
#include "quorin/core/notes.hpp"

#include "quorin/base/utf8.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorin::core {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quorin-notes-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Parent folders are made on the way, so one call for "sub/deep/n.md" lays out a whole branch.
  void file(const std::string& rel, const std::string& text = "") const {
    const fs::path full = *this / rel;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

std::vector<std::string> rels(const std::vector<NoteFile>& files) {
  std::vector<std::string> out;
  for (const NoteFile& f : files) out.push_back(f.rel);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NoteWalk, SkipsHiddenAndBuildFoldersAndFollowsLinksWithoutLooping) {
  TempDir t;
  t.file("Notes.MD");
  t.file("b.Markdown");
  t.file("c.txt");
  t.file(".hidden.md");
  t.file("node_modules/x.md");
  t.file("dist/x.md");
  t.file("target/x.md");
  t.file("_to_delete/x.md");
  t.file("Dist/y.md");
  t.file(".git/z.md");
  t.file("sub/deep/n.md");
  t.file("md");
  t.file(".md");
  ASSERT_EQ(::symlink("..", (t / "sub/up").c_str()), 0);    // a loop back to the root
  ASSERT_EQ(::symlink("sub/deep", (t / "alias").c_str()), 0);  // a second way into one folder
  ASSERT_EQ(::symlink("missing", (t / "dangling.md").c_str()), 0);

  auto files = collect_note_files(t.path(), std::nullopt);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> got = rels(*files);
  // One of the two ways into sub/deep is taken, whichever the folder lists first.
  std::erase(got, "alias/n.md");
  std::erase(got, "sub/deep/n.md");
  // Extensions match in any case, yet a skipped folder is matched exactly, so "Dist" is entered
  // and "dist" is not. The dangling link is listed by its name although its target is missing.
  EXPECT_EQ(got, (std::vector<std::string>{"Dist/y.md", "Notes.MD", "b.Markdown", "dangling.md"}));
  // Four fixed names plus one for n.md: the folder behind two paths is entered once.
  EXPECT_EQ(files->size(), 5u);
  for (const NoteFile& f : *files) EXPECT_EQ(f.path, t.path() + "/" + f.rel);
}

TEST(NoteWalk, DepthFirstAndLimitTestedPerFolder) {
  TempDir t;
  for (int i = 0; i < 3; ++i) t.file("a/" + std::to_string(i) + ".md");
  t.file("a/inner/x.md");
  auto files = collect_note_files(t / "a", std::size_t{1});
  ASSERT_TRUE(files);
  // Reading "a" is not cut short; "inner" is read only if it comes before the count passes 1.
  EXPECT_GE(files->size(), 3u);
  EXPECT_LE(files->size(), 4u);
  auto all = collect_note_files(t / "a", std::size_t{5});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 4u);
}

TEST(NoteWalk, RootWithTrailingSlashAndErrors) {
  TempDir t;
  t.file("n.md");
  auto files = collect_note_files(t.path() + "/", std::nullopt);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  // The slash given with the root must not be doubled in the path.
  EXPECT_EQ(files->front().path, t.path() + "/n.md");
  EXPECT_EQ(files->front().rel, "n.md");

  auto missing = collect_note_files(t / "nope", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // Root passes permission checks, so the locked folder would still open and no error would come.
  if (::geteuid() != 0) {
    t.file("locked/x.md");
    ::chmod((t / "locked").c_str(), 0);
    // The mode is put back before the assertions: a failed ASSERT leaves the test at once, and the
    // cleanup could then not enter the folder.
    auto denied = collect_note_files(t.path(), std::nullopt);
    ::chmod((t / "locked").c_str(), 0755);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
  }
}

TEST(NoteNames, ExtensionsAndStems) {
  EXPECT_TRUE(is_note_file_name("a.md"));
  EXPECT_TRUE(is_note_file_name("a.MarkDown"));
  // A leading dot starts no extension, so ".md" is a bare name and no note.
  EXPECT_FALSE(is_note_file_name(".md"));
  EXPECT_FALSE(is_note_file_name("a.mdx"));
  EXPECT_FALSE(is_note_file_name("a.md.txt"));
  EXPECT_EQ(name_stem("x.tar.md"), "x.tar");
  EXPECT_EQ(name_stem("README"), "README");
  EXPECT_EQ(file_extension(".gitignore"), std::nullopt);
  EXPECT_EQ(file_extension("a.tar.gz"), "gz");
}

struct TitleCase {
  const char* name;
  std::string text;
  std::string title;
  std::string excerpt;
};

TEST(TitleAndExcerpt, Table) {
  const std::string long_line(200, 'w');
  // For the excerpt, a line of marks alone or one starting with "#" is passed over and the search
  // goes on. The limit of 160 counts characters left after the marks are removed: 100 a's, 50
  // stars and 100 b's give 100 a's and 60 b's, and 170 times "é" gives 160 of them, or 320 bytes.
  // Without a title the fallback "stem" comes back.
  const std::vector<TitleCase> cases = {
      {"front matter, title, task line", "---\ntitle: a\n---\n# Hello\n\n- [ ] *do* this\n", "Hello", "[ ] do this"},
      {"excerpt before title", "## Sub\nplain `code` text\n# Top\n", "Top", "plain code text"},
      {"unclosed front matter hides everything", "---\nno end\n# Title\n", "stem", ""},
      {"no title falls back", "just text\n", "stem", "just text"},
      {"marker run removed", "  > - ** * quoted\n", "stem", "quoted"},
      {"only marks gives no excerpt, next line tried", "***\n#tag\n_x_\n", "stem", "x"},
      {"second title line is skipped", "# One\n# Two\nbody\n", "One", "body"},
      {"front matter closed by dots", "---\na: b\n...\nbody\r\n", "stem", "body"},
      {"front matter only on the first line", "\n---\nx\n---\n", "stem", "x"},
      {"carriage returns and unicode spaces", "#\u00a0no\r\n# \u3000Title\u3000\r\n", "Title", ""},
      {"long line cut to 160", long_line, "stem", std::string(160, 'w')},
      {"marks do not count", std::string(100, 'a') + std::string(50, '*') + std::string(100, 'b'), "stem",
       std::string(100, 'a') + std::string(60, 'b')},
      {"limit counts characters", std::string(10, ' ') + [] { std::string s; for (int i = 0; i < 170; ++i) s += "é"; return s; }(),
       "stem", [] { std::string s; for (int i = 0; i < 160; ++i) s += "é"; return s; }()},
  };
  for (const TitleCase& c : cases) {
    const TitleExcerpt got = title_and_excerpt(c.text, "stem");
    EXPECT_EQ(got.title, c.title) << c.name;
    EXPECT_EQ(got.excerpt, c.excerpt) << c.name;
  }
}

TEST(TaskCounts, Table) {
  // Pairs are done and total. The last row reaches 3: "- [ ]\rx" counts because a carriage return
  // is white space after the box, "- [ ]x" does not, and the final line counts without a newline.
  // Boxes inside a code fence count too.
  const std::vector<std::pair<std::string, TaskCounts>> cases = {
      {"- [ ] a\n- [x] b\n* [X] c\n+ [ ]\n", {2, 4}},
      {"- [x]done\n", {0, 0}},
      {"-   [X] done\n", {1, 1}},
      {"* [ ]", {0, 1}},
      {"1. [ ] numbered\n-[ ] tight\n- [y] other\n", {0, 0}},
      {"\t  - [ ]\u00a0nbsp\r\n```\n- [x] in code\n```\n", {1, 2}},
      {"- \u3000[ ] wide space before\n", {0, 1}},
      {"- [x]\r\n- [ ]\rx\n- [ ]x\r\n- [ ]", {1, 3}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(count_tasks(text), expected) << text;
    // Given in pieces, cut between any two characters or one character at a time, the same.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      if (!base::is_char_boundary(text, cut)) continue;
      // A new counter for each cut, since it carries state from one piece to the next.
      TaskCounter halves;
      halves.feed(std::string_view(text).substr(0, cut));
      halves.feed(std::string_view(text).substr(cut));
      EXPECT_EQ(halves.finish(), expected) << text << " cut at " << cut;
    }
    TaskCounter single;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t len = base::decode_utf8(text, i).len;
      single.feed(std::string_view(text).substr(i, len));
      i += len;
    }
    EXPECT_EQ(single.finish(), expected) << text << " one character at a time";
  }
}

TEST(ReadFileHead, OneReadAndCutCharacter) {
  TempDir t;
  t.file("a.md", "ab\xe2\x82\xac");  // "ab€"
  // The euro sign takes three bytes, so limits of 3 and 4 keep one or two of them; either way the
  // stump becomes a single replacement character. In "bad.md" each stray byte gets its own.
  EXPECT_EQ(read_file_head(t / "a.md", 3), "ab\ufffd");
  EXPECT_EQ(read_file_head(t / "a.md", 4), "ab\ufffd");
  EXPECT_EQ(read_file_head(t / "a.md", 64), "ab€");
  t.file("bad.md", "a\xff\xfe");
  EXPECT_EQ(read_file_head(t / "bad.md", 64), "a\ufffd\ufffd");
  EXPECT_EQ(read_file_head(t / "missing.md", 64), "");
  // A folder gives empty text, the same as a missing file.
  EXPECT_EQ(read_file_head(t.path(), 64), "");
}

TEST(LessIgnoreCase, LowerCaseBytes) {
  std::vector<std::string> names = {"b.md", "a.md", "A.md", "Ä.md", "ab.md"};
  // "a.md" and "A.md" compare equal, so it takes a stable sort to keep them in the given order.
  // "Ä" comes last because its first byte, 0xC3, lies above ASCII.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return less_ignore_case(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "A.md", "ab.md", "b.md", "Ä.md"}));
  EXPECT_TRUE(is_encrypted_text("QUORIN-ENC:v3n:abc"));
  EXPECT_FALSE(is_encrypted_text(" QUORIN-ENC:"));
}

}  // namespace
}  // namespace quorin::core
