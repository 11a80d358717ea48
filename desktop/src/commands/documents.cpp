/*
 * Carries out the commands on a note's text. Rendering and analysis work on text sent with the
 * request and touch no file, while loading, saving and changing the front matter go through the
 * file helpers. Both writing paths build the complete new text in memory first and then replace
 * the file through a temporary sibling, so an error before that leaves the note as it was. The
 * analysis takes a path of its own: its result is kept and turned into JSON only when the reply is
 * written.
 */
#include "commands/documents.hpp"

#include "commands/files.hpp"
#include "ipc/json_text.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/core/analysis.hpp"
#include "quorin/core/document.hpp"
#include "quorin/core/notes.hpp"
#include "quorin/core/render.hpp"

namespace quorin::desktop {

// Defined here and declared extern in the header, so the program has one copy of this text. The
// styles are inline, which lets the exported page stand alone without a stylesheet file.
const std::string_view kHtmlPageHead =
    "<!doctype html>\n"
    "<html><head><meta charset=\"utf-8\">\n"
    "<style>\n"
    ":root{color-scheme:light}\n"
    "body{max-width:46rem;margin:3rem auto;padding:0 1.25rem;\n"
    "font:16px/1.7 -apple-system,Segoe UI,Roboto,Georgia,serif;color:#1a1d21}\n"
    "h1,h2,h3,h4{line-height:1.25;margin:1.6em 0 .5em;color:#12233b}\n"
    "h1{font-size:2em} h2{font-size:1.5em} h3{font-size:1.25em}\n"
    "code{font-family:ui-monospace,SFMono-Regular,Menlo,monospace;font-size:.9em;\n"
    "background:#f2f4f7;padding:.1em .3em;border-radius:4px}\n"
    "pre{background:#f7f9fb;padding:1em;border-radius:8px;overflow:auto}\n"
    "pre code{background:none;padding:0}\n"
    "blockquote{margin:1em 0;padding:.2em 1em;border-left:3px solid #2e6f9e;color:#5a6472}\n"
    "table{border-collapse:collapse;margin:1em 0;width:100%}\n"
    "th,td{border:1px solid #e6e9ee;padding:.4em .6em;text-align:left}\n"
    "th{background:#f2f4f7}\n"
    "img{max-width:100%}\n"
    "a{color:#2e6f9e}\n"
    "@media print{body{margin:0}}\n"
    "</style></head><body>\n";

// Straight from the text: rendering reads no blocks, so splitting them first (and copying the text
// into a document) only cost time.
std::string render_fragment(std::string_view text) { return core::render_markdown(text); }

std::string render_html_page(std::string_view source) {
  const std::string fragment = render_fragment(source);
  std::string page;
  // The three sizes add up to the exact length of the page, so the appends below need no further
  // allocation.
  page.reserve(kHtmlPageHead.size() + fragment.size() + kHtmlPageTail.size());
  page += kHtmlPageHead;
  page += fragment;
  page += kHtmlPageTail;
  return page;
}

// Works from the text the caller sends as the original and does not read the file again, so
// whatever the file holds at that moment is replaced. The edit offsets must refer to that same
// text.
std::expected<void, std::string> save_document(const std::string& path, std::string_view original,
                                               std::span<const ipc::EditDto> edits) {
  core::Document doc = core::split_blocks(original);
  std::vector<core::Edit> pending;
  pending.reserve(edits.size());
  // The initialiser is positional: the replacement comes first, then start and end.
  for (const ipc::EditDto& e : edits) pending.push_back(core::Edit{e.replacement, e.start, e.end});
  core::insert_edits_sorted(doc, std::move(pending));
  // Applied before the file is touched; when an edit is refused, the function leaves here and
  // nothing has been written.
  auto text = core::apply_edits(doc);
  if (!text) return std::unexpected(std::move(text.error()));
  // For "notes/a.md" the helper cuts the extension and adds the suffix "md.tmp", which gives
  // "notes/a.md.tmp" beside the note. A missing folder is an error here and is not created.
  return write_whole_file(path, *text, kDocumentTempSuffix, MissingFolders::Fail);
}

// Reads, changes and replaces the whole file, unlike save_document, which gets its text from the
// caller.
std::expected<void, std::string> set_note_meta(const std::string& path, const core::NoteMeta& meta) {
  auto text = base::read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  // Has to come before set_front_matter, because the refusal protects the envelope at the start of
  // the text.
  if (core::is_encrypted_text(*text)) return std::unexpected(std::string(kEncryptedMetaText));
  const std::string updated = core::set_front_matter(*text, meta.tags, meta.status, meta.pinned);
  return write_whole_file(path, updated, kTempSuffix, MissingFolders::Fail);
}

ipc::Json note_meta_json(const core::NoteMeta& meta) {
  ipc::Json out = ipc::Json::object();
  out["tags"] = meta.tags;
  // The key is always present, so a reader can tell "no status" by null and need not test for a
  // missing key.
  out["status"] = meta.status ? ipc::Json(*meta.status) : ipc::Json(nullptr);
  out["pinned"] = meta.pinned;
  return out;
}

namespace {

// The analysis in reply order (blocks, diagnostics, outline; each record's keys in their fixed
// order), written straight into the reply: a long note's thousands of records never become a
// JSON tree.
void append_analysis(std::string& out, const core::AnalysisResult& result) {
  // The brackets and commas between records are written by hand, so each loop puts a comma before
  // every record but the first. An empty list comes out as "[]". ObjectWriter writes the records
  // themselves, in the order of the chained calls, so moving a call changes the reply.
  out += "{\"blocks\":[";
  for (std::size_t i = 0; i < result.blocks.size(); ++i) {
    if (i) out += ',';
    const core::RenderedBlock& b = result.blocks[i];
    ipc::ObjectWriter(out).text("kind", core::block_kind_name(b.kind)).number("start", b.start).number("end", b.end)
        .text("html", b.html).end();
  }
  out += "],\"diagnostics\":[";
  for (std::size_t i = 0; i < result.diagnostics.size(); ++i) {
    if (i) out += ',';
    const core::Diagnostic& d = result.diagnostics[i];
    ipc::ObjectWriter(out).text("code", d.code).text("severity", core::severity_name(d.severity))
        .text("message", d.message).number("line", d.line).number("start", d.start).number("end", d.end).end();
  }
  out += "],\"outline\":[";
  for (std::size_t i = 0; i < result.outline.size(); ++i) {
    if (i) out += ',';
    const core::OutlineItem& o = result.outline[i];
    ipc::ObjectWriter(out).number("level", o.level).text("text", o.text).text("slug", o.slug).number("line", o.line)
        .number("start", o.start).number("end", o.end).end();
  }
  out += "]}";
}

// Estimates the reply's length from the sizes of its strings plus a fixed allowance per record for
// keys, numbers and punctuation. The fixed text around the three lists takes 43 bytes, which the
// starting 48 covers. An outline item with a text and a slug of 10 bytes each adds 2 × 20 + 96 =
// 136. New fields in append_analysis should be counted here too.
std::size_t analysis_size_hint(const core::AnalysisResult& result) {
  std::size_t size = 48;
  for (const auto& b : result.blocks) size += ipc::json::quoted_size_hint(b.html.size()) + 64;
  for (const auto& d : result.diagnostics) size += d.message.size() + d.code.size() + 96;
  for (const auto& o : result.outline) size += 2 * (o.text.size() + o.slug.size()) + 96;
  return size;
}

}  // namespace

// The records are moved into shared storage because the writer runs after this function has
// returned. Copies of the closure share that storage, so the blocks and their HTML are not
// duplicated.
ipc::Streamed streamed_analysis(core::AnalysisResult result) {
  auto shared = std::make_shared<const core::AnalysisResult>(std::move(result));
  return {analysis_size_hint(*shared), [shared](std::string& out) { append_analysis(out, *shared); }};
}

void bind_document_commands(ipc::CommandTable& table) {
  table.bind("load_document", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto text = read_whole_text_file(args.text("path"));
    if (!text) return std::unexpected(std::move(text.error()));
    return ipc::Json(std::move(*text));
  });
  table.bind("save_document", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto saved = save_document(args.text("path"), args.text_view("original"), args.edits("edits"));
    if (!saved) return std::unexpected(std::move(saved.error()));
    return ipc::Json(nullptr);
  });
  table.bind("render_fragment", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    return ipc::Json(render_fragment(args.text_view("text")));
  });
  table.bind("render_html", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    return ipc::Json(render_html_page(args.text_view("source")));
  });
  table.bind("analyze", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    // An absent flag counts as true, so a request without either gets the full analysis.
    const bool blocks = args.optional_flag("blocks").value_or(true);
    const bool outline = args.optional_flag("outline").value_or(true);
    const std::string_view source = args.text_view("source");
    core::AnalysisResult result;
    if (!blocks && !outline) {
      // The page's own call: only the problems, so neither blocks nor outline are made at all.
      result.diagnostics = core::analyze_markdown(core::split_blocks(source));
    } else {
      // Without blocks, the HTML is skipped but the outline is still made. Without the outline, it
      // is made and then dropped; swapping with an empty vector also gives its memory back at
      // once, which clear() would not. The reply keeps all three keys in each case, with empty
      // lists for what was left out.
      result = core::analyze(source, blocks ? core::BlockHtml::Rendered : core::BlockHtml::Skipped);
      // On a long note the outline would be a large share of the reply.
      if (!outline) std::vector<core::OutlineItem>().swap(result.outline);
    }
    return streamed_analysis(std::move(result));
  });
  table.bind("set_note_meta", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    // An absent status stays an empty optional and comes back as null in the reply.
    const core::NoteMeta meta{args.text_list("tags"), args.optional_text("status"), args.flag("pinned")};
    auto written = set_note_meta(args.text("path"), meta);
    if (!written) return std::unexpected(std::move(written.error()));
    // The reply echoes the arguments; it is not read back from the file.
    return note_meta_json(meta);
  });
}

}  // namespace quorin::desktop
