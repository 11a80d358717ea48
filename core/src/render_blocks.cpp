// Block structure of the note dialect. The renderer reads the text with its own rules and does
// not use the splitter's block list.
#include <algorithm>

#include "document_text.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "render_inline.hpp"

namespace quorin::core {
namespace {

using detail::RenderContext;

// Quotes and lists recurse once per level; past this depth their remaining text is written as an
// escaped paragraph, so no note can exhaust the stack.
constexpr int kMaxNesting = 256;

std::vector<std::string_view> split_at_line_feeds(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = s.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(s.substr(start));
      return lines;
    }
    lines.push_back(s.substr(start, lf - start));
    start = lf + 1;
  }
}

bool is_front_matter_delimiter(std::string_view line) { return text::trim_end(line) == "---"; }

bool all_of_char(std::string_view s, char c) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [c](char x) { return x == c; });
}

std::size_t atx_level(std::string_view content) {
  std::size_t n = 0;
  while (n < content.size() && content[n] == '#') ++n;
  if (n == 0 || n > 6) return 0;
  return n == content.size() || content[n] == ' ' ? n : 0;
}

bool is_delimiter_row(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.empty()) return false;
  const bool allowed = std::all_of(t.begin(), t.end(), [](char c) {
    return c == ' ' || c == '-' || c == ':' || c == '|';
  });
  return allowed && t.find('-') != std::string_view::npos && t.find('|') != std::string_view::npos;
}

bool is_raw_html(std::string_view content) {
  if (!content.starts_with('<')) return false;
  std::string_view inside = content;
  while (inside.starts_with('<')) inside.remove_prefix(1);
  while (inside.ends_with('>')) inside.remove_suffix(1);
  return !is_autolink(inside);
}

bool has_bar(std::string_view s) { return s.find('|') != std::string_view::npos; }

std::string_view without_trailing_line_feeds(std::string_view s) {
  while (s.ends_with('\n')) s.remove_suffix(1);
  return s;
}

class BlockRenderer {
 public:
  // A quote's inside is handed on as views of its lines with the markers removed, so nesting
  // copies no text.
  BlockRenderer(std::vector<std::string_view> lines, const RenderContext& ctx, std::string& out, int depth)
      : lines_(std::move(lines)), ctx_(ctx), out_(out), depth_(depth) {}

  void run() {
    std::size_t i = first_body_line();
    while (i < lines_.size()) i = block(i);
  }

