/*
 * Runs listing, search and shredding against real files in a temporary folder. The fixture builds
 * a vault handle from a random key and writes no manifest, so these functions work from the handle
 * and the files alone. Notes go in through write_note, and other files are placed beside them by
 * hand to see what list_vault_notes and search_vault_notes pass over. The shred tests look at the
 * disk through a second hard link or a link's target, because the note's own path is gone
 * afterwards.
 */
#include "quorin/vault/listing.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

class Listing : public ::testing::Test {
 protected:
  TempDir dir;
  // The initializer calls dir.root(), so dir has to stay declared above this member: members are
  // initialized in declaration order.
  VaultHandle vault = [this] {
    Key32 key;
    fill_random(key.mutable_span());
    return make_vault_handle(dir.root(), std::move(key));
  }();

  // ASSERT_TRUE leaves only this helper when it fails. The calling test is marked as failed but
  // runs on.
  void save(const std::string& rel, const std::string& text) { ASSERT_TRUE(write_note(vault, rel, text)); }

  std::vector<std::string> listed_rels() {
    std::vector<std::string> out;
    // The result needs a name of its own. Looping straight over list_vault_notes(vault).value()
    // would, before C++23, read entries of a temporary that is already destroyed.
    auto entries = list_vault_notes(vault);
    for (const VaultListEntry& e : entries.value()) out.push_back(e.rel);
    return out;
  }

  // Stored names in the order the notes folder lists their files.
  std::vector<std::string> directory_order(const std::vector<std::string>& rels) {
    std::map<std::string, std::string> by_file;
    // Maps each note's file name on disk back to its stored name, so the loop below can ignore
    // ".", ".." and files that were not asked for.
    for (const std::string& rel : rels) by_file[fs::path(note_file_path(vault, rel).path).filename().string()] = rel;
    std::vector<std::string> out;
    DIR* d = ::opendir(notes_dir(dir.root()).c_str());
    // readdir gives whatever order the file system has, so the expected order is read here and not
    // written into the test.
    while (const dirent* e = ::readdir(d))
      if (by_file.count(e->d_name)) out.push_back(by_file[e->d_name]);
    ::closedir(d);
    return out;
  }
};

TEST_F(Listing, EmptyAndForeignFilesAreSkipped) {
  EXPECT_TRUE(list_vault_notes(vault).value().empty()) << "no notes folder at all";
  save("real.md", "# Real");
  const std::string notes = notes_dir(dir.root());
  // These bytes open correctly under real.md's own file name. Where they are copied below, it is
  // the new name that makes the file one to skip, not damaged content.
  const std::string real_file = slurp(note_file_path(vault, "real.md").path);
  fs::create_directories(notes + "/assets");
  spit(notes + "/abc.quorin-tmp", real_file);
  spit(notes + "/" + note_file_path(vault, "other.md").token + ".ENC", real_file);
  spit(notes + "/" + note_file_path(vault, "copy.md").token + ".enc", real_file);  // copied under another name
  Key32 other_key;
  fill_random(other_key.mutable_span());
  // The path and token are right for foreign.md, but the container is sealed with a different key.
  const FileRef foreign = note_file_path(vault, "foreign.md");
  spit(foreign.path, seal_container(other_key, foreign.token, "foreign.md", "# Foreign").value());
  // Starts with the right magic, but what follows is not a sealed container. One such file must
  // not make the whole listing fail.
  spit(notes + "/junk.enc", "QORNVLT1 garbage");
  EXPECT_EQ(listed_rels(), std::vector<std::string>{"real.md"});
  EXPECT_EQ(search_vault_notes(vault, "real").value().size(), 1u);
}

// Sorting compares lower-case forms: B.md comes after both spellings of a.md, while plain byte
// order would put it before a.md. The two spellings compare equal and keep their directory order.
TEST_F(Listing, EntriesAndOrder) {
  save("B.md", "b");
  save("a.md", "---\ntags: [x, y]\nstatus: draft\npinned: true\n---\n# Alpha\n\nFirst *line* here\n");
  save("A.md", "a");
  save("notes/2024.plan.md", "no heading\n");
  save("x\\b.md", "");
  const std::vector<std::string> rels = listed_rels();
  const std::vector<std::string> equal_pair = directory_order({"a.md", "A.md"});
  ASSERT_EQ(rels.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(rels.begin(), rels.begin() + 2)), equal_pair) << "equal lower-case forms keep directory order";
  EXPECT_EQ((std::vector<std::string>(rels.begin() + 2, rels.end())), (std::vector<std::string>{"B.md", "notes/2024.plan.md", "x\\b.md"}));

  std::map<std::string, VaultListEntry> by_rel;
  auto entries = list_vault_notes(vault);
  // std::move is only a cast here. e.rel is still intact when it is used as the key, because the
  // move happens in the assignment that follows.
  for (VaultListEntry& e : entries.value()) by_rel[e.rel] = std::move(e);
  // Later by_rel[...] lookups may insert, but inserting into a std::map does not invalidate this
  // reference.
  const VaultListEntry& alpha = by_rel["a.md"];
  EXPECT_EQ(alpha.title, "Alpha");
  // The excerpt is the first text after the heading, with the emphasis marks removed.
  EXPECT_EQ(alpha.excerpt, "First line here");
  EXPECT_EQ(alpha.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(alpha.status, "draft");
  EXPECT_TRUE(alpha.pinned);
  EXPECT_GT(alpha.modified, 1.6e9);
  // Without a heading the title comes from the file name, and only the last extension is cut:
  // "2024.plan.md" gives "2024.plan".
  EXPECT_EQ(by_rel["notes/2024.plan.md"].title, "2024.plan");
  EXPECT_EQ(by_rel["notes/2024.plan.md"].excerpt, "no heading");
  // For the title a backslash separates folders just as a slash does, and an empty note is still
  // listed.
  EXPECT_EQ(by_rel["x\\b.md"].title, "b");
  EXPECT_FALSE(by_rel["B.md"].status.has_value());
}

