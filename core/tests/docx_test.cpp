/*
 * Pins down the word-processor package made from a split note: exact bytes for the zip, exact XML
 * for blocks and inline runs, then a reading by outside tools. The small builders assemble the
 * expected XML, and body() cuts the constant frame off the real output so that table rows hold
 * just what the blocks add. The tool checks write a package to a temporary folder and are skipped
 * where a tool is missing.
 */
#include "quorin/core/docx.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorin/core/zip.hpp"

namespace quorin::core {
namespace {

namespace fs = std::filesystem;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
// Sizes are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, and 1440 is a one-inch
// margin.
const std::string kTail =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\"/></w:sectPr></w:body></w:document>";

// EXPECT is used because ASSERT returns without a value and would not compile in a function that
// returns a string.
std::string body(std::string_view note) {
  const std::string xml = docx_document_xml(split_blocks(note));
  EXPECT_TRUE(xml.starts_with(kHead) && xml.ends_with(kTail)) << xml;
  return xml.substr(kHead.size(), xml.size() - kHead.size() - kTail.size());
}

// The text goes in as it stands, so callers pass it already escaped, such as "&lt;". Without the
// preserve attribute a reader could drop the outer spaces of a run such as " e".
std::string run(std::string_view text, std::string_view props = "") {
  std::string r = "<w:r>";
  if (!props.empty()) r += "<w:rPr>" + std::string(props) + "</w:rPr>";
  return r + "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}
const std::string kBold = "<w:b/>";
const std::string kItalic = "<w:i/>";
const std::string kStrike = "<w:strike/>";
const std::string kCode = "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/>";

// The size is in half-points, so 36 means 18 points; the second size element serves complex
// scripts and carries the same number.
std::string heading(int size, std::string_view text) {
  const std::string s = std::to_string(size);
  return "<w:p><w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"" +
         s + "\"/><w:szCs w:val=\"" + s + "\"/></w:rPr><w:t xml:space=\"preserve\">" + std::string(text) +
         "</w:t></w:r></w:p>";
}
std::string code_line(std::string_view text) {
  return "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>" + run(text, kCode) + "</w:p>";
}
// The marker is a run apart from the item's text and brings its own trailing space; the item's
// runs come as finished XML.
std::string item(std::string_view prefix, const std::string& runs) {
  return "<w:p><w:pPr><w:ind w:left=\"360\"/></w:pPr>" + run(prefix) + runs + "</w:p>";
}
std::string cell(const std::string& runs) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:p>" + runs + "</w:p></w:tc>";
}

TEST(DocxPackage, FixedPartsAndOffsets) {
  // An empty note has no blocks, so the document part is the bare frame.
  const std::string zip = build_docx(split_blocks(""));
  const std::string content_types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  // These sizes give the offsets below. A local header is 30 bytes plus the name, followed by the
  // data, stored uncompressed: 30 + 19 + 430 = 479, and 479 + 30 + 11 + 298 = 818. A change to
  // either part moves them.
  ASSERT_EQ(content_types.size(), 430u);
  ASSERT_EQ(rels.size(), 298u);
  const std::string document = kHead + kTail;
  const std::vector<ZipEntry> parts = {
      {"[Content_Types].xml", content_types}, {"_rels/.rels", rels}, {"word/document.xml", document}};
  EXPECT_EQ(zip, write_zip(parts));
  // Local headers at 0, 479 and 818; the central directory after the third part.
  EXPECT_EQ(zip.substr(479, 4), "PK\x03\x04");
  EXPECT_EQ(zip.substr(818, 4), "PK\x03\x04");
  EXPECT_EQ(zip.substr(818 + 30 + 17 + document.size(), 4), "PK\x01\x02");
}

TEST(DocxBlocks, Table) {
  const std::string quote_open = "<w:p><w:pPr><w:ind w:left=\"480\"/></w:pPr>";
  const std::string rule =
      "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr></w:pPr></w:p>";
  // Headings get 36, 32 and 28 for one to three hashes; at most six count, so a seventh stays as
  // text at size 22. Quote lines lose one marker and join with a space, and the bare ">" adds a
  // second space before "d". Numbered items are counted anew: "1. c", "2. [ ] t" and "7) d" show
  // 1, a box that still uses up 2, then 3. Bullets do not advance the count, and after a blank
  // line it restarts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"---\ntitle: x\n---\n\n\n", ""},
      {"#tag\n", heading(36, "tag")},
      {"####### x\n", heading(22, "# x")},
      {"## **Bold** title ##\n", heading(32, "Bold title")},
      {"### a &amp; <b>\n", heading(28, "a &amp;amp; &lt;b&gt;")},
      {"```js\na\n\n  b\n```\n", code_line("a") + code_line("") + code_line("  b")},
      {"~~~\nonly\n", code_line("only")},
      {"```\nx\n````\n", code_line("x")},
      {"    four\n\ttab\n      six\n", code_line("four") + code_line("tab") + code_line("  six")},
      {"> a *b*\n> > c\n>\n> d\n", quote_open + run("a b &gt; c  d", kItalic) + "</w:p>"},
      {"- [x] done\n", item("☑ ", run("done"))},
      {"3. c\n", item("1. ", run("c"))},
      {"- a\n  - b\n1. c\n2. [ ] t\n7) d\n\n1. again\n",
       item("• ", run("a")) + item("• ", run("b")) + item("1. ", run("c")) + item("☐ ", run("t")) +
           item("3. ", run("d")) + item("1. ", run("again"))},
      {"- [ ]\n- a\n  continued\n", item("• ", run("[ ]")) + item("• ", run("a"))},
      {"***\n", rule},
      {"See [the docs](notes.md) now\nand more  \n", "<w:p>" + run("See the docs now and more") + "</w:p>"},
      {"a **b *c* d** e\n", "<w:p>" + run("a ") + run("b *c* d", kBold) + run(" e") + "</w:p>"},
      {"para\n# not a heading\n", "<w:p>" + run("para # not a heading") + "</w:p>"},
      {"it's \"q\"\n", "<w:p>" + run("it's &quot;q&quot;") + "</w:p>"},
      {"a\r\nb\r\n", "<w:p>" + run("a b") + "</w:p>"},
      // Every block kind reads links as the inline scan does.
      {"# See [note] and [docs](x)\n", heading(36, "See [note] and docs")},
      {"> [1] see [it](u)\n", quote_open + run("[1] see it", kItalic) + "</w:p>"},
      {"- [ ] a [b] c [d](e)\n", item("☐ ", run("a [b] c d"))},
  };
  for (const auto& [note, expected] : cases) EXPECT_EQ(body(note), expected) << note;
}

TEST(DocxBlocks, Tables) {
  const std::string open =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
      "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "</w:tblBorders></w:tblPr>";
  // Stops the test on a slip in this long literal before it is compared inside whole tables.
  ASSERT_EQ(open.size(), 454u);
  EXPECT_EQ(body("| [1] [h](u) |\n|---|\n| [2] [c](v) |\n"),
            open + "<w:tr>" + cell(run("[1] h", kBold)) + "</w:tr><w:tr>" + cell(run("[2] c")) + "</w:tr></w:tbl>");
  // A header cell swaps its own markup for bold, so "*H*" is not italic, while "`x`" in a later
  // row keeps its code font. The line without a bar adds no row.
  EXPECT_EQ(body("| *H* | b |\n|---|---|\n| `x` | y |\nno bar\n"),
            open + "<w:tr>" + cell(run("H", kBold)) + cell(run("b", kBold)) + "</w:tr><w:tr>" + cell(run("x", kCode)) +
                cell(run("y")) + "</w:tr></w:tbl>");
  // Without a delimiter row the second line is lost all the same.
  EXPECT_EQ(body("a | b\nc | d\ne | f\n"),
            open + "<w:tr>" + cell(run("a", kBold)) + cell(run("b", kBold)) + "</w:tr><w:tr>" + cell(run("e")) +
                cell(run("f")) + "</w:tr></w:tbl>");
}

TEST(DocxInline, RunsAndPlainText) {
  // Each text goes through two functions: runs is the styled XML, plain the bare text. Only runs
  // is escaped, so "<a b:c>" keeps its brackets in plain.
  struct Case {
    std::string text, runs, plain;
  };
  // Styles do not nest in runs: "**a _b_**" keeps the underscores inside the bold run, while plain
  // strips both layers to "a b". A mark without a partner, as in "a ** b", stays text.
  // Neighbouring unstyled pieces end up in one run, and an empty code span still makes a run.
  const std::vector<Case> cases = {
      {"![alt](i.png) x", run("alt x"), "alt x"},
      {"[a](b", run("[a](b"), "[a](b"},
      {"[a] (b)", run("[a] (b)"), "[a] (b)"},
      // A link's text ends at the first "]"; a "]" without "(" after it leaves its "[" as text.
      {"See [note] and [docs](x) now", run("See [note] and docs now"), "See [note] and docs now"},
      {"![a] b ![c](d) [e]f(g)", run("![a] b c [e]f(g)"), "![a] b c [e]f(g)"},
      {"<https://x.y> <a@b> <a b:c> <>", run("https://x.y a@b &lt;a b:c&gt; &lt;&gt;"), "https://x.y a@b <a b:c> <>"},
      {"\\*not\\* \\a", run("*not* \\a"), "*not* \\a"},
      {"`**c**` ~~s~~ _i_ *j*", run("**c**", kCode) + run(" ") + run("s", kStrike) + run(" ") + run("i", kItalic) + run(" ") + run("j", kItalic),
       "**c** s i j"},
      {"** x **y", run(" x ", kBold) + run("y"), " x y"},
      {"**a _b_**", run("a _b_", kBold), "a b"},
      {"a ** b", run("a ** b"), "a ** b"},
      {"2*3 and x_y", run("2*3 and x_y"), "2*3 and x_y"},
      {"é*ü*", run("é") + run("ü", kItalic), "éü"},
      {"``", run("", kCode), ""},
      {"[x]: /ref and $m$", run("[x]: /ref and $m$"), "[x]: /ref and $m$"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(docx_inline_runs(c.text), c.runs) << c.text;
    EXPECT_EQ(strip_inline_markup(c.text), c.plain) << c.text;
  }
}

TEST(DocxEscape, EntitiesAndCharactersXmlCannotHold) {
  EXPECT_EQ(xml_escape("a\"&<>'b"), "a&quot;&amp;&lt;&gt;'b");
  // The literal has 10 characters, so the length 11 takes in its terminating null byte; that byte
  // must vanish along with the control characters, while tab, newline and carriage return remain.
  EXPECT_EQ(xml_escape(std::string("t\tn\nr\rz\x01\x1f\x0b", 11)), "t\tn\nr\rz");
  // XML does not allow U+FFFE and U+FFFF, so they are dropped. U+FFFD shares their first two bytes
  // but must survive, so the third byte decides.
  EXPECT_EQ(xml_escape("x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD"), "xyz\xEF\xBF\xBD");
  // A sequence cut off after two bytes passes through unchanged; the look at a third byte has to
  // stop at the end of the text.
  EXPECT_EQ(xml_escape("\xEF\xBF"), "\xEF\xBF");
}

// The outside checks: the package opens with unzip, every part is well-formed XML, and a word
// processor reads the text of every construct.
class DocxOutsideCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, which needs a writable buffer; the path is copied to the
    // member before that buffer goes away.
    std::string tmpl = (fs::temp_directory_path() / "quorin-docx-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    // Taking an error code makes a failed removal a reported result instead of an exception out of
    // the teardown.
    fs::remove_all(dir_, ec);
  }
  std::string write_package(std::string_view note) {
    const std::string path = dir_ + "/note.docx";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a tool opens it.
    std::ofstream(path, std::ios::binary) << build_docx(split_blocks(note));
    return path;
  }
  static int sh(const std::string& cmd) {
    // system() returns a wait status, not an exit code; a command ended by a signal gives -1 and
    // so cannot pass for success.
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static bool have(const char* tool) { return sh(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

  std::string dir_;
};

const char* const kEveryConstruct =
    "---\ntags: [a]\n---\n"
    "# Title & more\n\n"
    "Para with **bold**, *it*, ~~gone~~, `code`, [link](x.md), ![pic](p.png) and <https://e.x>.\n\n"
    "> quoted *text*\n\n"
    "- bullet\n- [ ] open task\n- [x] done task\n1. first\n5. second\n\n"
    "| H1 | H2 |\n|----|----|\n| c1 | c2 |\n\n"
    "```c\nint x = 1 < 2;\n```\n\n"
    "    indented code\n\n"
    "***\n\n"
    "Bad \x01 control and \xEF\xBF\xBE nonchar.\n";

TEST_F(DocxOutsideCheck, UnzipAndXmllintAcceptEveryPart) {
  if (!have("unzip") || !have("xmllint")) GTEST_SKIP() << "unzip or xmllint missing";
  const std::string path = write_package(kEveryConstruct);
  ASSERT_EQ(sh("unzip -tq '" + path + "' >/dev/null"), 0);
  ASSERT_EQ(sh("cd '" + dir_ + "' && unzip -q note.docx -d parts"), 0);
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml"}) {
    // The single quotes keep the shell from reading the brackets in "[Content_Types].xml" as a
    // pattern.
    EXPECT_EQ(sh("xmllint --noout '" + dir_ + "/parts/" + part + "'"), 0) << part;
  }
}

TEST_F(DocxOutsideCheck, WordProcessorReadsEveryConstruct) {
  if (!have("soffice")) GTEST_SKIP() << "soffice not installed";
  const std::string path = write_package(kEveryConstruct);
  // A private profile keeps parallel runs from sharing one.
  const std::string cmd = "cd '" + dir_ + "' && HOME='" + dir_ + "' timeout 120 soffice -env:UserInstallation=file://" + dir_ +
                          "/profile --headless --convert-to 'txt:Text (encoded):UTF8' note.docx --outdir out >/dev/null 2>&1";
  ASSERT_EQ(sh(cmd), 0);
  std::ifstream in(dir_ + "/out/note.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string got = text.str();
  // "5. second" must read as 2, since items are renumbered, and two spaces stand in a row where
  // each dropped character sat between blanks.
  for (const char* want : {"Title & more", "Para with bold, it, gone, code, link, pic and https://e.x.", "quoted text",
                           "• bullet", "☐ open task", "☑ done task", "1. first", "2. second", "H1", "c2",
                           "int x = 1 < 2;", "indented code", "Bad  control and  nonchar."}) {
    EXPECT_NE(got.find(want), std::string::npos) << want << "\n--- converted text:\n" << got;
  }
  EXPECT_EQ(got.find("tags:"), std::string::npos);
}

}  // namespace
}  // namespace quorin::core