 private:
  std::size_t first_body_line() const {
    if (!is_front_matter_delimiter(lines_[0])) return 0;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
      if (is_front_matter_delimiter(lines_[i])) return i + 1;
    }
    return lines_.size();
  }

  std::size_t block(std::size_t i) {
    const std::string_view line = lines_[i];
    const std::string_view content = text::trim_start(line);
    if (content.empty() || is_reference_definition(content)) return i + 1;
    if (content.size() >= 3 && text::starts_with_fence(content)) return fenced_code(i, content);
    if (content.starts_with("$$")) return math_block(i, content);
    if (const std::size_t level = atx_level(content); level > 0) return atx_heading(i, content, level);
    if (content == "---" || content == "***" || content == "___") {
      out_ += "<hr />\n";
      return i + 1;
    }
    if (content.starts_with('>')) return block_quote(i);
    if (has_bar(content) && i + 1 < lines_.size() && is_delimiter_row(lines_[i + 1])) return table(i);
    if (list_marker_kind(content) != ListMarker::None) return list_at_depth(i, depth_ + 1);
    if (text::starts_indented(line)) return indented_code(i);
    if (is_raw_html(content)) return raw_html(i);
    return paragraph(i);
  }

  std::size_t fenced_code(std::size_t i, std::string_view content) {
    const std::string_view fence = content.substr(0, 3);
    const std::string_view info = text::trim(content.substr(3));
    std::size_t close = i + 1;
    while (close < lines_.size()) {
      const std::string_view c = text::trim_start(lines_[close]);
      if (c.size() >= 3 && c.starts_with(fence)) break;
      ++close;
    }
    out_ += "<pre><code";
    if (!info.empty()) {
      out_ += " class=\"language-";
      append_escaped_attr(out_, info);
      out_ += '"';
    }
    out_ += '>';
    // Trailing empty lines are dropped along with the line feeds before them.
    std::size_t last = close;
    while (last > i + 1 && lines_[last - 1].empty()) --last;
    append_lines(i + 1, last, append_escaped_html);
    out_ += "</code></pre>\n";
    return std::min(close + 1, lines_.size());
  }

  std::size_t math_block(std::size_t i, std::string_view content) {
    std::string math;
    std::size_t next = i + 1;
    if (content.size() >= 4 && content.ends_with("$$")) {
      math = text::trim(content.substr(2, content.size() - 4));
    } else {
      const std::string_view rest = content.substr(2);
      if (!text::is_blank(rest)) {
        math += rest;
        math += '\n';
      }
      while (next < lines_.size()) {
        const std::string_view l = text::trim_end(lines_[next++]);
        if (l.size() >= 2 && l.ends_with("$$")) {
          math += l.substr(0, l.size() - 2);
          break;
        }
        math += l;
        math += '\n';
      }
    }
    out_ += "<div class=\"math-block\">";
    append_escaped_html(out_, text::trim(math));
    out_ += "</div>\n";
    return next;
  }

  std::size_t atx_heading(std::size_t i, std::string_view content, std::size_t level) {
    std::string_view title = text::trim(content.substr(level));
    while (title.ends_with('#')) title.remove_suffix(1);
    heading(level, text::trim(title));
    return i + 1;
  }

  void heading(std::size_t level, std::string_view title) {
    const char digit = static_cast<char>('0' + level);
    out_ += "<h";
    out_ += digit;
    out_ += " id=\"";
    append_heading_slug(out_, title);
    out_ += "\">";
    detail::render_inline_into(out_, title, ctx_);
    out_ += "</h";
    out_ += digit;
    out_ += ">\n";
  }

  std::size_t block_quote(std::size_t i) {
    std::vector<std::string_view> inner;
    std::size_t j = i;
    for (; j < lines_.size(); ++j) {
      std::string_view c = text::trim_start(lines_[j]);
      if (c.empty() || !c.starts_with('>')) break;
      c.remove_prefix(1);
      if (c.starts_with(' ')) c.remove_prefix(1);
      inner.push_back(c);
    }
    if (depth_ >= kMaxNesting) {
      escaped_paragraph(i, j);
      return j;
    }
    inner.emplace_back();  // the inside ends with a line feed, hence one more, empty, line
    out_ += "<blockquote>\n";
    BlockRenderer(std::move(inner), ctx_, out_, depth_ + 1).run();
    out_ += "</blockquote>\n";
    return j;
  }

  // Lines i..j-1 joined by line feeds, each written by `write`.
  template <class Write>
  void append_lines(std::size_t i, std::size_t j, Write write) {
    for (std::size_t m = i; m < j; ++m) {
      if (m > i) out_ += '\n';
      write(out_, lines_[m]);
    }
  }

  // Lines past the nesting bound, as text.
  void escaped_paragraph(std::size_t i, std::size_t j) {
    out_ += "<p>";
    append_lines(i, j, append_escaped_html);
    out_ += "</p>\n";
  }

  void table_cells(std::string_view line, std::string_view open, std::string_view close) {
    for (const std::string_view cell : split_table_cells(line)) {
      out_ += open;
      detail::render_inline_into(out_, cell, ctx_);
      out_ += close;
    }
  }

  std::size_t table(std::size_t i) {
    out_ += "<table>\n<thead><tr>";
    table_cells(lines_[i], "<th>", "</th>");
    out_ += "</tr></thead>\n<tbody>\n";
    std::size_t j = i + 2;
    for (; j < lines_.size() && has_bar(lines_[j]) && !text::is_blank(lines_[j]); ++j) {
      out_ += "<tr>";
      table_cells(lines_[j], "<td>", "</td>");
      out_ += "</tr>\n";
    }
    out_ += "</tbody>\n</table>\n";
    return j;
  }

  bool is_list_line(std::size_t j) const {
    return list_marker_kind(text::trim_start(lines_[j])) != ListMarker::None;
  }

  // A list at nesting level `depth`, or, past the bound, the lines it would take as plain text:
  // the list lines that follow without a blank line and are indented at least as far.
  std::size_t list_at_depth(std::size_t a, int depth) {
    if (depth <= kMaxNesting) return list(a, depth);
    const std::size_t indent = text::indent_of(lines_[a]);
    std::size_t j = a;
    while (j < lines_.size() && !text::is_blank(lines_[j]) && is_list_line(j) &&
           text::indent_of(lines_[j]) >= indent) {
      ++j;
    }
    escaped_paragraph(a, j);
    return j;
  }

  std::size_t list(std::size_t a, int depth) {
    const std::size_t indent = text::indent_of(lines_[a]);
    const bool ordered = list_marker_kind(text::trim_start(lines_[a])) == ListMarker::Ordered;
    out_ += ordered ? "<ol>\n" : "<ul>\n";
    std::size_t i = a;
    while (i < lines_.size()) {
      const std::string_view content = text::trim_start(lines_[i]);
      const ListMarker marker = list_marker_kind(content);
      if (content.empty() || marker == ListMarker::None || text::indent_of(lines_[i]) != indent) break;
      list_item(item_text(content, marker));
      ++i;
      while (i < lines_.size() && !text::is_blank(lines_[i]) && text::indent_of(lines_[i]) > indent &&
             is_list_line(i)) {
        out_ += '\n';
        i = list_at_depth(i, depth + 1);
      }
      out_ += "</li>\n";
    }
    out_ += ordered ? "</ol>\n" : "</ul>\n";
    return i;
  }

  static std::string_view item_text(std::string_view content, ListMarker marker) {
    if (marker == ListMarker::Bullet) return content.substr(2);
    return content.substr(text::ordered_marker_length(content) + 1);
  }

  // Writes "<li…>" and the item's own text; nested lists and "</li>" follow.
  void list_item(std::string_view item) {
    const bool task = item.size() >= 4 &&
                      (item.starts_with("[ ] ") || item.starts_with("[x] ") || item.starts_with("[X] "));
    if (!task) {
      out_ += "<li>";
      detail::render_inline_into(out_, item, ctx_);
      return;
    }
    out_ += "<li class=\"task-list-item\"><input type=\"checkbox\" disabled";
    if (item[1] != ' ') out_ += " checked";
    out_ += "> ";
    detail::render_inline_into(out_, item.substr(4), ctx_);
  }

  std::size_t indented_code(std::size_t i) {
    std::string body;
    for (; i < lines_.size(); ++i) {
      const std::string_view l = lines_[i];
      if (l.starts_with("    ")) {
        body += l.substr(4);
      } else if (l.starts_with('\t') && !text::is_blank(l)) {
        body += l.substr(1);
      } else {
        break;
      }
      body += '\n';
    }
    out_ += "<pre><code>";
    append_escaped_html(out_, without_trailing_line_feeds(body));
    out_ += "</code></pre>\n";
    return i;
  }

  std::size_t raw_html(std::size_t i) {
    std::size_t j = i;
    while (j < lines_.size() && !text::is_blank(lines_[j])) ++j;
    append_lines(i, j, [](std::string& out, std::string_view line) { out += line; });
    out_ += '\n';
    return j;
  }

  bool ends_paragraph(std::string_view line) const {
    const std::string_view c = text::trim_start(line);
    return c.empty() || c.starts_with('#') || text::starts_with_fence(c) || c == "***" || c == "___" ||
           c.starts_with('>') || list_marker_kind(c) != ListMarker::None || text::starts_indented(line) ||
           is_reference_definition(c);
  }

  static void append_paragraph_line(std::string& joined, std::string_view line) {
    joined += line.ends_with("  ") ? line : text::trim_end(line);
  }

  std::size_t paragraph(std::size_t i) {
    std::string joined;
    append_paragraph_line(joined, lines_[i]);
    std::size_t j = i + 1;
    for (; j < lines_.size(); ++j) {
      const std::string_view underline = text::trim(lines_[j]);
      if (all_of_char(underline, '=') || all_of_char(underline, '-')) {
        heading(underline[0] == '=' ? 1 : 2, text::trim(joined));
        return j + 1;
      }
      if (ends_paragraph(lines_[j])) break;
      joined += '\n';
      append_paragraph_line(joined, lines_[j]);
    }
    out_ += "<p>";
    detail::render_inline_into(out_, joined, ctx_);
    out_ += "</p>\n";
    return j;
  }

  std::vector<std::string_view> lines_;
  const RenderContext& ctx_;
  std::string& out_;
  int depth_;
};

}  // namespace

