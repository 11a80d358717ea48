#include "quorin/core/analysis.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "quorin/core/render.hpp"

namespace quorin::core {

void PrintTo(const Diagnostic& d, std::ostream* os) {
  *os << d.code << "/" << severity_name(d.severity) << " line " << d.line << " " << d.start << ".." << d.end
      << " \"" << d.message << "\"";
}

namespace {

struct Expected {
  std::string code;
  Severity severity;
  std::string message;
  std::uint64_t line;
  std::uint64_t start;
  std::uint64_t end;
};

struct AnalysisCase {
  const char* name;
  std::string note;
  std::vector<Expected> problems;
};

void expect_problems(const std::vector<Diagnostic>& got, const std::vector<Expected>& problems) {
  ASSERT_EQ(got.size(), problems.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Expected& e = problems[i];
    EXPECT_EQ(got[i].code, e.code) << i;
    EXPECT_EQ(got[i].severity, e.severity) << i;
    EXPECT_EQ(got[i].message, e.message) << i;
    EXPECT_EQ(got[i].line, e.line) << i;
    EXPECT_EQ(got[i].start, e.start) << i;
    EXPECT_EQ(got[i].end, e.end) << i;
  }
}

class Rules : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(Rules, ReportExactly) {
  const AnalysisCase& c = GetParam();
  expect_problems(analyze_markdown(split_blocks(c.note)), c.problems);
}

constexpr auto W = Severity::Warning;
constexpr auto E = Severity::Error;
constexpr auto I = Severity::Info;

INSTANTIATE_TEST_SUITE_P(
    Analysis, Rules,
    ::testing::Values(
        AnalysisCase{"empty", "", {}},
        AnalysisCase{"multiple_h1", "# A\n# B\n", {{"multiple-h1", W, "more than one top-level (H1) heading", 2, 6, 7}}},
        AnalysisCase{"multiple_h1_empty_text_spans_hashes", "# A\n# \n",
                     {{"multiple-h1", W, "more than one top-level (H1) heading", 2, 4, 5}}},
        AnalysisCase{"heading_increment", "# A\n### C ##\n",
                     {{"heading-increment", W, "heading jumps from H1 to H3 (skips a level)", 2, 8, 9}}},
        AnalysisCase{"first_heading_not_compared", "### C\n", {}},
        AnalysisCase{"increment_against_previous_of_any_level", "## B\n#### D\n### E\n",
                     {{"heading-increment", W, "heading jumps from H2 to H4 (skips a level)", 2, 10, 11}}},
        AnalysisCase{"duplicate_heading", "# Intro\n## Intro\n## Intro\n",
                     {{"duplicate-heading", W, "duplicate heading anchor \"#intro\" \u2014 links to it are ambiguous", 2, 11, 16},
                      {"duplicate-heading", W, "duplicate heading anchor \"#intro\" \u2014 links to it are ambiguous", 3, 20, 25}}},
        AnalysisCase{"empty_slugs_never_duplicate", "## ?!\n## ?!\n", {}},
        AnalysisCase{"same_line_keeps_rule_order", "# A\n# A\n",
                     {{"multiple-h1", W, "more than one top-level (H1) heading", 2, 6, 7},
                      {"duplicate-heading", W, "duplicate heading anchor \"#a\" \u2014 links to it are ambiguous", 2, 6, 7}}},
        AnalysisCase{"anchor_matches_by_slug", "# Hello World\n[x](#Hello-World)\n", {}},
        AnalysisCase{"dead_anchor", "# Intro\n[x](#missing)\n",
                     {{"dead-anchor", E, "link points to \"#missing\" but no heading matches", 2, 8, 21}}},
        AnalysisCase{"no_destination", "[x]( )", {{"empty-link", W, "link has no destination", 1, 0, 6}}},
        AnalysisCase{"no_text", "[ ](y)", {{"empty-link", W, "link has no text", 1, 0, 6}}},
        AnalysisCase{"image_without_alt", "![](a.png)", {{"empty-link", W, "link has no text", 1, 1, 10}}},
        AnalysisCase{"no_text_then_no_destination", "[]()",
                     {{"empty-link", W, "link has no text", 1, 0, 4}, {"empty-link", W, "link has no destination", 1, 0, 4}}},
        AnalysisCase{"undefined_reference", "[t][r]", {{"undefined-reference", E, "reference [r] is never defined", 1, 0, 6}}},
        AnalysisCase{"collapsed_reference_uses_text", "[Tx][]", {{"undefined-reference", E, "reference [Tx] is never defined", 1, 0, 6}}},
        AnalysisCase{"labels_compare_lower_cased", "[t][r]\n\n[R]: /x\n", {}},
        AnalysisCase{"shortcut_does_not_use_definition", "[r]\n\n[Ref]: /x\n[r]: /y\n",
                     {{"unused-reference", I, "reference [Ref] is defined but never used", 3, 5, 10},
                      {"unused-reference", I, "reference [r] is defined but never used", 4, 15, 18}}},
        AnalysisCase{"code_and_front_matter_ignored",
                     "---\n# A\n[a]: /x\n---\n```\n# B\n[x](#nope)\n```\n\n    [y](#nope)\n# C\n", {}},
        AnalysisCase{"quote_heading_is_not_a_heading", "> # A\n[x](#a)\n",
                     {{"dead-anchor", E, "link points to \"#a\" but no heading matches", 2, 6, 13}}},
        AnalysisCase{"setext_is_not_a_heading", "Title\n===\n[x](#title)\n",
                     {{"dead-anchor", E, "link points to \"#title\" but no heading matches", 3, 10, 21}}},
        AnalysisCase{"sorted_by_line", "[t][r]\n# A\n### B\n",
                     {{"undefined-reference", E, "reference [r] is never defined", 1, 0, 6},
                      {"heading-increment", W, "heading jumps from H1 to H3 (skips a level)", 3, 15, 16}}},
        AnalysisCase{"multi_byte_spans", "# \xC3\x9Cn\xC3\xAF\n# \xC3\x87\xC3\xA9\n\xC3\xA9 [x](#n\xC3\xB6)\n",
                     {{"multiple-h1", W, "more than one top-level (H1) heading", 2, 10, 14},
                      {"dead-anchor", E, "link points to \"#n\xC3\xB6\" but no heading matches", 3, 18, 27}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Thousands of headings: duplicates found far from their first heading (one indented, with closing
// hashes), anchors resolved against headings anywhere, the last one without a line feed; copies of
// the problems keep their own messages.
TEST(ManyHeadings, RulesHoldFarApartAndInCopies) {
  std::string note = "[first](#part-0) [tail](#tail) [gone](#part-3000)\n";
  for (int i = 0; i < 3000; ++i) note += "## Part " + std::to_string(i) + "\n";
  note += "  ## Part 1500 ##\n## Part 0\n## Tail";
  std::vector<Diagnostic> got = analyze_markdown(split_blocks(note));
  const std::vector<Diagnostic> copy = got;
  got.clear();
  const std::uint64_t gone = note.find("[gone]");
  const std::uint64_t again = note.find("Part 1500 ##");
  const std::uint64_t first_again = note.rfind("Part 0\n");
  expect_problems(copy, {
      {"dead-anchor", E, "link points to \"#part-3000\" but no heading matches", 1, gone, gone + 18},
      {"duplicate-heading", W, "duplicate heading anchor \"#part-1500\" \u2014 links to it are ambiguous", 3002, again,
       again + 9},
      {"duplicate-heading", W, "duplicate heading anchor \"#part-0\" \u2014 links to it are ambiguous", 3003,
       first_again, first_again + 6}});
}

TEST(Outline, SectionsEndAtTheNextHeadingOfSameOrHigherRank) {
  const std::string note = "# A\n## B\ntext\n# C\n## D\n";
  const std::vector<OutlineItem> items = build_outline(split_blocks(note));
  struct Row {
    int level;
    std::string text;
    std::uint64_t line, start, end, line_end;
  };
  const std::vector<Row> rows = {{1, "A", 1, 0, 14, 4}, {2, "B", 2, 4, 14, 9}, {1, "C", 4, 14, 23, 18}, {2, "D", 5, 18, 23, 23}};
  ASSERT_EQ(items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(items[i].level, rows[i].level) << i;
    EXPECT_EQ(items[i].text, rows[i].text) << i;
    EXPECT_EQ(items[i].slug, heading_slug(rows[i].text)) << i;
    EXPECT_EQ(items[i].line, rows[i].line) << i;
    EXPECT_EQ(items[i].start, rows[i].start) << i;
    EXPECT_EQ(items[i].line_start, rows[i].start) << i;
    EXPECT_EQ(items[i].line_end, rows[i].line_end) << i;
    EXPECT_EQ(items[i].end, rows[i].end) << i;
  }
}

TEST(Outline, LeavesOutSetextQuotedAndCodeHeadings) {
  const auto items = build_outline(split_blocks("T\n=\n\n> # Q\n\n```\n# F\n```\n### Deep ##\n"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Deep");
  EXPECT_EQ(items[0].level, 3);
  EXPECT_TRUE(build_outline(split_blocks("")).empty());
}

TEST(Analyze, ReplyKeepsKeyOrder) {
  const auto reply = to_json(analyze("# A\n[x](#b)\n"));
  EXPECT_EQ(reply.dump(),
            R"({"blocks":[{"kind":"Heading","start":0,"end":4,"html":"<h1 id=\"a\">A</h1>\n"},)"
            R"({"kind":"Paragraph","start":4,"end":12,"html":"<p><a href=\"#b\">x</a></p>\n"}],)"
            R"("diagnostics":[{"code":"dead-anchor","severity":"error",)"
            R"("message":"link points to \"#b\" but no heading matches","line":2,"start":4,"end":11}],)"
            R"("outline":[{"level":1,"text":"A","slug":"a","line":1,"start":0,"end":12}]})");
  EXPECT_EQ(to_json(analyze("")).dump(), R"({"blocks":[],"diagnostics":[],"outline":[]})");
}

// Each block is rendered as if it were a whole note, so a reference defined in another block
// stays unresolved there while the whole note resolves it.
TEST(Analyze, EachBlockRenderedAlone) {
  const std::string note =
      "---\ntags: [a]\n---\n# Title\nSee [the docs][d] and *this*.\n\n[d]: https://x.y\n\n- a\n  - b\n"
      "\n> quote\n> more\n\n```js\nlet a = 1;\n```\n\n    code\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n";
  const AnalysisResult result = analyze(note);
  const Document doc = split_blocks(note);
  ASSERT_EQ(result.blocks.size(), doc.blocks.size());
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& b = doc.blocks[i];
    EXPECT_EQ(result.blocks[i].kind, b.kind);
    EXPECT_EQ(result.blocks[i].html, render_markdown(note.substr(b.start, b.end - b.start))) << i;
  }
  EXPECT_EQ(result.blocks[2].html, "<p>See [the docs][d] and <em>this</em>.</p>\n");
  EXPECT_NE(render_markdown(note).find("<a href=\"https://x.y\">the docs</a>"), std::string::npos);
  EXPECT_EQ(result.blocks.back().kind, BlockKind::ThematicBreak);
  EXPECT_EQ(result.blocks.back().html, "");
}

}  // namespace
}  // namespace quorin::core
