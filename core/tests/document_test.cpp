/*
 * Runs the block splitter, the line helper and the edit functions against fixed tables and random
 * notes, comparing exact byte offsets. In the edit tests splitting comes first, because edits are
 * inserted into the Document that split_blocks returns. A bad edit shows up in the result of
 * apply_edits, which holds either the new text or an error.
 */
#include "quorin/core/document.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quorin::core {

// GoogleTest finds this by argument-dependent lookup when a comparison of blocks fails, so it must
// sit in the namespace of Block; from the unnamed namespace below it would not be found.
void PrintTo(const Block& b, std::ostream* os) {
  *os << block_kind_name(b.kind) << " " << b.start << ".." << b.end;
}

namespace {

using K = BlockKind;

// One row of the splitter table. The name becomes the suffix of the test's name, so it must be
// unique and hold just letters, digits and underscores.
struct SplitCase {
  const char* name;
  std::string text;
  // Expected blocks in text order, as start, end and kind; offsets count bytes and the end is
  // exclusive, so "a\nb" is 0..3.
  std::vector<Block> blocks;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, ClassifiesAndMeasuresBlocks) {
  const SplitCase& c = GetParam();
  const Document doc = split_blocks(c.text);
  EXPECT_EQ(doc.source, c.text);
  EXPECT_TRUE(doc.edits.empty());
  EXPECT_EQ(doc.blocks, c.blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Splitter, SplitTable,
    ::testing::Values(
        SplitCase{"empty", "", {}},
        SplitCase{"two_lines_one_paragraph", "a\nb", {{0, 3, K::Paragraph}}},
        SplitCase{"blank_between", "a\n\nb\n", {{0, 2, K::Paragraph}, {2, 3, K::Blank}, {3, 5, K::Paragraph}}},
        SplitCase{"front_matter_closed", "---\nx: 1\n---\n# T\n", {{0, 13, K::FrontMatter}, {13, 17, K::Heading}}},
        SplitCase{"front_matter_unclosed", "---\nx: 1\n\n# T\n", {{0, 14, K::FrontMatter}}},
        SplitCase{"dots_do_not_close", "---\nx: 1\n...\nbody\n", {{0, 18, K::FrontMatter}}},
        SplitCase{"indented_dashes_not_front_matter", " ---\n", {{0, 5, K::ThematicBreak}}},
        SplitCase{"hash_tag_is_heading", "#tag\n", {{0, 5, K::Heading}}},
        SplitCase{"heading_beats_indentation", "    # title\n", {{0, 12, K::Heading}}},
        SplitCase{"indented_list_is_code", "    - item\n", {{0, 11, K::IndentedCode}}},
        SplitCase{"heading_under_paragraph", "text\n# Title\n", {{0, 13, K::Paragraph}}},
        SplitCase{"fence_ends_paragraph", "text\n```\ncode\n```\n", {{0, 5, K::Paragraph}, {5, 18, K::FencedCode}}},
        SplitCase{"fence_unclosed", "```\na\n\nb", {{0, 8, K::FencedCode}}},
        SplitCase{"fence_closed_by_longer", "```\na\n````\nx\n", {{0, 11, K::FencedCode}, {11, 13, K::Paragraph}}},
        SplitCase{"fence_closed_by_info", "```\na\n```js\n", {{0, 12, K::FencedCode}}},
        SplitCase{"tilde_not_closed_by_backticks", "~~~\n```\n", {{0, 8, K::FencedCode}}},
        SplitCase{"list_with_nesting", "- a\n  - b\n1. c\n", {{0, 15, K::ListItem}}},
        SplitCase{"number_without_space", "1.\n", {{0, 3, K::Paragraph}}},
        SplitCase{"paren_marker", "12) x\n", {{0, 6, K::ListItem}}},
        SplitCase{"bar_without_delimiter_row", "a | b\n", {{0, 6, K::Table}}},
        SplitCase{"quote_needs_space", ">x\n", {{0, 3, K::Paragraph}}},
        SplitCase{"quote_alone", ">\n> a\n", {{0, 6, K::BlockQuote}}},
        SplitCase{"rule_is_exactly_three", "----\n\n- - -\n\n--- \n\n***\n",
                  {{0, 5, K::Paragraph}, {5, 6, K::Blank}, {6, 12, K::ListItem}, {12, 13, K::Blank},
                   {13, 18, K::Paragraph}, {18, 19, K::Blank}, {19, 23, K::ThematicBreak}}},
        SplitCase{"lines_under_paragraph_are_not_classified", "a\n# h\n> q\n- l\n---\n", {{0, 18, K::Paragraph}}},
        SplitCase{"crlf_front_matter", "---\r\nx\r\n---\r\n", {{0, 13, K::FrontMatter}}},
        SplitCase{"crlf_dashes_in_body_are_paragraph", "a\r\n\r\n---\r\n",
                  {{0, 3, K::Paragraph}, {3, 5, K::Blank}, {5, 10, K::Paragraph}}},
        SplitCase{"tab_indent_is_code", "\tx\n", {{0, 3, K::IndentedCode}}},
        SplitCase{"unicode_space_is_blank", "\xC2\xA0\n", {{0, 3, K::Blank}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The position in this list is the enum's numeric value, so a change in the order of BlockKind
// must be repeated here.
TEST(BlockKindName, NamesEveryKind) {
  const std::vector<std::string_view> names = {"FrontMatter", "Heading",  "FencedCode",    "IndentedCode",
                                               "BlockQuote",  "ListItem", "Table",         "ThematicBreak",
                                               "Paragraph",   "Blank"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(block_kind_name(static_cast<BlockKind>(i)), names[i]);
  }
}

// Random notes made of the line shapes that steer the splitter; blocks must tile the text and
// begin on line starts, whatever the mix.
TEST(Splitter, BlocksTileGeneratedTexts) {
  const std::vector<std::string> shapes = {
      "",      "   ",     "---",  "***",       "# h",      "#tag",   "```js", "~~~",     "````",
      "> q",   ">",       "- a",  "  - b",     "1. c",     "12) d",  "a | b", "|-|-|",   "    code",
      "\tx",   "text",    "...",  "---\r",     "\r",       "é ü",    "[a]: /x", "$$",    "<div>"};
  // The seed is fixed and the engine's sequence is set by the standard, so a failing note comes
  // back on each run. Plain remainders keep it that way, as library distributions may differ
  // between implementations.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::string note;
    // From 0 to 39 lines; with 0 the note is empty and must give no blocks.
    const int lines = static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      note += shapes[rng() % shapes.size()];
      if (i + 1 < lines || rng() % 2) note += '\n';
    }
    const Document doc = split_blocks(note);
    // End of the previous block: the next one must start right there, which rules out gaps and
    // overlaps alike.
    std::uint64_t at = 0;
    for (const Block& b : doc.blocks) {
      ASSERT_EQ(b.start, at) << note;
      ASSERT_LT(b.start, b.end) << note;
      // The first test guards the index, since start - 1 would wrap at 0.
      ASSERT_TRUE(b.start == 0 || note[b.start - 1] == '\n') << note;
      at = b.end;
    }
    ASSERT_EQ(at, note.size()) << note;
  }
}

TEST(NumberedLines, KeepsCarriageReturnsAndSkipsEmptyTail) {
  const std::string text = "a\r\n\nb";
  const auto lines = numbered_lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "a\r");
  EXPECT_EQ(lines[0].end, 3u);
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, "b");
  EXPECT_EQ(lines[2].start, 4u);
  EXPECT_EQ(lines[2].end, 5u);
  EXPECT_EQ(lines[2].line, 3u);
  EXPECT_TRUE(numbered_lines("").empty());
  EXPECT_EQ(numbered_lines("x\n").size(), 1u);
}

struct EditStep {
  std::uint64_t start;
  std::uint64_t end;
  std::string replacement;
};

// One row of the edit table. An empty refused field means the edits must be accepted, so a refusal
// row has to name a piece of the error.
struct EditCase {
  const char* name;
  std::string source;
  std::vector<EditStep> edits;
  std::string result;   // when accepted
  std::string refused;  // a piece of the error text when refused
};

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, AppliesOrRefuses) {
  const EditCase& c = GetParam();
  // One edit at a time, and the whole list at once, come to the same.
  Document one_by_one = split_blocks(c.source);
  for (const EditStep& e : c.edits) insert_edit_sorted(one_by_one, e.start, e.end, e.replacement);
  Document at_once = split_blocks(c.source);
  std::vector<Edit> edits;
  // Edit lists its replacement first, unlike EditStep, so the fields are reordered here.
  for (const EditStep& e : c.edits) edits.push_back(Edit{e.replacement, e.start, e.end});
  insert_edits_sorted(at_once, std::move(edits));
  for (const Document* doc : {&one_by_one, &at_once}) {
    const auto out = apply_edits(*doc);
    if (c.refused.empty()) {
      ASSERT_TRUE(out.has_value()) << out.error();
      EXPECT_EQ(*out, c.result);
    } else {
      ASSERT_FALSE(out.has_value()) << *out;
      EXPECT_NE(out.error().find(c.refused), std::string::npos) << out.error();
    }
  }
}

// Offsets refer to the source, not to the result of earlier edits. Putting x at 2, A over 0..1, y
// at 2 and z at 1 into "abc" sorts to A, z, x, y, with equal starts kept in arrival order, and
// gives "Azbxyc". Ranges may touch, as 0..2 and 2..4 do, but not share a byte. The accented letter
// in "café" fills bytes 3..5, so an edit starting at 4 is refused.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditTable,
    ::testing::Values(
        EditCase{"none", "abc", {}, "abc", ""},
        EditCase{"none_on_empty", "", {}, "", ""},
        EditCase{"append_at_end", "abc", {{3, 3, "d"}}, "abcd", ""},
        EditCase{"replace_all", "abc", {{0, 3, "xyz!"}}, "xyz!", ""},
        EditCase{"two_inserts_one_offset_keep_order", "ac", {{1, 1, "b"}, {1, 1, "B"}}, "abBc", ""},
        EditCase{"sorted_by_start", "abcd", {{3, 4, "D"}, {0, 1, "A"}}, "AbcD", ""},
        EditCase{"same_start_keeps_arrival_order_among_others", "abc", {{2, 2, "x"}, {0, 1, "A"}, {2, 2, "y"}, {1, 1, "z"}},
                 "Azbxyc", ""},
        EditCase{"adjacent", "abcd", {{0, 2, "X"}, {2, 4, "Y"}}, "XY", ""},
        EditCase{"overlap_by_one_byte", "abcd", {{0, 2, "X"}, {1, 3, "Y"}}, "", "edit 1..3 refused"},
        EditCase{"end_before_start", "abcd", {{3, 1, "X"}}, "", "ends before it starts"},
        EditCase{"beyond_the_text", "abc", {{2, 4, "X"}}, "", "edit 2..4 refused: beyond the end"},
        EditCase{"start_inside_e_acute", "caf\xC3\xA9", {{4, 5, "e"}}, "", "multi-byte character"},
        EditCase{"end_inside_e_acute", "\xC3\xA9t\xC3\xA9", {{0, 1, "e"}}, "", "edit 0..1 refused"},
        EditCase{"around_e_acute", "caf\xC3\xA9!", {{3, 5, "e"}}, "cafe!", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorin::core
