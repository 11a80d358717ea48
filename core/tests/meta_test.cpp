/*
 * Pins down how tags, status and the pinned flag are read from a note's front matter and written
 * back. The reader is lenient and takes values even from a block that is not closed, while the
 * line finder and the writer want a closed one. The last test joins both sides: what the writer
 * puts out must read back as the same values.
 */
#include "quorin/core/meta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorin::core {
namespace {

NoteMeta meta(std::vector<std::string> tags, std::optional<std::string> status = std::nullopt, bool pinned = false) {
  return NoteMeta{std::move(tags), std::move(status), pinned};
}

struct ReadCase {
  const char* name;
  std::string text;
  NoteMeta expected;
};

TEST(FrontMatterReader, Table) {
  // Order decides when keys repeat: an inline list replaces what was gathered before, so x and y
  // give way to z, while dash items append, so "[z]" and then "- w" give z, w. An item list stops
  // at the first other line, even an empty one, which is why b is lost after the gap. The last pin
  // key wins whatever its alias, but an empty status leaves the earlier one.
  const std::vector<ReadCase> cases = {
      {"no front matter", "# Title\ntags: [a]\n", meta({})},
      {"empty text", "", meta({})},
      {"quoted tags in brackets", "---\ntags: [a, 'b', \"c\"]\n---\nbody", meta({"a", "b", "c"})},
      {"list items", "---\ntags:\n- x\n-  y \n---\n", meta({"x", "y"})},
      {"inline list replaces items", "---\ntags:\n- x\n- y\ntags: [z]\n---\n", meta({"z"})},
      {"items append to inline list", "---\ntags: [z]\nkeywords:\n- w\n---\n", meta({"z", "w"})},
      {"no brackets", "---\ntags: a, b\n---\n", meta({"a", "b"})},
      {"unclosed bracket stays", "---\ntags: [a\n---\n", meta({"[a"})},
      {"empty pieces dropped", "---\ntags: [a,, ,b,]\n---\n", meta({"a", "b"})},
      {"item list ends at first non-item", "---\ntags:\n- a\n\n- b\nstatus: s\n---\n", meta({"a"}, "s")},
      {"bare dash item is empty", "---\ntags:\n-\n- q\n---\n", meta({"q"})},
      {"key case ignored", "---\nTAGS: [a]\nStatus: done\nPinned: Yes\n---\n", meta({"a"}, "done", true)},
      {"quoted pinned", "---\npinned: 'true'\n---\n", meta({}, std::nullopt, true)},
      {"pinned no", "---\npinned: no\n---\n", meta({})},
      {"last pin key wins", "---\npinned: true\nfavorite: 0\n---\n", meta({})},
      {"pin aliases", "---\nfavourite: on\n---\n", meta({}, std::nullopt, true)},
      {"status split at first colon", "---\nstatus: review: week 2\n---\n", meta({}, "review: week 2")},
      {"quoted status", "---\nstatus: \" wip \"\n---\n", meta({}, "wip")},
      {"empty status keeps earlier", "---\nstatus: a\nstatus:\nstatus: ''\n---\n", meta({}, "a")},
      {"closed by dots", "---\ntags: [a]\n...\ntags: [b]\n", meta({"a"})},
      {"comments and lines without colon skipped", "---\n# tags: [x]\njust text\ntags: [y]\n---\n", meta({"y"})},
      {"unclosed block read to the end", "---\ntags: [a]\n\nstatus: s\n", meta({"a"}, "s")},
      {"indented opener read as unclosed", "  ---\ntags: [a]\n---\ntags: [b]\n", meta({"a"})},
      {"four dashes read as unclosed", "----\nstatus: s\n---\n", meta({}, "s")},
      {"carriage returns", "---\r\ntags: [a, b]\r\npinned: true\r\n---\r\nx", meta({"a", "b"}, std::nullopt, true)},
      {"not at the start", "text\n---\ntags: [a]\n---\n", meta({})},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(parse_front_matter(c.text), c.expected) << c.name;
  }
}

TEST(FrontMatterLines, FindsBlockAndBodyOffset) {
  // The body offset is 4 + 6 + 2 + 6 = 18: the closer may be dots with trailing spaces, and its
  // newline is counted too.
  const std::string text = "---\na: 1\r\nb\n...  \nrest";
  const auto block = front_matter_lines(text);
  ASSERT_TRUE(block);
  // Lines lose their newline but keep a carriage return, which is left to the caller.
  EXPECT_EQ(block->lines, (std::vector<std::string_view>{"a: 1\r", "b"}));
  EXPECT_EQ(text.substr(block->body_start), "rest");
  EXPECT_FALSE(front_matter_lines("---"));
  EXPECT_FALSE(front_matter_lines("---\nno end\n"));
  EXPECT_FALSE(front_matter_lines(" ---\n---\n"));
  ASSERT_TRUE(front_matter_lines("---\n---"));
  // The closer ends the text without a newline, so the body starts at 4 + 3 = 7, the size of the
  // text, and is empty.
  EXPECT_EQ(front_matter_lines("---\n---")->body_start, 7u);
}

struct WriteCase {
  const char* name;
  std::string text;
  std::vector<std::string> tags;
  std::optional<std::string> status;
  bool pinned;
  std::string expected;
};

TEST(FrontMatterWriter, Table) {
  // Known keys are taken out together with their dash items and written again behind the lines
  // that stay, so "title" and the comment come first and "tags: [t]" last. A new block is followed
  // by an empty line, but an existing one keeps its body right after the closer. An unset and an
  // empty status both write no line.
  const std::vector<WriteCase> cases = {
      {"nothing to write, no block", "# a\n", {}, std::nullopt, false, "# a\n"},
      {"empty status writes nothing", "# a\n", {}, std::string(), false, "# a\n"},
      {"new block in front", "# a\n", {"x", "y"}, "draft", true, "---\ntags: [x, y]\nstatus: draft\npinned: true\n---\n\n# a\n"},
      {"clearing leaves an empty block", "---\ntags: [a]\n---\nbody\n", {}, std::nullopt, false, "---\n---\nbody\n"},
      {"unknown keys stay, items go with their key",
       "---\ntitle: X\nkeywords:\n- k\n  - k2\n# note\nstatus: old\n---\nbody",
       {"t"},
       std::nullopt,
       false,
       "---\ntitle: X\n# note\ntags: [t]\n---\nbody"},
      {"dots closer becomes dashes", "---\npin: yes\n...\nbody", {}, "s", false, "---\nstatus: s\n---\nbody"},
      {"unclosed block is not front matter", "---\nno end\n", {"a"}, std::nullopt, false, "---\ntags: [a]\n---\n\n---\nno end\n"},
      {"four dashes is not front matter", "----\n", {}, std::nullopt, true, "---\npinned: true\n---\n\n----\n"},
      {"tags written unquoted", "", {"a b", "c"}, std::nullopt, false, "---\ntags: [a b, c]\n---\n\n"},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(set_front_matter(c.text, c.tags, c.status, c.pinned), c.expected) << c.name;
  }
}

TEST(FrontMatterWriter, ReadsBackWhatItWrote) {
  const std::vector<std::string> bodies = {
      "", "# Title\n", "---\ntitle: X\ntags:\n- old\n---\nbody\n", "---\nunclosed\n", "---\r\nstatus: a\r\n---\r\nx",
  };
  // No tag here holds a comma: tags are written unquoted, and the reader would split such a tag in
  // two.
  const std::vector<NoteMeta> metas = {
      meta({}), meta({"a"}, "review: week 2", true), meta({"x", "y z"}, std::nullopt, false), meta({}, "s", true),
  };
  for (const std::string& body : bodies) {
    for (const NoteMeta& m : metas) {
      // For the unclosed body this puts a closed block in front, and the second write must find
      // that block instead of adding another.
      const std::string written = set_front_matter(body, m.tags, m.status, m.pinned);
      EXPECT_EQ(parse_front_matter(written), m) << body;
      // Writing again with the same values changes nothing more.
      EXPECT_EQ(set_front_matter(written, m.tags, m.status, m.pinned), written) << body;
    }
  }
}

}  // namespace
}  // namespace quorin::core