ListMarker list_marker_kind(std::string_view content) {
  if (text::is_bullet_marker(content)) return ListMarker::Bullet;
  if (text::ordered_marker_length(content) > 0) return ListMarker::Ordered;
  return ListMarker::None;
}

bool is_reference_definition(std::string_view content) {
  if (!content.starts_with('[')) return false;
  const std::size_t colon = content.find("]:");
  if (colon == std::string_view::npos || colon < 2) return false;
  const std::string_view label = content.substr(1, colon - 1);
  return label.find('[') == std::string_view::npos && !text::is_blank(content.substr(colon + 2));
}

std::vector<std::string_view> split_table_cells(std::string_view line) {
  std::string_view rest = text::trim(line);
  while (rest.starts_with('|')) rest.remove_prefix(1);
  while (rest.ends_with('|')) rest.remove_suffix(1);
  std::vector<std::string_view> cells;
  for (;;) {
    const std::size_t bar = rest.find('|');
    cells.push_back(text::trim(rest.substr(0, bar)));
    if (bar == std::string_view::npos) return cells;
    rest.remove_prefix(bar + 1);
  }
}

void append_heading_slug(std::string& out, std::string_view heading_text) {
  const std::string_view s = text::trim(heading_text);
  const std::size_t begin = out.size();
  bool after_hyphen = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
        out += static_cast<char>(c);
        after_hyphen = false;
      } else if (c >= 'A' && c <= 'Z') {
        out += static_cast<char>(c - 'A' + 'a');
        after_hyphen = false;
      } else if (c == ' ' || c == '-' || c == '_') {
        if (out.size() > begin && !after_hyphen) out += '-';
        after_hyphen = true;
      }
      continue;
    }
    const base::Decoded d = base::decode_utf8(s, i);
    // One character at a time: each is mapped alone, without the context of its neighbours.
    if (base::is_alphanumeric(d.cp)) {
      out += base::to_lower(s.substr(i, d.len));
      after_hyphen = false;
    }
    i += d.len;
  }
  while (out.size() > begin && out.back() == '-') out.pop_back();
}