TEST_F(Listing, Search) {
  save("one.md", "---\ntitle: Äbc\n---\n# One\r\nnothing\r\n  ÄB twice äb äb  \r\nlast äb");
  save("two.md", "# Two\nplain");
  // The "é" is character 171, past the 160 characters a preview keeps, so the preview of that hit
  // does not contain the match.
  save("long.md", std::string(170, 'X') + "é" + "\n");
  save("accent.md", "café\n");
  // Queries are trimmed and ignore case, also outside ASCII. "a" finds nothing although "plain"
  // contains it, while "é", one letter but two bytes, does match.
  struct Case {
    std::string query;
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::string>> hits;  // rel → line, count, preview
  } cases[] = {
      {"  ", {}},
      {"a", {}},
      {"ÄB", {{"one.md", {2, 3, "title: Äbc"}}}},
      {" two ", {{"two.md", {1, 1, "# Two"}}}},
      {"é", {{"long.md", {1, 1, std::string(160, 'X')}}, {"accent.md", {1, 1, "café"}}}},
      {"xxxx", {{"long.md", {1, 1, std::string(160, 'X')}}}},
      {"zz", {}},
  };
  for (const Case& c : cases) {
    auto hits = search_vault_notes(vault, c.query);
    // A query without matches is a success with an empty list, not an error.
    ASSERT_TRUE(hits) << c.query;
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::string>> got;
    for (const VaultSearchHit& h : *hits) got[h.rel] = {h.line, h.count, h.preview};
    EXPECT_EQ(got, c.hits) << c.query;
  }
  auto hits = search_vault_notes(vault, "äb");
  ASSERT_EQ(hits->size(), 1u);
  // The title is taken from the "# One" heading although the front matter has a title of its own.
  EXPECT_EQ(hits->front().title, "One");
  EXPECT_EQ(hits->front().count, 3u) << "a line counts once, CRLF lines are lines";
  EXPECT_EQ(hits->front().line, 2u);
  auto middle = search_vault_notes(vault, "twice");
  EXPECT_EQ(middle->front().line, 6u);
  EXPECT_EQ(middle->front().preview, "ÄB twice äb äb");
}

TEST_F(Listing, ShredOverwritesInPlaceThenDeletes) {
  save("a.md", std::string(300, 'q'));
  const FileRef ref = note_file_path(vault, "a.md");
  const std::string witness = dir / "witness";
  ASSERT_EQ(::link(ref.path.c_str(), witness.c_str()), 0);  // sees what was written over the file's blocks
  // Taken before shredding, since the path no longer exists afterwards.
  const std::size_t size = fs::file_size(ref.path);
  ASSERT_TRUE(shred_note(vault, "a.md"));
  EXPECT_FALSE(fs::exists(ref.path));
  // The witness holds the second pass at exactly the old size, so the file was overwritten in
  // place, not truncated or replaced by a new one.
  EXPECT_EQ(slurp(witness), shred_pattern(size, 2));
  EXPECT_EQ(vault_error_text(read_note(vault, "a.md").error()), "note not found in vault");

  // Shredding a note that was never stored succeeds and is still logged under its token.
  ASSERT_TRUE(shred_note(vault, "never-saved.md"));
  const std::string log = slurp(audit_log_path(dir.root()));
  EXPECT_NE(log.find("\"action\":\"shred\",\"token\":\"" + note_file_path(vault, "never-saved.md").token), std::string::npos);
}

TEST_F(Listing, ShredNeverFollowsALink) {
  const std::string target = dir / "outside.txt";
  spit(target, "keep me");
  const FileRef ref = note_file_path(vault, "a.md");
  // No note has been saved in this test, so the folder that will hold the link must be made first.
  fs::create_directories(notes_dir(dir.root()));
  fs::create_symlink(target, ref.path);
  ASSERT_TRUE(shred_note(vault, "a.md"));
  EXPECT_FALSE(fs::is_symlink(ref.path));
  EXPECT_EQ(slurp(target), "keep me");
}

// In pass 1 byte i is 167 * i modulo 256: 0, 167 (A7), then 334 - 256 = 78 (4E). Pass 2 is one
// higher at each of these positions. The explicit length 3 keeps the leading zero byte from ending
// the string.
TEST(ShredPattern, Bytes) {
  EXPECT_EQ(shred_pattern(3, 1), std::string("\x00\xA7\x4E", 3));
  EXPECT_EQ(shred_pattern(3, 2), std::string("\x01\xA8\x4F", 3));
  const std::string long_pass = shred_pattern(1000, 1);
  for (std::size_t i : {255u, 256u, 999u}) EXPECT_EQ(static_cast<unsigned char>(long_pass[i]), (167 * i) % 256) << i;
}

TEST(ShredFile, MissingFileReportsTheDeletion) {
  TempDir dir;
  EXPECT_EQ(shred_file_in_place(dir / "none").error(), "No such file or directory (os error 2)");
  spit(dir / "empty", "");
  // An empty file has nothing to overwrite but is deleted all the same.
  EXPECT_TRUE(shred_file_in_place(dir / "empty"));
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

}  // namespace
