#include "commands/listing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/note_cache.hpp"
#include "commands/note_search.hpp"
#include "commands/reading_pool.hpp"
#include "listing_test_support.hpp"
#include "quorin/base/case_split.hpp"
#include "quorin/base/file_io.hpp"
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

// Sets the file's modification time to `seconds` after the epoch.
void set_modified(const std::string& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string title_of(const std::expected<std::vector<NoteEntry>, std::string>& entries, const std::string& rel) {
  for (const NoteEntry& e : *entries) {
    if (e.rel == rel) return e.title;
  }
  return "(not listed)";
}

// A cache whose listings all begin an hour from now, so every note read counts as settled.
NoteCache settled_cache() {
  return NoteCache([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
}

// A note is listed from the cache only while its file is the one read, unchanged: every way of
// changing it, even one that keeps its size and modification time, makes the next listing read it.
TEST(NoteCache, ChangedNotesAreReadAgainWhateverTheyKeep) {
  const std::string kOld = "# One\n", kNew = "# Two\n";
  const struct {
    const char* change;
    std::function<void(const NotesFolder&)> apply;
  } changes[] = {
      {"rewritten longer", [](const NotesFolder& root) { root.put("n.md", "# Two, longer\n"); }},
      {"same size, other time",
       [&](const NotesFolder& root) {
         root.put("n.md", kNew);
         set_modified(root / "n.md", 1'600'000'100);
       }},
      {"same size and time, replaced",
       [&](const NotesFolder& root) {
         root.put("tmp", kNew);
         set_modified(root / "tmp", 1'600'000'000);
         ASSERT_EQ(::rename((root / "tmp").c_str(), (root / "n.md").c_str()), 0);
       }},
      {"same size and time, permissions changed",
       [&](const NotesFolder& root) {
         root.put("n.md", kNew);
         set_modified(root / "n.md", 1'600'000'000);
         ASSERT_EQ(::chmod((root / "n.md").c_str(), 0600), 0);
       }},
  };
  for (const auto& c : changes) {
    NotesFolder root;
    root.put("n.md", kOld);
    set_modified(root / "n.md", 1'600'000'000);
    NoteCache cache = settled_cache();
    EXPECT_EQ(title_of(list_vault(root.path(), cache), "n.md"), "One") << c.change;
    ASSERT_TRUE(cache.snapshot().find(root / "n.md")) << c.change;
    c.apply(root);
    EXPECT_FALSE(cache.snapshot().find(root / "n.md")) << c.change;
    EXPECT_EQ(title_of(list_vault(root.path(), cache), "n.md"), c.change == changes[0].change ? "Two, longer" : "Two")
        << c.change;
  }
}

// A file changed moments ago may change again within the same clock tick and keep all it shows,
// so it is not kept; nor is a note that could not be read. A kept note listed from another root
// takes its path below that root.
TEST(NoteCache, KeepsOnlySettledReadableNotesAndTheirPlaceFollowsTheRoot) {
  NotesFolder root;
  root.put("sub/n.md", "# Sub");
  root.link("sub/gone.md", root / "missing.md");
  NoteCache now;
  ASSERT_TRUE(list_vault(root.path(), now));
  EXPECT_FALSE(now.snapshot().find(root / "sub/n.md"));

  NoteCache later = settled_cache();
  ASSERT_TRUE(list_vault(root.path(), later));
  EXPECT_TRUE(later.snapshot().find(root / "sub/n.md"));
  EXPECT_FALSE(later.snapshot().find(root / "sub/gone.md"));
  const auto below = list_vault(root / "sub", later);
  ASSERT_TRUE(below);
  ASSERT_EQ(below->size(), 2u);
  EXPECT_EQ((*below)[1].rel, "n.md");
  EXPECT_EQ((*below)[1].title, "Sub");
  EXPECT_EQ((*below)[1].path, root / "sub/n.md");
}

TEST(ReadingPool, RunsEveryIndexOnceInChunksOfTheGivenSize) {
  const struct {
    unsigned helpers;
    std::size_t n, size;
  } cases[] = {{0, 10, 3}, {3, 0, 4}, {3, 5, 8}, {3, 1000, 7}, {3, 64, 0}};
  for (const auto& c : cases) {
    ReadingPool pool(c.helpers);
    std::vector<std::atomic<int>> runs(c.n);
    std::atomic<std::size_t> longest{0};
    pool.run(c.n, c.size, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) ++runs[k];
      std::size_t seen = longest;
      while (end - begin > seen && !longest.compare_exchange_weak(seen, end - begin)) {
      }
    });
    for (std::size_t k = 0; k < c.n; ++k) EXPECT_EQ(runs[k], 1) << c.n << " in " << c.size << ", index " << k;
    EXPECT_LE(longest, std::max<std::size_t>(c.size, 1)) << c.n << " in " << c.size;
  }
}

TEST(ReadingPool, RethrowsAFailureAndServesCallersAtOnce) {
  ReadingPool pool(3);
  EXPECT_THROW(pool.run(1000, 4,
                        [](std::size_t begin, std::size_t) {
                          if (begin == 400) throw std::runtime_error("failed");
                        }),
               std::runtime_error);
  std::vector<std::atomic<int>> runs(2 * 5000);
  auto caller = [&](std::size_t offset) {
    pool.run(5000, 16, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) ++runs[offset + k];
    });
  };
  std::thread other(caller, 5000);
  caller(0);
  other.join();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), static_cast<std::ptrdiff_t>(runs.size()));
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

// The search as the rule reads: each line lower-cased on its own, then searched for the needle.
struct PlainMatch {
  std::uint64_t count = 0, first_line = 0;
  std::string preview;
};

PlainMatch plain_match(std::string_view text, std::string_view needle) {
  PlainMatch out;
  std::uint64_t number = 0;
  core::for_each_line(text, [&](std::string_view line) {
    ++number;
    if (base::to_lower(line).find(needle) == std::string::npos) return;
    if (out.count++ == 0) {
      out.first_line = number;
      out.preview = base::take_chars(base::trim(line), kPreviewChars);
    }
  });
  return out;
}

// Texts of letters whose lower-case forms are not one byte for one (İ, ß, the Kelvin sign), a sigma
// that lowers by its neighbours, Turkish dotted and dotless i, and Greek with accents, in lines
// ending in line feeds or carriage returns, in a fixed random mix.
std::vector<std::string> case_corpus() {
  const std::vector<std::string> words = {
      "İstanbul", "ISTANBUL", "ıi", "Iğdır", "ığdır", "Straße", "STRASSE", "straße", "ΟΔΟΣ", "οδος", "ὈΔΥΣΣΕΎΣ",
      "Σ'Σ", "ΣΊΣΥΦΟΣ.", "σίσυφος", "\u212AELVIN", "kelvin", "ǅemal", "ﬁle", "Quarterly", "REVIEW", "a", "Ab",
      "ΣΑΣ", "Σ", "'", "\u0301", "x", "ΆΣ'", "ǈ", "ẞ"};
  const std::vector<std::string> gaps = {" ", " ", " ", "", "\n", "\r\n", "\t", "\u00A0", "\r", "\n\n"};
  std::vector<std::string> texts;
  std::uint32_t seed = 7;
  const auto next = [&](std::size_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>(seed >> 8) % n;
  };
  for (int t = 0; t < 60; ++t) {
    std::string text;
    const std::size_t length = 1 + next(40);
    for (std::size_t w = 0; w < length; ++w) text += words[next(words.size())] + gaps[next(gaps.size())];
    texts.push_back(std::move(text));
  }
  return texts;
}

const std::vector<std::string> kCaseNeedles = {"i̇stanbul", "istanbul", "ıi", "iğdır", "straße", "strasse", "οδος", "οδοσ",
                                               "σ'σ", "ς", "ς'σ", "σίσυφος.", "kelvin", "k", "ǆemal", "ﬁle",
                                               "quarterly", "ab", "σασ", "ς\u0301", "\u0301", "ẞ", "ß"};

// The fast paths (ASCII letters folded in place, the note given in pieces) find exactly the lines
// the rule does.
TEST(MatchLines, SameLinesAsLowerCasingEachLineAlsoInPieces) {
  for (const std::string& text : case_corpus()) {
    for (const std::string& needle : kCaseNeedles) {
      const PlainMatch plain = plain_match(text, needle);
      const LineMatches fast = match_lines(text, needle);
      ASSERT_EQ(fast.count, plain.count) << needle << " in " << text;
      ASSERT_EQ(fast.first_line, plain.first_line) << needle << " in " << text;
      // Two pieces, cut wherever a note read through a small buffer may be cut.
      const bool sigma = needle.find("ς") != std::string::npos || needle.find("σ") != std::string::npos;
      for (std::size_t cut = 1; cut < text.size(); ++cut) {
        if (!base::is_char_boundary(text, cut) || text[cut - 1] == '\r') continue;
        if (sigma && !base::lower_case_splits_at(text, cut)) continue;
        LineMatcher matcher(needle);
        for (const auto& [piece, offset] : {std::pair{std::string_view(text).substr(0, cut), std::size_t{0}},
                                            std::pair{std::string_view(text).substr(cut), cut}}) {
          if (base::is_valid_utf8(needle) && std::all_of(needle.begin(), needle.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
              !lowers_into_ascii(piece, needle)) {
            matcher.feed(piece, LineMatcher::Fold::AsciiLetters, piece, offset);
          } else {
            matcher.feed(base::to_lower(piece), LineMatcher::Fold::Unicode, piece, offset);
          }
        }
        ASSERT_EQ(matcher.count(), plain.count) << needle << " in " << text << " cut at " << cut;
        ASSERT_EQ(matcher.first_line(), plain.first_line) << needle << " in " << text << " cut at " << cut;
      }
    }
  }
}

// The notes of a walk limited as the search's is, in walk order, whose text holds "match".
std::vector<std::string> matching_in_walk_order(const NotesFolder& root) {
  std::vector<std::string> out;
  const auto files = core::collect_note_files(root.path(), kListingWalkLimit);
  for (const auto& f : *files) {
    if (base::read_file(f.path)->find("match") != std::string::npos) out.push_back(f.rel);
  }
  return out;
}

// Notes are searched while the walk goes on finding more, in nested folders: the hits still come in
// walk order, cut at two hundred, and no folder is read once the walk holds more than 5,000 notes.
TEST(SearchVault, NestedFoldersKeepWalkOrderUpToBothLimits) {
  struct Case {
    const char* name;
    int folders, notes_per_folder, every;  // every `every`th note of a folder matches
    std::size_t hits;
  };
  for (const Case c : {Case{"hit limit", 40, 30, 4, 200}, Case{"walk limit", 6, 1001, 250, 25}}) {
    NotesFolder root;
    for (int f = 0; f < c.folders; ++f) {
      const std::string dir = (f % 3 ? "d" + std::to_string(f - 1) + "/" : "") + "d" + std::to_string(f) + "/";
      for (int k = 0; k < c.notes_per_folder; ++k) root.put(dir + "n" + std::to_string(k) + ".md", k % c.every ? "none" : "a match");
    }
    std::vector<std::string> expected = matching_in_walk_order(root);
    expected.resize(std::min(expected.size(), kSearchHitLimit));
    const auto hits = search_vault(root.path(), "MATCH");
    ASSERT_TRUE(hits) << c.name;
    std::vector<std::string> found;
    for (const SearchHit& h : *hits) found.push_back(h.rel);
    EXPECT_EQ(found.size(), c.hits) << c.name;
    EXPECT_EQ(found, expected) << c.name;
  }
}

// The folder search, its notes read on several threads, answers what the rule gives note by note.
TEST(SearchVault, SameHitsAsTheRuleOverACorpusOfCasePairs) {
  NotesFolder root;
  const std::vector<std::string> texts = case_corpus();
  for (std::size_t k = 0; k < texts.size(); ++k) root.put("n" + std::to_string(k) + ".md", texts[k]);
  const auto walked = core::collect_note_files(root.path(), std::nullopt);
  for (const std::string& needle : kCaseNeedles) {
    std::vector<SearchHit> expected;
    // A needle under two bytes searches nothing.
    for (const core::NoteFile& f : needle.size() < 2 ? std::vector<core::NoteFile>() : *walked) {
      const std::string text = *base::read_file(f.path);
      const PlainMatch plain = plain_match(text, base::to_lower(needle));
      if (plain.count == 0) continue;
      expected.push_back({.path = f.path, .rel = f.rel, .title = core::title_and_excerpt(text, core::name_stem(f.name)).title,
                          .line = plain.first_line, .preview = plain.preview, .count = plain.count});
    }
    const auto hits = search_vault(root.path(), needle);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), expected.size()) << needle;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(search_hit_json((*hits)[k]), search_hit_json(expected[k])) << needle;
    }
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
