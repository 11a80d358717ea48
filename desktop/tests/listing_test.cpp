#include "commands/listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listing_test_support.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/notes.hpp"

namespace quorin::desktop {
namespace {

using nlohmann::ordered_json;
using testing::FolderCommands;
using testing::NotesFolder;

std::vector<std::string> rels(const ordered_json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["rel"].get<std::string>());
  return out;
}

// The order the walk meets notes in: the file system's own listing order.
std::vector<std::string> walk_order(const NotesFolder& root) {
  std::vector<std::string> out;
  const auto files = core::collect_note_files(root.path(), std::nullopt);
  for (const auto& f : *files) out.push_back(f.rel);
  return out;
}

TEST(ListVault, WalkSkipsHiddenAndBuildFoldersFollowsLinksOnceAndSortsIgnoringCase) {
  NotesFolder root;
  root.put("Notes.MD", "# N");
  root.put("b.Markdown", "b");
  root.put("c.txt", "c");
  root.put(".hidden.md", "h");
  root.put("node_modules/m.md", "m");
  root.put("Dist/d.md", "d");
  root.put("dist/e.md", "e");
  root.put(".git/g.md", "g");
  root.link("Dist/up", "..");
  root.link("loose.md", root / "missing.md");  // a dangling link is a note that cannot be read
  FolderCommands commands;
  const ordered_json entries = commands.ok("list_vault", {{"root", root.path()}});
  EXPECT_EQ(rels(entries), (std::vector<std::string>{"b.Markdown", "Dist/d.md", "loose.md", "Notes.MD"}));
  EXPECT_EQ(entries[1]["path"], root.path() + "/Dist/d.md");
  EXPECT_EQ(entries[1]["name"], "d.md");
  EXPECT_EQ(entries[2]["title"], "loose");
  EXPECT_EQ(entries[2]["modified"], 0.0);
}

TEST(ListVault, EqualLowerCaseFormsKeepWalkOrder) {
  NotesFolder root;
  for (const char* name : {"a.md", "A.md", "b.md", "B.md", "á.md"}) root.put(name, "x");
  const auto walked = walk_order(root);
  std::vector<std::string> expected;
  for (const char* lower : {"a.md", "b.md"}) {
    for (const auto& rel : walked) {
      if (base::to_lower(rel) == lower) expected.push_back(rel);
    }
  }
  expected.push_back("á.md");  // U+00E1 sorts after every ASCII letter byte
  std::vector<std::string> listed;
  const auto entries = list_vault(root.path());
  for (const auto& e : *entries) listed.push_back(e.rel);
  EXPECT_EQ(listed, expected);
}

// Enough notes to be read on several threads: each entry still comes from its own file, and names
// equal but for letter case keep the walk's order.
TEST(ListVault, ManyNotesKeepTheirOwnEntriesAndTheWalkOrder) {
  NotesFolder root;
  for (int k = 0; k < 150; ++k) {
    for (const std::string& name : {"N" + std::to_string(k), "n" + std::to_string(k)}) {
      root.put(name + ".md", "# Title " + name + "\n\nBody " + name + "\n" + std::string(static_cast<std::size_t>(k % 4), 'x') +
                                 "\n- [x] done\n" + (k % 2 ? "- [ ] open\n" : ""));
    }
  }
  std::vector<std::string> expected = walk_order(root);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) { return base::to_lower(a) < base::to_lower(b); });
  const auto entries = list_vault(root.path());
  ASSERT_TRUE(entries);
  std::vector<std::string> listed;
  for (const NoteEntry& e : *entries) {
    listed.push_back(e.rel);
    const std::string stem(core::name_stem(e.name));
    const bool odd = std::stoi(stem.substr(1)) % 2 == 1;
    EXPECT_EQ(e.title, "Title " + stem) << e.rel;
    EXPECT_EQ(e.excerpt, "Body " + stem) << e.rel;
    EXPECT_EQ(e.tasks_total, odd ? 2u : 1u) << e.rel;
    EXPECT_EQ(e.tasks_done, 1u) << e.rel;
  }
  EXPECT_EQ(listed, expected);
}

