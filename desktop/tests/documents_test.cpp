/*
 * Calls the document commands by name with JSON arguments and compares replies, error texts and
 * files on disk with exact values. The rendering tests check one command against another, so page,
 * fragment and per-block HTML can't drift apart. The saving, metadata and export tests run in a
 * scratch folder and then list it, which catches leftover temporary files. To make a write fail
 * they put a folder where the temporary file would go.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "quorin/core/document.hpp"
#include "quorin/core/docx.hpp"
#include "quorin/core/render.hpp"

namespace quorin::desktop {
namespace {

using Json = nlohmann::ordered_json;
using testing::CallResult;
using testing::CommandCaller;
using testing::ScratchDir;

const std::vector<std::string> kSamples = {
    "",
    "# Title\n\nSome *text* with [a ref][r].\n\n[r]: https://x.y\n",
    "---\ntags: [a]\n---\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nx < y\n```\n> quote\n- item\n",
    "## é &amp; <b>\n###### deep\ntext",
};

// The head is pinned by length, newline count and both ends instead of a full copy, so a style
// change that alters its size must update the numbers here. Nothing may be inserted between head,
// fragment and tail.
TEST(RenderCommands, HtmlPageIsTheFixedHeadTheFragmentAndTheTail) {
  CommandCaller c;
  ASSERT_EQ(kHtmlPageHead.size(), 894u);
  EXPECT_EQ(std::count(kHtmlPageHead.begin(), kHtmlPageHead.end(), '\n'), 20);
  EXPECT_TRUE(kHtmlPageHead.starts_with("<!doctype html>\n<html><head><meta charset=\"utf-8\">\n<style>\n"));
  EXPECT_TRUE(kHtmlPageHead.ends_with("@media print{body{margin:0}}\n</style></head><body>\n"));
  for (const std::string& source : kSamples) {
    const CallResult fragment = c.call("render_fragment", {{"text", source}});
    const CallResult page = c.call("render_html", {{"source", source}});
    ASSERT_TRUE(fragment.ok && page.ok);
    EXPECT_EQ(fragment.value, core::render_markdown(source));
    EXPECT_EQ(page.value.get<std::string>(),
              std::string(kHtmlPageHead) + fragment.value.get<std::string>() + "</body></html>\n");
  }
}

TEST(RenderCommands, AnalyzeRepliesInKeyOrderAndRendersEachBlockAlone) {
  CommandCaller c;
  const CallResult empty = c.call("analyze", {{"source", ""}});
  ASSERT_TRUE(empty.ok);
  // An ordered_json object is dumped in insertion order, so this text pins the key order as well
  // as the three empty arrays.
  EXPECT_EQ(empty.value.dump(), R"({"blocks":[],"diagnostics":[],"outline":[]})");

  for (const std::string& source : kSamples) {
    const CallResult r = c.call("analyze", {{"source", source}});
    ASSERT_TRUE(r.ok);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.value.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"blocks", "diagnostics", "outline"}));
    for (const Json& block : r.value["blocks"]) {
      // Byte offsets with an exclusive end, so substr can cut the block out directly. Offsets
      // counted in characters would be one short after the "é" of the last sample.
      const auto start = block["start"].get<std::size_t>();
      const auto end = block["end"].get<std::size_t>();
      const CallResult alone = c.call("render_fragment", {{"text", source.substr(start, end - start)}});
      EXPECT_EQ(block["html"], alone.value) << source;
    }
  }
  // A reference defined in another block resolves in the whole note only.
  const std::string note = kSamples[1];
  // The paragraph's link needs the definition further down, which a block rendered alone can't
  // see. Joined block HTML is therefore no substitute for rendering the whole note.
  const CallResult r = c.call("analyze", {{"source", note}});
  const std::string whole = c.call("render_fragment", {{"text", note}}).value;
  EXPECT_NE(whole.find("href=\"https://x.y\""), std::string::npos);
  for (const Json& block : r.value["blocks"]) EXPECT_EQ(block["html"].get<std::string>().find("href="), std::string::npos);
}

// Both switches default to true and work separately. Switching a part off empties its array but
// keeps the key, so the reply has the same shape in every case.
TEST(RenderCommands, AnalyzeWithoutBlocksOrOutlineKeepsTheProblems) {
  CommandCaller c;
  for (const std::string& source : kSamples) {
    const Json whole = c.call("analyze", {{"source", source}}).value;
    const Json bare = c.call("analyze", {{"source", source}, {"blocks", false}}).value;
    EXPECT_EQ(bare.dump(), (Json{{"blocks", Json::array()}, {"diagnostics", whole["diagnostics"]}, {"outline", whole["outline"]}}).dump());
    const Json problems = c.call("analyze", {{"source", source}, {"blocks", false}, {"outline", false}}).value;
    EXPECT_EQ(problems.dump(), (Json{{"blocks", Json::array()}, {"diagnostics", whole["diagnostics"]}, {"outline", Json::array()}}).dump());
    EXPECT_EQ(c.call("analyze", {{"source", source}, {"outline", true}}).value, whole);
    // A null counts as an argument not given and falls back to the default.
    EXPECT_EQ(c.call("analyze", {{"source", source}, {"blocks", nullptr}}).value, whole);
    EXPECT_EQ(c.call("analyze", {{"source", source}, {"blocks", true}}).value, whole);
  }
  EXPECT_EQ(c.error("analyze", {{"source", "# A\n"}, {"blocks", "no"}}),
            "invalid args `blocks` for command `analyze`: invalid type: string \"no\", expected a boolean");
  EXPECT_EQ(c.error("analyze", {{"source", "# A\n"}, {"outline", 1}}),
            "invalid args `outline` for command `analyze`: invalid type: integer `1`, expected a boolean");
}

TEST(LoadDocument, TextAsStoredAndErrorTexts) {
  CommandCaller c;
  ScratchDir dir;
  // The literal is split because a hex escape takes in all hex digits that follow, and the "a"
  // would become part of \xBF.
  dir.write("bom.md", "\xEF\xBB\xBF" "a\r\nb");
  dir.write("latin1.md", "caf\xE9");
  // The byte order mark and the CRLF come back unchanged; dropping either would shift byte offsets
  // against the stored file.
  EXPECT_EQ(c.call("load_document", {{"path", dir / "bom.md"}}).value.get<std::string>(), "\xEF\xBB\xBF" "a\r\nb");
  EXPECT_EQ(c.error("load_document", {{"path", dir / "missing.md"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(c.error("load_document", {{"path", dir.path()}}), "Is a directory (os error 21)");
  EXPECT_EQ(c.error("load_document", {{"path", dir / "latin1.md"}}), "stream did not contain valid UTF-8");
}

// Bytes from start up to but not including end are replaced. Equal offsets replace nothing and
// insert the text at that point.
Json edit(std::size_t start, std::size_t end, const std::string& replacement) {
  return {{"start", start}, {"end", end}, {"replacement", replacement}};
}

TEST(SaveDocument, AppliesEditsToTheOriginal) {
  CommandCaller c;
  ScratchDir dir;
  const std::string path = dir / "a.md";
  dir.write("a.md", "what the disk holds");
  // The result is built from the original argument and the edits; what the file held before is not
  // merged in.
  ASSERT_TRUE(c.call("save_document", {{"path", path}, {"original", "héllo"}, {"edits", Json::array()}}).ok);
  EXPECT_EQ(dir.read("a.md"), "héllo");
  // "héllo" is 6 bytes, as "é" takes two, so offset 6 is the end of the text. The edits needn't be
  // sorted, and two insertions at one offset don't count as an overlap: they keep their list order
  // and give "!?".
  ASSERT_TRUE(c.call("save_document",
                     {{"path", path}, {"original", "héllo"}, {"edits", {edit(6, 6, "!"), edit(0, 1, "H"), edit(6, 6, "?")}}})
                  .ok);
  EXPECT_EQ(dir.read("a.md"), "Héllo!?");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.md"});
}

TEST(SaveDocument, RefusedEditLeavesTheFileUntouched) {
  CommandCaller c;
  ScratchDir dir;
  dir.write("a.md", "old");
  // "aé" is 3 bytes, with "é" at 1 and 2. Json::array is spelled out because braces around a
  // single object are ambiguous in this library and may yield the object itself instead of a list
  // of one.
  const std::vector<Json> refused = {
      Json::array({edit(0, 2, "x"), edit(1, 3, "y")}),  // overlap by one byte
      Json::array({edit(3, 2, "x")}),                   // end before start
      Json::array({edit(0, 9, "x")}),                   // beyond the text
      Json::array({edit(2, 2, "x")}),                   // inside "é"
  };
  for (const Json& edits : refused) {
    const std::string err = c.error("save_document", {{"path", dir / "a.md"}, {"original", "aé"}, {"edits", edits}});
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(dir.read("a.md"), "old") << edits.dump();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.md"});
  }
}

TEST(SaveDocument, WritesThroughTheMdTmpSiblingAndCreatesNoFolders) {
  CommandCaller c;
  ScratchDir dir;
  // A folder in the way of the temporary name makes the write fail, which shows the name used.
  for (const auto& [note, tmp] : std::vector<std::pair<std::string, std::string>>{
           {"a.md", "a.md.tmp"}, {"a.markdown", "a.md.tmp"}, {"README", "README.md.tmp"}}) {
    // "a.md" and "a.markdown" lose their extension and share one temporary name, while "README"
    // has none to lose and gets the ending appended.
    std::filesystem::create_directory(dir / tmp);
    EXPECT_EQ(c.error("save_document", {{"path", dir / note}, {"original", "x"}, {"edits", Json::array()}}),
              "Is a directory (os error 21)")
        << note;
    EXPECT_FALSE(dir.exists(note));
    std::filesystem::remove(dir / tmp);
  }
  // Unlike write_file, this command needs the parent folder to exist already.
  EXPECT_EQ(c.error("save_document", {{"path", dir / "new/a.md"}, {"original", "x"}, {"edits", Json::array()}}),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(dir.exists("new"));
}

TEST(SetNoteMeta, RewritesFrontMatterAndEchoesTheArguments) {
  CommandCaller c;
  ScratchDir dir;
  dir.write("n.md", "---\ntitle: X\nkeywords:\n- k\n---\nbody\n");
  // The new tags take the place of the old keywords list, while title and body stay. Tags keep the
  // order given, in the file and in the reply.
  const CallResult r =
      c.call("set_note_meta", {{"path", dir / "n.md"}, {"tags", {"b", "a"}}, {"status", "draft"}, {"pinned", true}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value.dump(), R"({"tags":["b","a"],"status":"draft","pinned":true})");
  EXPECT_EQ(dir.read("n.md"), "---\ntitle: X\ntags: [b, a]\nstatus: draft\npinned: true\n---\nbody\n");

  // An absent status and a null one are the same; the reply carries null.
  for (const Json& args : {Json{{"path", dir / "n.md"}, {"tags", Json::array()}, {"pinned", false}},
                           Json{{"path", dir / "n.md"}, {"tags", Json::array()}, {"status", nullptr}, {"pinned", false}}}) {
    // Cleared values lose their lines instead of being written as empty ones. The second round
    // starts from a file already cleared, so it also shows that repeating the call changes
    // nothing.
    const CallResult cleared = c.call("set_note_meta", args);
    ASSERT_TRUE(cleared.ok) << cleared.value;
    EXPECT_EQ(cleared.value.dump(), R"({"tags":[],"status":null,"pinned":false})");
    EXPECT_EQ(dir.read("n.md"), "---\ntitle: X\n---\nbody\n");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"n.md"});
}

TEST(SetNoteMeta, RefusalsLeaveEverythingAsItWas) {
  CommandCaller c;
  ScratchDir dir;
  const Json meta = {{"tags", {"t"}}, {"pinned", true}};
  // Works on a copy of the shared arguments, so one case's path doesn't carry over to the next.
  const auto with_path = [&](const std::string& path) {
    Json args = meta;
    args["path"] = path;
    return args;
  };
  // The name is that of an ordinary note, so the refusal has to come from the content. Front
  // matter put before the marker would mean the file no longer starts with it.
  dir.write("locked.md", "QUORIN-ENC:v3n:abc");
  EXPECT_EQ(c.error("set_note_meta", with_path(dir / "locked.md")), "cannot set metadata of an encrypted note");
  EXPECT_EQ(dir.read("locked.md"), "QUORIN-ENC:v3n:abc");

  EXPECT_EQ(c.error("set_note_meta", with_path(dir / "missing.md")), "No such file or directory (os error 2)");
  dir.write("bad.md", "\xFF");
  EXPECT_EQ(c.error("set_note_meta", with_path(dir / "bad.md")), "stream did not contain valid UTF-8");

  dir.write("b.md", "text");
  // This command writes through the ".quorin.tmp" name, not the ".md.tmp" one of save_document, so
  // the obstacle must carry that name.
  std::filesystem::create_directory(dir / "b.quorin.tmp");
  EXPECT_EQ(c.error("set_note_meta", with_path(dir / "b.md")), "Is a directory (os error 21)");
  EXPECT_EQ(dir.read("b.md"), "text");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"b.md", "b.quorin.tmp", "bad.md", "locked.md"}));
}

TEST(ExportDocx, WritesThePackageThroughTheTemporarySibling) {
  CommandCaller c;
  ScratchDir dir;
  dir.write("report.docx", "old");
  ASSERT_TRUE(c.call("export_docx", {{"path", dir / "report.docx"}, {"source", ""}}).ok);
  // The file must equal a second build byte for byte, so a build time stored in the package would
  // break this comparison.
  EXPECT_EQ(dir.read("report.docx"), core::build_docx(core::split_blocks("")));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.docx"});

  std::filesystem::create_directory(dir / "report.quorin.tmp");
  EXPECT_EQ(c.error("export_docx", {{"path", dir / "report.docx"}, {"source", "# x"}}), "Is a directory (os error 21)");
  // The refused export had another source, "# x", so finding the package of the empty source shows
  // the target wasn't touched.
  EXPECT_EQ(dir.read("report.docx"), core::build_docx(core::split_blocks("")));

  EXPECT_EQ(c.error("export_docx", {{"path", dir / "no/such/r.docx"}, {"source", ""}}),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(dir.exists("no"));
}

// The exported file read back by an outside unzip: a "]" that no "(" follows stays text in every
// block kind, and the link after it keeps only its text.
TEST(ExportDocx, LinksAfterABracketKeepTheirTextInEveryBlockKind) {
  CommandCaller c;
  ScratchDir dir;
  const std::string note =
      "# See [note] and [docs](x) now\n\n"
      "See [note] and [docs](x) now\n\n"
      "> See [note] and [docs](x) now\n\n"
      "- [ ] a [b] c [d](e)\n\n"
      "| h |\n|---|\n| See [note] and [docs](x) now |\n";
  ASSERT_TRUE(c.call("export_docx", {{"path", dir / "links.docx"}, {"source", note}}).ok);
  // With -p the named member goes to standard output and nothing else does. The test needs an
  // unzip program on the search path.
  const std::string command = "unzip -p '" + (dir / "links.docx") + "' word/document.xml";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string xml;
  char buffer[4096];
  // Reads to the end before closing, since an early close could stop unzip with a broken pipe and
  // fail the status check below.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) xml.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << "unzip failed";

  std::vector<std::string> texts;
  const std::string open = "<w:t xml:space=\"preserve\">";
  // A "<" inside text is escaped in XML, so the next closing tag ends the run. The search goes on
  // from the start of the text and can't find the same opening tag twice.
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    texts.push_back(xml.substr(at, xml.find("</w:t>", at) - at));
  }
  const std::string want = "See [note] and docs now";
  // Plain text, brackets and link text of a line must be joined in one run. The task box is a run
  // of its own, so the list item gives two entries, and the table gives its header and then its
  // cell.
  EXPECT_EQ(texts, (std::vector<std::string>{want, want, want, "☐ ", "a [b] c d", "h", want}));
}

}  // namespace
}  // namespace quorin::desktop
