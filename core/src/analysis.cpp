#include "quorin/core/analysis.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "document_text.hpp"
#include "quorin/core/render.hpp"

namespace quorin::core {
namespace {

constexpr std::size_t npos = std::string_view::npos;

struct HeadingInfo {
  std::string text;
  std::string slug;
  std::uint64_t line = 0;
  std::uint64_t line_start = 0;
  std::uint64_t line_end = 0;
  std::uint64_t text_start = 0;
  std::uint64_t text_end = 0;
  std::uint8_t level = 1;
};

struct LinkInfo {
  std::string_view text;
  std::string_view destination;
  std::optional<std::string_view> label;  // reference links only
  std::uint64_t line = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct ReferenceDef {
  std::string_view label;
  std::string_view destination;
  std::uint64_t line = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

bool skipped_kind(BlockKind kind) {
  return kind == BlockKind::FrontMatter || kind == BlockKind::FencedCode || kind == BlockKind::IndentedCode;
}

// The lines outside front matter and code blocks. Lines and blocks share one cut of the text, so
// both lists are walked side by side.
std::vector<NumberedLine> analysed_lines(const Document& doc) {
  std::vector<NumberedLine> lines = numbered_lines(doc.source);
  std::size_t b = 0;
  std::erase_if(lines, [&](const NumberedLine& l) {
    while (b < doc.blocks.size() && doc.blocks[b].end <= l.start) ++b;
    return b < doc.blocks.size() && doc.blocks[b].start <= l.start && skipped_kind(doc.blocks[b].kind);
  });
  return lines;
}

std::uint64_t offset_in(const NumberedLine& line, std::string_view part) {
  return line.start + static_cast<std::uint64_t>(part.data() - line.text.data());
}

std::optional<HeadingInfo> heading_of(const NumberedLine& line) {
  const std::string_view content = text::trim_start(line.text);
  std::size_t level = 0;
  while (level < content.size() && content[level] == '#') ++level;
  if (level == 0 || level > 6 || (level < content.size() && content[level] != ' ')) return std::nullopt;
  std::string_view title = text::trim(content.substr(level));
  while (title.ends_with('#')) title.remove_suffix(1);
  title = text::trim_end(title);
  HeadingInfo h;
  h.text = std::string(title);
  h.slug = heading_slug(title);
  h.line = line.line;
  h.line_start = line.start;
  h.line_end = line.end;
  h.level = static_cast<std::uint8_t>(level);
  const std::string_view span = title.empty() ? content.substr(0, level) : title;
  h.text_start = offset_in(line, span);
  h.text_end = h.text_start + span.size();
  return h;
}

std::vector<HeadingInfo> collect_headings(const std::vector<NumberedLine>& lines) {
  std::vector<HeadingInfo> headings;
  for (const NumberedLine& line : lines) {
    if (auto h = heading_of(line)) headings.push_back(std::move(*h));
  }
  return headings;
}

bool looks_like_definition(std::string_view content) {
  return content.starts_with('[') && content.find("]:") != npos && content.find("](") == npos;
}

void scan_line_links(const NumberedLine& line, std::vector<LinkInfo>& links) {
  const std::string_view s = line.text;
  text::NextFinder bracket(s, "]");
  text::NextFinder paren(s, ")");
  std::size_t p = 0;
  while ((p = s.find('[', p)) != npos) {
    const std::size_t close = bracket.find(p + 1);
    if (close == npos || close + 1 >= s.size()) {
      ++p;
      continue;
    }
    LinkInfo link;
    link.text = s.substr(p + 1, close - p - 1);
    link.line = line.line;
    link.start = line.start + p;
    std::size_t after = npos;
    if (s[close + 1] == '(') {
      const std::size_t rparen = paren.find(close + 2);
      if (rparen != npos) {
        link.destination = text::trim(s.substr(close + 2, rparen - close - 2));
        after = rparen + 1;
      }
    } else if (s[close + 1] == '[') {
      const std::size_t label_close = bracket.find(close + 2);
      if (label_close != npos) {
        const std::string_view label = s.substr(close + 2, label_close - close - 2);
        link.label = label.empty() ? link.text : label;
        after = label_close + 1;
      }
    }
    if (after == npos) {
      ++p;
      continue;
    }
    link.end = line.start + after;
    links.push_back(link);
    p = after;
  }
}

std::vector<LinkInfo> collect_links(const std::vector<NumberedLine>& lines) {
  std::vector<LinkInfo> links;
  for (const NumberedLine& line : lines) {
    if (!looks_like_definition(text::trim_start(line.text))) scan_line_links(line, links);
  }
  return links;
}

std::vector<ReferenceDef> collect_reference_definitions(const std::vector<NumberedLine>& lines) {
  std::vector<ReferenceDef> defs;
  for (const NumberedLine& line : lines) {
    const std::string_view content = text::trim_start(line.text);
    if (!content.starts_with('[')) continue;
    const std::size_t colon = content.find("]:");
    if (colon == npos) continue;
    const std::string_view label = content.substr(1, colon - 1);
    const std::string_view destination = text::trim(content.substr(colon + 2));
    if (label.empty() || label.find('[') != npos || destination.empty()) continue;
    const std::uint64_t start = offset_in(line, content);
    defs.push_back({label, destination, line.line, start, start + colon + 1});
  }
  return defs;
}

Diagnostic problem(std::string code, Severity severity, std::string message, std::uint64_t line,
                   std::uint64_t start, std::uint64_t end) {
  return {std::move(message), std::move(code), line, start, end, severity};
}

Diagnostic heading_problem(const HeadingInfo& h, std::string code, std::string message) {
  return problem(std::move(code), Severity::Warning, std::move(message), h.line, h.text_start, h.text_end);
}

Diagnostic link_problem(const LinkInfo& l, std::string code, Severity severity, std::string message) {
  return problem(std::move(code), severity, std::move(message), l.line, l.start, l.end);
}

void check_heading_levels(const std::vector<HeadingInfo>& headings, std::vector<Diagnostic>& out) {
  bool seen_h1 = false;
  const HeadingInfo* previous = nullptr;
  for (const HeadingInfo& h : headings) {
    if (h.level == 1) {
      if (seen_h1) out.push_back(heading_problem(h, "multiple-h1", "more than one top-level (H1) heading"));
      seen_h1 = true;
    }
    if (previous != nullptr && h.level > previous->level + 1) {
      out.push_back(heading_problem(
          h, "heading-increment",
          "heading jumps from H" + std::to_string(previous->level) + " to H" + std::to_string(h.level) +
              " (skips a level)"));
    }
    previous = &h;
  }
}

void check_duplicate_headings(const std::vector<HeadingInfo>& headings, std::vector<Diagnostic>& out) {
  std::unordered_map<std::string_view, std::size_t> seen;
  for (const HeadingInfo& h : headings) {
    if (h.slug.empty() || seen[h.slug]++ == 0) continue;
    out.push_back(heading_problem(
        h, "duplicate-heading",
        "duplicate heading anchor \"#" + h.slug + "\" \u2014 links to it are ambiguous"));
  }
}

void check_links(const std::vector<LinkInfo>& links, const std::unordered_set<std::string>& slugs,
                 const std::unordered_set<std::string>& defined, std::unordered_set<std::string>& used,
                 std::vector<Diagnostic>& out) {
  for (const LinkInfo& l : links) {
    if (l.label) {
      std::string key = text::lower_label(*l.label);
      if (!defined.contains(key)) {
        out.push_back(link_problem(l, "undefined-reference", Severity::Error,
                                   "reference [" + std::string(*l.label) + "] is never defined"));
      }
      used.insert(std::move(key));
      continue;
    }
    if (text::is_blank(l.text)) {
      out.push_back(link_problem(l, "empty-link", Severity::Warning, "link has no text"));
    }
    if (l.destination.empty()) {
      out.push_back(link_problem(l, "empty-link", Severity::Warning, "link has no destination"));
    } else if (l.destination.starts_with('#')) {
      const std::string_view anchor = l.destination.substr(1);
      if (!slugs.contains(heading_slug(anchor))) {
        out.push_back(link_problem(l, "dead-anchor", Severity::Error,
                                   "link points to \"#" + std::string(anchor) + "\" but no heading matches"));
      }
    }
  }
}

}  // namespace

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
  }
  return {};
}

std::vector<Diagnostic> analyze_markdown(const Document& doc) {
  const std::vector<NumberedLine> lines = analysed_lines(doc);
  const std::vector<HeadingInfo> headings = collect_headings(lines);
  const std::vector<LinkInfo> links = collect_links(lines);
  const std::vector<ReferenceDef> defs = collect_reference_definitions(lines);

  std::unordered_set<std::string> slugs;
  for (const HeadingInfo& h : headings) slugs.insert(h.slug);
  std::unordered_set<std::string> defined;
  for (const ReferenceDef& d : defs) defined.insert(text::lower_label(d.label));
  std::unordered_set<std::string> used;

  std::vector<Diagnostic> out;
  check_heading_levels(headings, out);
  check_duplicate_headings(headings, out);
  check_links(links, slugs, defined, used, out);
  for (const ReferenceDef& d : defs) {
    if (used.contains(text::lower_label(d.label))) continue;
    out.push_back(problem("unused-reference", Severity::Info,
                          "reference [" + std::string(d.label) + "] is defined but never used", d.line, d.start,
                          d.end));
  }
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  return out;
}

std::vector<OutlineItem> build_outline(const Document& doc) {
  const std::vector<HeadingInfo> headings = collect_headings(analysed_lines(doc));
  std::vector<OutlineItem> items;
  items.reserve(headings.size());
  // Headings whose section is still open, ranks strictly rising towards the top of the stack.
  std::vector<std::size_t> open;
  for (const HeadingInfo& h : headings) {
    while (!open.empty() && items[open.back()].level >= h.level) {
      items[open.back()].end = h.line_start;
      open.pop_back();
    }
    open.push_back(items.size());
    items.push_back({h.level, h.text, h.slug, h.line, h.line_start, h.line_end, h.line_start, 0});
  }
  for (const std::size_t i : open) items[i].end = doc.source.size();
  return items;
}

namespace {

std::vector<RenderedBlock> render_blocks_alone(const Document& doc) {
  std::vector<RenderedBlock> blocks;
  blocks.reserve(doc.blocks.size());
  for (const Block& b : doc.blocks) {
    const std::string_view own = std::string_view(doc.source).substr(b.start, b.end - b.start);
    blocks.push_back({b.kind, b.start, b.end, render_markdown(own)});
  }
  return blocks;
}

}  // namespace

AnalysisResult analyze(std::string_view source, BlockHtml blocks) {
  const Document doc = split_blocks(source);
  AnalysisResult result;
  if (blocks == BlockHtml::Rendered) result.blocks = render_blocks_alone(doc);
  result.diagnostics = analyze_markdown(doc);
  result.outline = build_outline(doc);
  return result;
}

nlohmann::ordered_json to_json(const AnalysisResult& result) {
  auto blocks = nlohmann::ordered_json::array();
  for (const RenderedBlock& b : result.blocks) {
    blocks.push_back({{"kind", block_kind_name(b.kind)}, {"start", b.start}, {"end", b.end}, {"html", b.html}});
  }
  auto diagnostics = nlohmann::ordered_json::array();
  for (const Diagnostic& d : result.diagnostics) {
    diagnostics.push_back({{"code", d.code},
                           {"severity", severity_name(d.severity)},
                           {"message", d.message},
                           {"line", d.line},
                           {"start", d.start},
                           {"end", d.end}});
  }
  auto outline = nlohmann::ordered_json::array();
  for (const OutlineItem& o : result.outline) {
    outline.push_back({{"level", o.level},
                       {"text", o.text},
                       {"slug", o.slug},
                       {"line", o.line},
                       {"start", o.start},
                       {"end", o.end}});
  }
  nlohmann::ordered_json reply;
  reply["blocks"] = std::move(blocks);
  reply["diagnostics"] = std::move(diagnostics);
  reply["outline"] = std::move(outline);
  return reply;
}

}  // namespace quorin::core