std::string heading_slug(std::string_view heading_text) {
  std::string slug;
  slug.reserve(heading_text.size());
  append_heading_slug(slug, heading_text);
  return slug;
}

ReferenceMap collect_reference_map(std::string_view markdown) {
  ReferenceMap refs;
  std::string_view open_fence;
  text::for_each_line(markdown, [&](std::string_view line, std::size_t, std::size_t) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view c = text::trim_start(line);
    if (!open_fence.empty()) {
      if (c.starts_with(open_fence)) open_fence = {};
      return;
    }
    if (text::starts_with_fence(c)) {
      open_fence = c.substr(0, 3);
      return;
    }
    if (!c.starts_with('[')) return;
    const std::size_t colon = c.find("]:");
    if (colon == std::string_view::npos || colon < 2) return;
    const std::string_view label = c.substr(1, colon - 1);
    if (label.find('[') != std::string_view::npos) return;
    const std::string_view rest = text::trim_start(c.substr(colon + 2));
    if (rest.empty()) return;
    std::size_t word_end = 0;
    while (word_end < rest.size()) {
      const base::Decoded d = base::decode_utf8(rest, word_end);
      if (base::is_white_space(d.cp)) break;
      word_end += d.len;
    }
    refs.try_emplace(text::lower_label(label), rest.substr(0, word_end));
  });
  return refs;
}

std::string render_blocks(std::string_view text, const ReferenceMap& refs) {
  const RenderContext ctx(refs);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  BlockRenderer(split_at_line_feeds(text), ctx, out, 0).run();
  return out;
}

std::string render_markdown(std::string_view markdown) {
  return render_blocks(markdown, collect_reference_map(markdown));
}

std::string render_document(const Document& doc) { return render_markdown(doc.source); }

}  // namespace quorin::core