TEST(ListVault, EntryRecordInKeyOrder) {
  NotesFolder root;
  root.put("plan.md",
           "---\ntags: [work, idea]\nstatus: draft\npinned: true\n---\n# Plan\n\n- [ ] *do* this\n-   [X] done\n"
           "- [x]done\n* [ ]\n1. [ ] numbered\n");
  struct stat st {};
  ASSERT_EQ(::stat((root / "plan.md").c_str(), &st), 0);
  FolderCommands commands;
  ordered_json entry = commands.ok("list_vault", {{"root", root.path()}})[0];
  EXPECT_TRUE(entry["modified"].is_number_float());
  EXPECT_DOUBLE_EQ(entry["modified"].get<double>(), static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  entry["modified"] = 0;
  EXPECT_EQ(entry.dump(), ordered_json({{"name", "plan.md"}, {"path", root / "plan.md"}, {"rel", "plan.md"},
                                        {"modified", 0}, {"title", "Plan"}, {"excerpt", "[ ] do this"},
                                        {"tags", {"work", "idea"}}, {"status", "draft"}, {"pinned", true},
                                        {"encrypted", false}, {"tasksDone", 1}, {"tasksTotal", 3}})
                              .dump());
}

TEST(ListVault, EncryptedBrokenAndPlainNotes) {
  NotesFolder root;
  root.put("secret.note.md", "QUORIN-ENC:v3n:1,2,3:c2FsdA==:- [ ] #tag");
  root.put("latin1.md", "# Caf\xE9\n- [ ] task\n");
  root.put("x.tar.md", "just text");
  root.put("noend.md", "---\nno end\n# Title\n");
  FolderCommands commands;
  const ordered_json entries = commands.ok("list_vault", {{"root", root.path()}});
  ASSERT_EQ(rels(entries), (std::vector<std::string>{"latin1.md", "noend.md", "secret.note.md", "x.tar.md"}));
  EXPECT_EQ(entries[0]["title"], "Caf\xEF\xBF\xBD");
  EXPECT_EQ(entries[0]["tasksTotal"], 0);
  EXPECT_EQ(entries[1]["title"], "noend");
  EXPECT_EQ(entries[1]["excerpt"], "");
  const ordered_json& secret = entries[2];
  EXPECT_EQ(secret["title"], "secret.note");
  EXPECT_EQ(secret["excerpt"], "🔒 Encrypted note");
  EXPECT_EQ(secret["tags"], ordered_json::array());
  EXPECT_TRUE(secret["status"].is_null());
  EXPECT_EQ(secret["encrypted"], true);
  EXPECT_EQ(secret["tasksTotal"], 0);
  EXPECT_EQ(entries[3]["title"], "x.tar");
  EXPECT_TRUE(entries[3]["status"].is_null());
  EXPECT_EQ(entries[3]["excerpt"], "just text");
}

TEST(ListVault, MissingRootFailsBothCommandsButAShortQueryNeverWalks) {
  NotesFolder root;
  FolderCommands commands;
  const std::string missing = root / "missing";
  EXPECT_EQ(commands.error("list_vault", {{"root", missing}}), "No such file or directory (os error 2)");
  EXPECT_EQ(commands.error("search_vault", {{"root", missing}, {"query", "ab"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(commands.ok("search_vault", {{"root", missing}, {"query", " A "}}), ordered_json::array());
}

TEST(SearchVault, CountsMatchingLinesAndPreviewsTheFirst) {
  NotesFolder root;
  root.put("a.md", "# Title A\nnothing\n   the FOO line  \r\nfoo foo\nxFoOx\n");
  root.put("enc.md", "QUORIN-ENC:v3n:foo");
  root.put("bad.md", "foo \xFF");
  root.put("long.md", std::string(300, 'x') + "foo");
  root.put("accent.md", "CAFÉ\n");
  FolderCommands commands;
  const ordered_json hits = commands.ok("search_vault", {{"root", root.path()}, {"query", "  Foo "}});
  ASSERT_EQ(hits.size(), 2u);
  const ordered_json a = hits[0]["rel"] == "a.md" ? hits[0] : hits[1];
  EXPECT_EQ(a.dump(), ordered_json({{"path", root / "a.md"}, {"rel", "a.md"}, {"title", "Title A"}, {"line", 3},
                                    {"preview", "the FOO line"}, {"count", 3}})
                          .dump());
  const ordered_json longest = hits[0]["rel"] == "a.md" ? hits[1] : hits[0];
  EXPECT_EQ(longest["preview"], std::string(160, 'x'));
  const ordered_json accent = commands.ok("search_vault", {{"root", root.path()}, {"query", "é"}});
  ASSERT_EQ(accent.size(), 1u);
  EXPECT_EQ(accent[0]["rel"], "accent.md");
}

TEST(SearchVault, StopsAtTwoHundredHitsInWalkOrder) {
  NotesFolder root;
  for (int k = 0; k < 210; ++k) root.put("n" + std::to_string(k) + ".md", "match here");
  const auto hits = *search_vault(root.path(), "MATCH");
  const auto walked = walk_order(root);
  ASSERT_EQ(hits.size(), 200u);
  for (std::size_t k = 0; k < hits.size(); ++k) EXPECT_EQ(hits[k].rel, walked[k]);
}

TEST(MatchLines, LowerCasedLinesContainTheNeedle) {
  struct Case {
    const char* text;
    const char* needle;
    std::uint64_t count, first_line;
    const char* first_text;
  };
  const Case cases[] = {
      {"ab\ncd\nab", "ab", 2, 1, "ab"},
      {"x\r\nAB\r\n", "ab", 1, 2, "AB"},
      {"Ünïcödé\ncafé FOO", "foo", 1, 2, "café FOO"},
      {"ab\r\n", "ab\r", 0, 0, ""},        // the carriage return ends the line, it is not in it
      {"ab\rc\n", "ab\rc", 1, 1, "ab\rc"},  // one inside a line is text
      {"a\nb", "a\nb", 0, 0, ""},
      {"\xE2\x84\xAA" "ELVIN", "kelvin", 1, 1, "\xE2\x84\xAA" "ELVIN"},  // KELVIN SIGN lowers to "k"
      {"İx\nIX", "i\xCC\x87x", 1, 1, "İx"},
      // A final capital sigma lowers to the final form U+03C2, not to U+03C3.
      {"\u039F\u0394\u039F\u03A3\n\u03BF\u03B4\u03BF\u03C3", "\u03BF\u03B4\u03BF\u03C3", 1, 2, "\u03BF\u03B4\u03BF\u03C3"},
  };
  for (const Case& c : cases) {
    const LineMatches m = match_lines(c.text, c.needle);
    EXPECT_EQ(m.count, c.count) << c.text;
    EXPECT_EQ(m.first_line, c.first_line) << c.text;
    EXPECT_EQ(m.first_text, c.first_text) << c.text;
  }
}

// The search folds only ASCII letters for an ASCII needle unless a note holds one of these two; any
// other character whose lower-case form held ASCII would make it miss lines.
TEST(MatchLines, OnlyTwoCharactersOutsideAsciiLowerIntoAscii) {
  std::vector<char32_t> found;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string one;
    base::append_utf8(one, cp);
    const std::string lower = base::to_lower(one);
    if (std::any_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      found.push_back(cp);
    }
  }
  EXPECT_EQ(found, (std::vector<char32_t>{0x130, 0x212A}));
}

}  // namespace
}  // namespace quorin::desktop
