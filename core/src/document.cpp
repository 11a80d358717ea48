#include "quorin/core/document.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "document_text.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::core {
namespace {

// The lines of a text, one at a time and front to back, as text::for_each_line cuts them.
class LineCursor {
 public:
  struct Line {
    std::string_view text;  // without its line feed
    std::size_t start = 0;
    std::size_t end = 0;  // after the line feed
  };

  explicit LineCursor(std::string_view s) : s_(s) { cut(0); }

  bool done() const { return line_.start >= s_.size(); }
  const Line& line() const { return line_; }
  void next() { cut(line_.end); }

 private:
  void cut(std::size_t start) {
    const std::size_t lf = start < s_.size() ? s_.find('\n', start) : std::string_view::npos;
    const std::size_t stop = lf == std::string_view::npos ? s_.size() : lf;
    line_ = {s_.substr(start, stop - start), start, lf == std::string_view::npos ? s_.size() : lf + 1};
  }

  std::string_view s_;
  Line line_;
};

// Every line of the text is a block or part of one, so this bounds the number of blocks. Counted
// in runs of at most 255 bytes with a byte-wide count each, which compilers turn into vector code.
std::size_t line_count(std::string_view s) {
  std::size_t feeds = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t stop = std::min(s.size(), i + 255);
    unsigned char run = 0;
    for (; i < stop; ++i) run += s[i] == '\n' ? 1 : 0;
    feeds += run;
  }
  return feeds + (s.empty() || s.back() == '\n' ? 0 : 1);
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

// Moves the cursor past the rest of the block whose first line it has just passed, and returns
// where the block ends.
std::size_t block_end(LineCursor& lines, std::size_t first_end, BlockKind kind, std::string_view content) {
  std::size_t end = first_end;
  switch (kind) {
    case BlockKind::Blank:
    case BlockKind::Heading:
    case BlockKind::ThematicBreak:
      return end;
    case BlockKind::FencedCode: {
      const std::string_view fence = content.substr(0, 3);
      while (!lines.done()) {
        const std::string_view c = text::trim_start(lines.line().text);
        end = lines.line().end;
        lines.next();
        if (c.size() >= 3 && c.starts_with(fence)) break;
      }
      return end;
    }
    default:
      while (!lines.done()) {
        const std::string_view c = text::trim_start(lines.line().text);
        if (c.empty() || text::starts_with_fence(c)) break;
        end = lines.line().end;
        lines.next();
      }
      return end;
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
  doc.blocks.reserve(line_count(source));
  LineCursor lines(source);
  if (!lines.done() && is_front_matter_delimiter(lines.line().text)) {
    std::size_t end = lines.line().end;
    lines.next();
    while (!lines.done()) {
      end = lines.line().end;
      const bool closes = is_front_matter_delimiter(lines.line().text);
      lines.next();
      if (closes) break;
    }
    doc.blocks.push_back({0, end, BlockKind::FrontMatter});
  }
  while (!lines.done()) {
    const LineCursor::Line first = lines.line();
    const std::string_view content = text::trim_start(first.text);
    const BlockKind kind = classify(first.text, content);
    lines.next();
    doc.blocks.push_back({first.start, block_end(lines, first.end, kind, content), kind});
  }
  return doc;
}

std::vector<NumberedLine> numbered_lines(std::string_view source) {
  std::vector<NumberedLine> out;
  out.reserve(line_count(source));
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
