/*
 * Compares the Markdown renderer's output byte for byte with literal HTML. One table sends whole
 * notes through render_markdown, and another sends spans of text with a fixed reference map
 * through render_inline. The tests after them call the autolink check, slug, table cell and
 * reference helpers directly, then push nesting and repeated delimiters to sizes where the depth
 * bound and the cost of searching matter. The cases share no mutable state and need no order.
 * Where the output parts from CommonMark, the expected string is the rule to keep.
 */
#include "quorin/core/render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorin::core {
namespace {

// A whole note and the HTML it must give. The lambda that closes the table turns the name into
// part of the test name, so GoogleTest needs it to be unique within the table and made only of
// letters, digits and underscores.
struct Golden {
  const char* name;
  // Built from a string literal through a char pointer, so a NUL byte inside a case would cut the
  // text short there.
  std::string markdown;
  // The full output, including the newline after the last block. An empty string means that the
  // note renders to nothing: "---" on the first line opens front matter, and without a second
  // "---" line the rest of the note is swallowed.
  std::string html;
};

// Carries no state and serves only to bind the parameter type. Inline cases have their own fixture
// because they call another function and compare output that has no block tags.
class RenderGolden : public ::testing::TestWithParam<Golden> {};

// The expected HTML fixes choices that are easy to upset. With "a|*b*\n--|:-:\n1|2|3\nx", the
// header has two cells but the row keeps its three, the alignment colons leave no attribute, and
// the line without a bar ends the table and becomes a paragraph.
TEST_P(RenderGolden, RendersExactly) {
  const Golden& g = GetParam();
  // The source is added to the failure message because the test name alone doesn't show the blanks
  // and tabs that many cases turn on.
  EXPECT_EQ(render_markdown(g.markdown), g.html) << g.markdown;
}

// Whole notes: block rules, their order, and where the dialect parts from CommonMark on purpose.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RenderGolden,
    ::testing::Values(
        Golden{"empty", "", ""},
        Golden{"blank_lines", "\n  \n\t\n", ""},
        Golden{"front_matter_unclosed_swallows_all", "---\ntitle: x\n\n# T\n", ""},
        Golden{"single_rule_line_is_front_matter", "---", ""},
        Golden{"front_matter_skipped", "---\na: 1\n---\n# T\n", "<h1 id=\"t\">T</h1>\n"},
        Golden{"dots_do_not_close_front_matter", "---\na: 1\n...\ntext\n", ""},
        Golden{"hash_tag_is_text", "#Title", "<p>#Title</p>\n"},
        Golden{"seven_hashes_is_text", "####### x", "<p>####### x</p>\n"},
        Golden{"tab_after_hashes_is_text", "#\tx", "<p>#\tx</p>\n"},
        Golden{"empty_heading", "###", "<h3 id=\"\"></h3>\n"},
        Golden{"closing_hashes_dropped", "# Title ##", "<h1 id=\"title\">Title</h1>\n"},
        Golden{"glued_closing_hash_dropped", "# Note#", "<h1 id=\"note\">Note</h1>\n"},
        Golden{"heading_inline", "## *a* & b", "<h2 id=\"a-b\"><em>a</em> &amp; b</h2>\n"},
        Golden{"duplicate_ids_kept", "# Intro\n# Intro", "<h1 id=\"intro\">Intro</h1>\n<h1 id=\"intro\">Intro</h1>\n"},
        Golden{"setext_dashes", "Title\n---", "<h2 id=\"title\">Title</h2>\n"},
        Golden{"setext_single_hyphen", "Title\n-", "<h2 id=\"title\">Title</h2>\n"},
        Golden{"setext_equals_two_lines", "A\nB #\n===", "<h1 id=\"ab\">A\nB #</h1>\n"},
        Golden{"rule", "***", "<hr />\n"},
        Golden{"rule_ends_paragraph", "a\n___", "<p>a</p>\n<hr />\n"},
        Golden{"bar_without_delimiter_row", "a | b", "<p>a | b</p>\n"},
        Golden{"table_header_only", "|a|b|\n|-|-|",
               "<table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n"},
        Golden{"table_rows_keep_own_width", "a|*b*\n--|:-:\n1|2|3\nx",
               "<table>\n<thead><tr><th>a</th><th><em>b</em></th></tr></thead>\n<tbody>\n"
               "<tr><td>1</td><td>2</td><td>3</td></tr>\n</tbody>\n</table>\n<p>x</p>\n"},
        Golden{"mixed_markers_one_list", "- a\n1. b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
        Golden{"ordered_list", "1. a\n12) b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
        Golden{"nested_list", "- a\n  - b", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
        Golden{"nested_then_back", "- a\n  1. b\n- c",
               "<ul>\n<li>a\n<ol>\n<li>b</li>\n</ol>\n</li>\n<li>c</li>\n</ul>\n"},
        Golden{"blank_splits_lists", "- a\n\n- b", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>\n"},
        Golden{"deeper_text_ends_list", "- a\n    b", "<ul>\n<li>a</li>\n</ul>\n<pre><code>b</code></pre>\n"},
        Golden{"item_keeps_extra_spaces", "-  a", "<ul>\n<li> a</li>\n</ul>\n"},
        Golden{"task_done", "- [x] done",
               "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled checked> done</li>\n</ul>\n"},
        Golden{"task_open", "* [ ] *todo*",
               "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled> <em>todo</em></li>\n</ul>\n"},
        Golden{"task_too_short", "- [ ]", "<ul>\n<li>[ ]</li>\n</ul>\n"},
        Golden{"number_without_space", "1.", "<p>1.</p>\n"},
        Golden{"indented_line_ends_paragraph", "Intro\n    code", "<p>Intro</p>\n<pre><code>code</code></pre>\n"},
        Golden{"indented_list_line_is_list", "    - item", "<ul>\n<li>item</li>\n</ul>\n"},
        Golden{"indented_code", "    a<b\n    \n\tc\n", "<pre><code>a&lt;b\n\nc</code></pre>\n"},
        Golden{"empty_line_ends_indented_code", "    a\n\n    b",
               "<pre><code>a</code></pre>\n<pre><code>b</code></pre>\n"},
        Golden{"fence_with_info", "```js title\nx<y\n```", "<pre><code class=\"language-js title\">x&lt;y</code></pre>\n"},
        Golden{"fence_info_quote_escaped", "```a\"b\n```", "<pre><code class=\"language-a&quot;b\"></code></pre>\n"},
        Golden{"fence_closed_by_longer", "```\nx\n````\nafter", "<pre><code>x</code></pre>\n<p>after</p>\n"},
        Golden{"fence_closed_by_info_line", "```\nx\n```js\nafter", "<pre><code>x</code></pre>\n<p>after</p>\n"},
        Golden{"tilde_not_closed_by_backticks", "~~~\na\n```\nb", "<pre><code>a\n```\nb</code></pre>\n"},
        Golden{"fence_trailing_blank_lines_dropped", "```\n\na\n\n\n```", "<pre><code>\na</code></pre>\n"},
        Golden{"math_one_line", "$$x$$", "<div class=\"math-block\">x</div>\n"},
        Golden{"math_lines", "$$ a\nb<c $$\nafter", "<div class=\"math-block\">a\nb&lt;c</div>\n<p>after</p>\n"},
        Golden{"math_unclosed_takes_rest", "$$\na\n\n# b", "<div class=\"math-block\">a\n\n# b</div>\n"},
        Golden{"definition_produces_nothing", "[a]: /x\n\ntext [a]", "<p>text <a href=\"/x\">a</a></p>\n"},
        Golden{"definition_ends_paragraph", "para\n[a]: /x\nmore", "<p>para</p>\n<p>more</p>\n"},
        Golden{"definition_in_fence_is_code", "```\n[a]: /x\n```\n[a]", "<pre><code>[a]: /x</code></pre>\n<p>[a]</p>\n"},
        Golden{"definition_in_indented_code_defines", "    code\n    [a]: /x\n\n[a]",
               "<pre><code>code\n[a]: /x</code></pre>\n<p><a href=\"/x\">a</a></p>\n"},
        Golden{"indented_definition_starting_a_block", "    [a]: /x\n[a]", "<p><a href=\"/x\">a</a></p>\n"},
        Golden{"definition_in_quote_defines_nothing", "> [a]: /x\n\n[a]", "<blockquote>\n</blockquote>\n<p>[a]</p>\n"},
        Golden{"first_definition_wins", "[A]: /one\n[a]: /two\n\n[a]", "<p><a href=\"/one\">a</a></p>\n"},
        Golden{"definition_title_not_kept", "[a]: /x \"T\"\n\n[a]", "<p><a href=\"/x\">a</a></p>\n"},
        Golden{"quote_no_lazy_line", "> a\nb", "<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>\n"},
        Golden{"quote_without_space", ">x", "<blockquote>\n<p>x</p>\n</blockquote>\n"},
        Golden{"quote_heading", "> # A", "<blockquote>\n<h1 id=\"a\">A</h1>\n</blockquote>\n"},
        Golden{"quote_front_matter", "> ---\n> a", "<blockquote>\n</blockquote>\n"},
        Golden{"nested_quote", "> > a", "<blockquote>\n<blockquote>\n<p>a</p>\n</blockquote>\n</blockquote>\n"},
        Golden{"raw_html_to_blank", "<div>\n*x*\n\nafter", "<div>\n*x*\n<p>after</p>\n"},
        Golden{"raw_html_comment", "  <!-- c -->", "  <!-- c -->\n"},
        Golden{"autolink_line_is_paragraph", "<https://example.com>",
               "<p><a href=\"https://example.com\">https://example.com</a></p>\n"},
        Golden{"raw_html_does_not_end_paragraph", "a\n<div>", "<p>a\n&lt;div&gt;</p>\n"},
        Golden{"heading_ends_paragraph", "a\n# b", "<p>a</p>\n<h1 id=\"b\">b</h1>\n"},
        Golden{"hash_tag_ends_paragraph", "a\n#tag", "<p>a</p>\n<p>#tag</p>\n"},
        Golden{"list_ends_paragraph", "a\n- b", "<p>a</p>\n<ul>\n<li>b</li>\n</ul>\n"},
        Golden{"quote_ends_paragraph", "a\n>b", "<p>a</p>\n<blockquote>\n<p>b</p>\n</blockquote>\n"},
        Golden{"hard_break", "a  \nb", "<p>a<br>\nb</p>\n"},
        Golden{"single_trailing_space_trimmed", "a \nb", "<p>a\nb</p>\n"},
        Golden{"leading_space_kept", "  a\n b", "<p>  a\n b</p>\n"},
        Golden{"crlf_lines", "a\r\nb\r\n", "<p>a\nb</p>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A span of text and its HTML. The name follows the same rules as in the block table, but the two
// tables may reuse a name because their suites differ.
struct InlineCase {
  const char* name;
  std::string text;
  std::string html;
};

class InlineGolden : public ::testing::TestWithParam<InlineCase> {};

// Calls render_inline without the block step, which shows which step owns a rule. As a note, "a
// \nb" loses the space before the line end; here the space stays, so that trimming happens outside
// render_inline.
TEST_P(InlineGolden, RendersExactly) {
  // Keys are in lower case because labels are folded before the lookup: "[t][Ref]" finds "ref" and
  // "[T][]" finds "t". The cases also depend on what is absent. "[[x]]" becomes a link inside
  // literal brackets, while "[[y]]" stays text because y has no entry, so adding a key here can
  // change the result of other cases.
  const ReferenceMap refs = {{"ref", "/r"}, {"x", "/x"}, {"t", "/t"}, {"img", "i.png"}};
  EXPECT_EQ(render_inline(GetParam().text, refs), GetParam().html) << GetParam().text;
}

// A single star pairs with the next star, whatever stands beside it. "*a **b** c*" is therefore
// cut into "*a *", "*b*" and "* c*" and gives three emphasis spans, with no strong. An empty pair
// makes no emphasis, so in "__a__" the outer underscores stay literal around "_a_", yet "****"
// does give an empty strong element.
INSTANTIATE_TEST_SUITE_P(
    Inline, InlineGolden,
    ::testing::Values(
        InlineCase{"hard_break_two_spaces", "a  \nb", "a<br>\nb"},
        InlineCase{"one_space_kept", "a \nb", "a \nb"},
        InlineCase{"backslash_break", "a\\\nb", "a<br>\nb"},
        InlineCase{"escaped_stars", "\\*a\\*", "*a*"},
        InlineCase{"escaped_angle", "\\<b>", "&lt;b&gt;"},
        InlineCase{"backslash_before_letter", "\\q", "\\q"},
        InlineCase{"backslash_at_end", "a\\", "a\\"},
        InlineCase{"strong", "**bold**", "<strong>bold</strong>"},
        InlineCase{"strong_unclosed", "**a", "**a"},
        InlineCase{"empty_strong", "****", "<strong></strong>"},
        InlineCase{"no_double_underscore_strong", "__a__", "_<em>a</em>_"},
        InlineCase{"emphasis_pairs_with_next", "*a **b** c*", "<em>a </em><em>b</em><em> c</em>"},
        InlineCase{"emphasis_inside_words", "snake_case_name", "snake<em>case</em>name"},
        InlineCase{"lone_star", "a*b", "a*b"},
        InlineCase{"strike", "~~x~~", "<del>x</del>"},
        InlineCase{"single_tilde", "~x~", "~x~"},
        InlineCase{"nested_spans", "**a _b ~~c~~_**", "<strong>a <em>b <del>c</del></em></strong>"},
        InlineCase{"inline_math", "$x$", "<span class=\"math-inline\">x</span>"},
        InlineCase{"math_space_after_open", "$ x$", "$ x$"},
        InlineCase{"math_space_before_close", "$x $", "$x $"},
        InlineCase{"prices_stay_text", "costs $5 and $6", "costs $5 and $6"},
        InlineCase{"display_math_escaped", "$$a<b$$", "<span class=\"math-block\">a&lt;b</span>"},
        InlineCase{"display_math_unclosed", "$$x$", "$<span class=\"math-inline\">x</span>"},
        InlineCase{"single_backticks_only", "``a``", "<code></code>a<code></code>"},
        InlineCase{"code_escaped_not_rendered", "`*a*<b>`", "<code>*a*&lt;b&gt;</code>"},
        InlineCase{"entity_not_kept", "&copy;", "&amp;copy;"},
        InlineCase{"quotes_in_text_kept", "say \"hi\"", "say \"hi\""},
        InlineCase{"link_title_in_href", "[t](u \"title\")", "<a href=\"u &quot;title&quot;\">t</a>"},
        InlineCase{"link_text_rendered", "[*a*](b)", "<a href=\"b\"><em>a</em></a>"},
        InlineCase{"link_destination_trimmed", "[a]( b )", "<a href=\"b\">a</a>"},
        InlineCase{"link_quote_cannot_break_out", "[a\"b](c\" onclick=\"x)",
                   "<a href=\"c&quot; onclick=&quot;x\">a\"b</a>"},
        InlineCase{"script_destination_kept", "[a](javascript:x)", "<a href=\"javascript:x\">a</a>"},
        InlineCase{"full_reference", "[t][Ref]", "<a href=\"/r\">t</a>"},
        InlineCase{"collapsed_reference", "[T][]", "<a href=\"/t\">T</a>"},
        InlineCase{"shortcut_reference", "[t]", "<a href=\"/t\">t</a>"},
        InlineCase{"undefined_reference", "[nope] [a][nope]", "[nope] [a][nope]"},
        InlineCase{"not_a_wiki_link", "[[y]]", "[[y]]"},
        InlineCase{"wiki_brackets_around_shortcut", "[[x]]", "[<a href=\"/x\">x</a>]"},
        InlineCase{"image", "![a](i.png)", "<img alt=\"a\" src=\"i.png\" />"},
        InlineCase{"image_alt_raw_and_escaped", "![*a*\"](i.png)", "<img alt=\"*a*&quot;\" src=\"i.png\" />"},
        InlineCase{"image_reference", "![pic][img]", "<img alt=\"pic\" src=\"i.png\" />"},
        InlineCase{"image_undefined", "![a]", "![a]"},
        InlineCase{"image_empty_alt_reference", "![][img]", "![]<a href=\"i.png\">img</a>"},
        InlineCase{"autolink", "<https://a.b/c?d=\"e\">", "<a href=\"https://a.b/c?d=&quot;e&quot;\">https://a.b/c?d=\"e\"</a>"},
        InlineCase{"autolink_mail", "<me@x.org>", "<a href=\"mailto:me@x.org\">me@x.org</a>"},
        InlineCase{"angle_with_space", "<a b>", "&lt;a b&gt;"},
        InlineCase{"angle_with_colon_and_at", "<a:b@c.d>", "&lt;a:b@c.d&gt;"},
        InlineCase{"bare_url_not_linked", "see https://a.b", "see https://a.b"},
        InlineCase{"unicode_passthrough", "é — ü", "é — ü"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lower-casing can shrink a label (the Kelvin sign, three bytes, becomes "k"), so labels longer
// than the longest key are still looked up.
TEST(InlineReferences, LabelThatShrinksWhenLowerCased) {
  // Only the lookup uses the folded label; the link text keeps the three original bytes.
  EXPECT_EQ(render_inline("[\xE2\x84\xAA]", {{"k", "/kelvin"}}), "<a href=\"/kelvin\">\xE2\x84\xAA</a>");
  // Two capital sigmas fold to a medial sigma and then a final one, so the label must be folded as
  // a whole word. Folding each letter alone would give two medial sigmas and miss the key. Heading
  // slugs do the opposite and fold letter by letter.
  EXPECT_EQ(render_inline("[\xCE\xA3\xCE\xA3]", {{"\xCF\x83\xCF\x82", "/sigma"}}),
            "<a href=\"/sigma\">\xCE\xA3\xCE\xA3</a>");
}

// The plain check and the renderer must give the same answer for the same text, so a change to one
// of them that the other doesn't follow fails here.
TEST(Autolink, PlainTestAgreesWithRenderer) {
  struct Case {
    // The text between the angle brackets, without the brackets themselves.
    std::string text;
    bool link;
  };
  const std::vector<Case> cases = {
      {"https://x", true},  {"http://x", true},   {"mailto:x", true},  {"a@b.c", true},
      {"a@b", false},       {"a@b.c:1", false},   {"ftp://x", false},  {"", false},
      {"http://a b", false}, {"a\xC2\xA0@b.c", false}, {"a.b", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_autolink(c.text), c.link) << c.text;
    // The reference map is empty, so a link can come only from the angle bracket form. Looking at
    // the start of the output is enough, because refused text begins with an escaped "&lt;"
    // instead.
    const bool rendered = render_inline("<" + c.text + ">", {}).starts_with("<a ");
    // Both answers are compared with the expected value and not with each other, so a failure
    // shows which side is wrong, and the two can't pass by sharing a mistake.
    EXPECT_EQ(rendered, c.link) << c.text;
  }
}

// Runs of spaces and hyphens become one hyphen, none is left at either end, and punctuation is
// dropped without leaving a gap: "Q&A: Part #2" gives "qa-part-2". A heading with nothing to keep
// gives an empty slug, which the renderer still writes as an empty id.
TEST(HeadingSlug, FoldsToLowerCaseWordsJoinedByHyphens) {
  // Some literals are split in two because a hex escape in C++ takes in all the hex digits that
  // follow it. Unsplit, "\x9C" followed by "ber" would read the b and the e as part of the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello, World!", "hello-world"},
      {"a - b", "a-b"},
      {"__init__", "init"},
      {"Q&A: Part #2", "qa-part-2"},
      {"?!", ""},
      {"  Lead  ", "lead"},
      {"a\tb", "ab"},                                            // other white space is dropped
      {"\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\x97", "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\x97"},  // vowel sign kept
      {"\xC3\x9C" "ber Stra\xC3\x9F" "e", "\xC3\xBC" "ber-stra\xC3\x9F" "e"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                   // full mapping: two characters
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // each letter alone
      {"\xC2\xBD cup", "\xC2\xBD-cup"}};
  for (const auto& [heading, slug] : cases) EXPECT_EQ(heading_slug(heading), slug) << heading;
}

// The cells come back as string views, so the text they point into must outlive them. The literals
// used here last for the whole program.
TEST(TableCells, TrimsOuterBarsAndCells) {
  using V = std::vector<std::string_view>;
  // The blank before the first bar is trimmed first, so that bar still counts as an outer one. The
  // extra parentheses around the expected list keep the macro from splitting its arguments at the
  // comma inside the braces.
  EXPECT_EQ(split_table_cells(" |a| b |"), (V{"a", "b"}));
  // Whole runs of outer bars go, not just one on each side, so empty cells at the edges of a row
  // are lost.
  EXPECT_EQ(split_table_cells("||a||"), (V{"a"}));
  // A backslash doesn't protect a bar: the row is still split there, and the backslash stays in
  // the first cell.
  EXPECT_EQ(split_table_cells("a\\|b"), (V{"a\\", "b"}));
  // Trimming leaves nothing, yet the result is one empty cell and not an empty list.
  EXPECT_EQ(split_table_cells("|"), (V{""}));
}

TEST(ReferenceMap, CollectsOutsideFencesOnly) {
  // The first line gives the key "one", folded to lower case, and its destination stops at the
  // space, which drops "tail". The definitions for two and three sit inside a backtick and a tilde
  // fence. The last three lines add nothing either: one has no destination, one has a bracket
  // within its label, and one has an empty label.
  const ReferenceMap refs = collect_reference_map(
      "[One]: /1 tail\n```\n[two]: /2\n```\n~~~\n[three]: /3\n~~~x\n[four]:\n[fi[ve]: /5\n[]: /6\n");
  // Comparing the whole map catches an entry too many as well as one missing or changed.
  EXPECT_EQ(refs, (ReferenceMap{{"one", "/1"}}));
}

// Counts matches that may overlap, since the search resumes one byte after the start of the last
// match: "aa" occurs twice in "aaa". A tag can't overlap itself, so for tags this is the plain
// number of occurrences.
std::size_t count_of(const std::string& s, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
  return n;
}

// Gives an empty string when n is zero, which the list test relies on for its first, unindented
// line.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  // Reserves the exact final size, so the large inputs below are built without repeated
  // reallocation.
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Of the 300 markers, 256 open a quote and the other 44 are left as text in the innermost
// paragraph, each escaped to "&gt; ".
TEST(DeepNesting, QuotesPastTheBoundBecomeEscapedText) {
  const std::string html = render_markdown(repeat("> ", 300) + "x");
  EXPECT_EQ(count_of(html, "<blockquote>"), 256u);
  // Equal counts of opening and closing tags show that reaching the bound leaves no quote open.
  EXPECT_EQ(count_of(html, "</blockquote>"), 256u);
  EXPECT_NE(html.find("<p>" + repeat("&gt; ", 44) + "x</p>\n"), std::string::npos);
}

// Each line is indented one space more than the line before, so each asks for a list one level
// deeper. Levels 0 to 255 use up the bound of 256, and the line with 256 spaces is the first to
// become text.
TEST(DeepNesting, ListsPastTheBoundBecomeEscapedText) {
  std::string note;
  // The indents alone add up to 499,500 bytes, so this note also makes it costly to rescan the
  // remaining lines at each level.
  for (int level = 0; level < 1000; ++level) note += repeat(" ", static_cast<std::size_t>(level)) + "- i\n";
  note += "after\n";
  const std::string html = render_markdown(note);
  EXPECT_EQ(count_of(html, "<ul>"), 256u);
  EXPECT_EQ(count_of(html, "</ul>"), 256u);
  EXPECT_EQ(count_of(html, "<li>"), 256u);
  // The paragraph keeps its leading spaces and doesn't close after this line, so the deeper lines
  // run on in the same paragraph. The indent doesn't turn them into a code block.
  EXPECT_NE(html.find("<p>" + repeat(" ", 256) + "- i\n"), std::string::npos);
  // Text back at the left margin still gets a paragraph of its own, so the lines past the bound
  // don't swallow what follows the list.
  EXPECT_TRUE(html.ends_with("<p>after</p>\n"));
}

// Quotes and lists draw on one depth count. The 256 quotes use all of it, so the item inside them
// opens no list and stays as paragraph text. Separate counts would let mixed nesting go deeper
// than the bound.
TEST(DeepNesting, ListInsideDeepQuotesShareTheBound) {
  const std::string html = render_markdown(repeat("> ", 256) + "- a");
  EXPECT_EQ(count_of(html, "<blockquote>"), 256u);
  EXPECT_EQ(count_of(html, "<ul>"), 0u);
  EXPECT_NE(html.find("<p>- a</p>"), std::string::npos);
}

// Inputs that would cost quadratic time with naive delimiter searches; the output is literal.
TEST(PathologicalInput, RendersLiterally) {
  // No label is defined, so even the innermost "[a]" stays text.
  const std::string brackets = repeat("[", 50000) + "a" + repeat("]", 50000);
  EXPECT_EQ(render_markdown(brackets), "<p>" + brackets + "</p>\n");
  // None of these brackets is closed. Searching from each of the 65,000 to the end of the 130,000
  // bytes would take about four billion steps.
  const std::string opens = repeat("[a", 65000);
  EXPECT_EQ(render_markdown(opens), "<p>" + opens + "</p>\n");
  // Each piece would be a mail link if a closing angle bracket followed. None does, so the opening
  // ones are escaped.
  const std::string angles = repeat("<a@b.c", 20000);
  EXPECT_EQ(render_markdown(angles), "<p>" + repeat("&lt;a@b.c", 20000) + "</p>\n");
  // Four stars make one empty strong element, so 50,000 make 12,500. Three stars alone are a rule,
  // but this long run is expected to be a paragraph.
  EXPECT_EQ(render_markdown(repeat("*", 50000)), "<p>" + repeat("<strong></strong>", 12500) + "</p>\n");
  // Two units, "a*a*", give "a<em>a</em>". The 50,000 units that pair up give 25,000 of these, and
  // the odd unit at the end keeps its star as text.
  EXPECT_EQ(render_markdown(repeat("a*", 50001)), "<p>" + repeat("a<em>a</em>", 25000) + "a*</p>\n");
}

}  // namespace
}  // namespace quorin::core
