#include "quorin/core/document.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "document_text.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::core {
namespace {

struct LineRef {
  std::string_view text;
  std::size_t start;
  std::size_t end;
};

std::vector<LineRef> cut_lines(std::string_view s) {
  std::vector<LineRef> lines;
  text::for_each_line(s, [&](std::string_view t, std::size_t start, std::size_t end) {
    lines.push_back({t, start, end});
  });
  return lines;
}

bool is_front_matter_delimiter(std::string_view line) { return text::trim_end(line) == "---"; }

bool is_rule(std::string_view content) {
  return content == "---" || content == "***" || content == "___";
}

bool is_quote(std::string_view content) { return content == ">" || content.starts_with("> "); }

bool is_list_item(std::string_view content) {
  return text::is_bullet_marker(content) || text::ordered_marker_length(content) > 0;
}

BlockKind classify(std::string_view line, std::string_view content) {
  if (content.empty()) return BlockKind::Blank;
  if (text::starts_with_fence(content)) return BlockKind::FencedCode;
  if (content.starts_with('#')) return BlockKind::Heading;
  if (is_rule(content)) return BlockKind::ThematicBreak;
  if (is_quote(content)) return BlockKind::BlockQuote;
  if (text::starts_indented(line)) return BlockKind::IndentedCode;
  if (is_list_item(content)) return BlockKind::ListItem;
  if (content.find('|') != std::string_view::npos) return BlockKind::Table;
  return BlockKind::Paragraph;
}

// Index of the first line after the block that starts at line i with the given kind.
std::size_t block_end(const std::vector<LineRef>& lines, std::size_t i, BlockKind kind,
                      std::string_view content) {
  switch (kind) {
    case BlockKind::Blank:
    case BlockKind::Heading:
    case BlockKind::ThematicBreak:
      return i + 1;
    case BlockKind::FencedCode: {
      const std::string_view fence = content.substr(0, 3);
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::string_view c = text::trim_start(lines[j].text);
        if (c.size() >= 3 && c.starts_with(fence)) return j + 1;
      }
      return lines.size();
    }
    default: {
      std::size_t j = i + 1;
      while (j < lines.size()) {
        const std::string_view c = text::trim_start(lines[j].text);
        if (c.empty() || text::starts_with_fence(c)) break;
        ++j;
      }
      return j;
    }
  }
}

std::string edit_refusal(const Edit& e, std::size_t source_size, std::size_t cursor,
                         std::string_view source) {
  const std::string where =
      "edit " + std::to_string(e.start) + ".." + std::to_string(e.end) + " refused: ";
  if (e.start > source_size || e.end > source_size) {
    return where + "beyond the end of the text (" + std::to_string(source_size) + " bytes)";
  }
  if (e.end < e.start) return where + "it ends before it starts";
  if (e.start < cursor) {
    return where + "it overlaps or precedes the previous edit, which ends at " + std::to_string(cursor);
  }
  if (!base::is_char_boundary(source, e.start) || !base::is_char_boundary(source, e.end)) {
    return where + "it splits a multi-byte character";
  }
  return {};
}

}  // namespace

std::string_view block_kind_name(BlockKind kind) {
  static constexpr std::array<std::string_view, 10> names = {
      "FrontMatter", "Heading",  "FencedCode",    "IndentedCode", "BlockQuote",
      "ListItem",    "Table",    "ThematicBreak", "Paragraph",    "Blank"};
  const auto i = static_cast<std::size_t>(kind);
  return i < names.size() ? names[i] : std::string_view{};
}

Document split_blocks(std::string_view source) {
  Document doc;
  doc.source = std::string(source);
  const std::vector<LineRef> lines = cut_lines(source);
  std::size_t i = 0;
  if (!lines.empty() && is_front_matter_delimiter(lines[0].text)) {
    std::size_t close = 1;
    while (close < lines.size() && !is_front_matter_delimiter(lines[close].text)) ++close;
    i = close < lines.size() ? close + 1 : lines.size();
    doc.blocks.push_back({0, lines[i - 1].end, BlockKind::FrontMatter});
  }
  while (i < lines.size()) {
    const std::string_view content = text::trim_start(lines[i].text);
    const BlockKind kind = classify(lines[i].text, content);
    const std::size_t next = block_end(lines, i, kind, content);
    doc.blocks.push_back({lines[i].start, lines[next - 1].end, kind});
    i = next;
  }
  return doc;
}

std::vector<NumberedLine> numbered_lines(std::string_view source) {
  std::vector<NumberedLine> out;
  std::uint64_t number = 0;
  text::for_each_line(source, [&](std::string_view t, std::size_t start, std::size_t end) {
    out.push_back({t, start, end, ++number});
  });
  return out;
}

void insert_edit_sorted(Document& doc, std::uint64_t start, std::uint64_t end, std::string replacement) {
  // After every edit with the same start or an earlier one, so edits with the same start keep the
  // order in which they came; edits usually come in order, and then this is an append.
  const auto at = std::upper_bound(doc.edits.begin(), doc.edits.end(), start,
                                   [](std::uint64_t s, const Edit& e) { return s < e.start; });
  doc.edits.insert(at, Edit{std::move(replacement), start, end});
}

void insert_edits_sorted(Document& doc, std::vector<Edit> edits) {
  doc.edits.reserve(doc.edits.size() + edits.size());
  std::move(edits.begin(), edits.end(), std::back_inserter(doc.edits));
  std::stable_sort(doc.edits.begin(), doc.edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
}

std::expected<std::string, std::string> apply_edits(const Document& doc) {
  const std::string_view source = doc.source;
  std::string out;
  out.reserve(source.size());
  std::size_t cursor = 0;
  for (const Edit& e : doc.edits) {
    std::string refusal = edit_refusal(e, source.size(), cursor, source);
    if (!refusal.empty()) return std::unexpected(std::move(refusal));
    out.append(source.substr(cursor, e.start - cursor));
    out.append(e.replacement);
    cursor = e.end;
  }
  out.append(source.substr(cursor));
  return out;
}

}  // namespace quorin::core
