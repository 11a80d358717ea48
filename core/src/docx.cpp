#include "quorin/core/docx.hpp"

#include <array>
#include <functional>
#include <vector>

#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/render.hpp"
#include "quorin/core/zip.hpp"

namespace quorin::core {
namespace {

using base::trim;
using base::trim_end;
using base::trim_start;
constexpr std::size_t npos = std::string_view::npos;

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

constexpr std::string_view kDocumentOpen =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";

// A US Letter page (12240 × 15840 twentieths of a point) with one-inch margins.
constexpr std::string_view kDocumentClose =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr></w:body></w:document>";

constexpr std::string_view kThematicBreak =
    "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr></w:pPr></w:p>";

constexpr std::string_view kTableOpen =
    "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "</w:tblBorders></w:tblPr>";

struct RunProps {
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool code = false;
};

void append_run(std::string& out, std::string_view text, RunProps p) {
  out += "<w:r>";
  if (p.bold || p.italic || p.strike || p.code) {
    out += "<w:rPr>";
    if (p.bold) out += "<w:b/>";
    if (p.italic) out += "<w:i/>";
    if (p.strike) out += "<w:strike/>";
    if (p.code) out += "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/>";
    out += "</w:rPr>";
  }
  out += "<w:t xml:space=\"preserve\">";
  out += xml_escape(text);
  out += "</w:t></w:r>";
}

// The lines of a block: cut at line feeds, a carriage return before a line feed dropped with it,
// no empty line after a final line feed.
std::vector<std::string_view> block_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, lf - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = lf + 1;
  }
  return lines;
}

// Finds the next match at or after a position. The scan asks with rising positions, so the last
// answer is reused while it still lies ahead: every delimiter search of one text costs one pass.
class NextFinder {
 public:
  using Search = std::function<std::size_t(std::size_t from)>;
  explicit NextFinder(Search search) : search_(std::move(search)) {}

  std::size_t find(std::size_t from) {
    if (!(asked_ && from >= asked_from_ && (found_ == npos || found_ >= from))) {
      asked_ = true;
      asked_from_ = from;
      found_ = search_(from);
    }
    return found_;
  }

 private:
  Search search_;
  bool asked_ = false;
  std::size_t asked_from_ = 0;
  std::size_t found_ = npos;
};

NextFinder substring_finder(std::string_view text, std::string_view needle) {
  return NextFinder([text, needle](std::size_t from) { return text.find(needle, from); });
}

NextFinder white_space_finder(std::string_view text) {
  return NextFinder([text](std::size_t from) {
    for (std::size_t i = from; i < text.size();) {
      const base::Decoded d = base::decode_utf8(text, i);
      if (base::is_white_space(d.cp)) return i;
      i += d.len;
    }
    return npos;
  });
}

enum class Span { Code, Bold, Strike, Italic };

// The inline scan shared by runs and plain text. The sink receives plain text and formatted spans
// in order; a construct that does not complete is plain text, one character at a time.
template <class Sink>
void scan_inline(std::string_view t, Sink& sink) {
  NextFinder bracket_close = substring_finder(t, "]");
  NextFinder paren_close = substring_finder(t, ")");
  NextFinder angle_close = substring_finder(t, ">");
  NextFinder white = white_space_finder(t);
  NextFinder colon = substring_finder(t, ":");
  NextFinder at_sign = substring_finder(t, "@");
  NextFinder backtick = substring_finder(t, "`");
  NextFinder double_star = substring_finder(t, "**");
  NextFinder double_tilde = substring_finder(t, "~~");
  NextFinder star = substring_finder(t, "*");
  NextFinder underscore = substring_finder(t, "_");

  // "[text](destination)" with the "[" at `open`: the end of the construct, or npos. The text ends
  // at the first "]", as in the preview; brackets do not nest, so "[a] [b](c)" links only "b".
  const auto link_end = [&](std::size_t open, std::size_t& text_end) {
    text_end = bracket_close.find(open + 1);
    if (text_end == npos || text_end + 1 >= t.size() || t[text_end + 1] != '(') return npos;
    const std::size_t close = paren_close.find(text_end + 2);
    return close == npos ? npos : close + 1;
  };

  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    const bool image = c == '!' && i + 1 < t.size() && t[i + 1] == '[';
    if (image || c == '[') {
      const std::size_t open = image ? i + 1 : i;
      std::size_t text_end = 0;
      if (const std::size_t end = link_end(open, text_end); end != npos) {
        sink.plain(t.substr(open + 1, text_end - open - 1));
        i = end;
        continue;
      }
    }
    if (c == '<') {
      const std::size_t close = angle_close.find(i + 1);
      if (close != npos && close > i + 1 && white.find(i + 1) >= close &&
          (colon.find(i + 1) < close || at_sign.find(i + 1) < close)) {
        sink.plain(t.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    if (c == '\\' && i + 1 < t.size() && base::is_ascii_punctuation(t[i + 1])) {
      sink.plain(t.substr(i + 1, 1));
      i += 2;
      continue;
    }
    if (c == '`') {
      if (const std::size_t close = backtick.find(i + 1); close != npos) {
        sink.span(Span::Code, t.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    const bool doubled = i + 1 < t.size() && t[i + 1] == c;
    if (doubled && (c == '*' || c == '~')) {
      NextFinder& finder = c == '*' ? double_star : double_tilde;
      if (const std::size_t close = finder.find(i + 2); close != npos) {
        sink.span(c == '*' ? Span::Bold : Span::Strike, t.substr(i + 2, close - i - 2));
        i = close + 2;
        continue;
      }
    }
    if (c == '*' || c == '_') {
      const std::size_t close = (c == '*' ? star : underscore).find(i + 1);
      if (close != npos && close > i + 1) {
        sink.span(Span::Italic, t.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    const std::size_t len = base::decode_utf8(t, i).len;
    sink.plain(t.substr(i, len));
    i += len;
  }
}

struct RunSink {
  std::string out;
  std::string pending;
  void plain(std::string_view s) { pending += s; }
  void span(Span kind, std::string_view inner) {
    flush();
    append_run(out, inner,
               RunProps{.bold = kind == Span::Bold, .italic = kind == Span::Italic, .strike = kind == Span::Strike,
                        .code = kind == Span::Code});
  }
  void flush() {
    if (pending.empty()) return;
    append_run(out, pending, {});
    pending.clear();
  }
};

struct TextSink {
  std::string out;
  void plain(std::string_view s) { out += s; }
  void span(Span kind, std::string_view inner) { out += kind == Span::Code ? std::string(inner) : strip_inline_markup(inner); }
};

void append_heading(std::string& out, std::string_view block) {
  std::string_view text = trim(block);
  std::size_t level = 0;
  while (level < 6 && level < text.size() && text[level] == '#') ++level;
  text = trim(text.substr(level));
  while (text.ends_with('#')) text.remove_suffix(1);
  text = trim(text);
  static constexpr std::array<std::string_view, 6> kHalfPoints = {"36", "32", "28", "26", "24", "22"};
  const std::string_view size = kHalfPoints[level == 0 ? 0 : level - 1];
  out += "<w:p><w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"";
  out += size;
  out += "\"/><w:szCs w:val=\"";
  out += size;
  out += "\"/></w:rPr><w:t xml:space=\"preserve\">";
  out += xml_escape(strip_inline_markup(text));
  out += "</w:t></w:r></w:p>";
}

void append_code_line(std::string& out, std::string_view line) {
  out += "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>";
  append_run(out, line, RunProps{.code = true});
  out += "</w:p>";
}

void append_fenced_code(std::string& out, std::string_view block) {
  std::vector<std::string_view> lines = block_lines(block);
  if (lines.size() >= 2) {
    const std::string_view last = trim_start(lines.back());
    if (last.starts_with("```") || last.starts_with("~~~")) lines.pop_back();
  }
  for (std::size_t i = 1; i < lines.size(); ++i) append_code_line(out, lines[i]);
}

void append_indented_code(std::string& out, std::string_view block) {
  for (std::string_view line : block_lines(block)) {
    if (line.starts_with("    ")) line.remove_prefix(4);
    else if (line.starts_with('\t')) line.remove_prefix(1);
    append_code_line(out, line);
  }
}

void append_block_quote(std::string& out, std::string_view block) {
  std::string quote;
  for (const std::string_view line : block_lines(block)) {
    std::string_view rest = trim_start(line);
    if (rest.starts_with('>')) rest.remove_prefix(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!quote.empty()) quote += ' ';
    quote += rest;
  }
  out += "<w:p><w:pPr><w:ind w:left=\"480\"/></w:pPr>";
  append_run(out, strip_inline_markup(quote), RunProps{.italic = true});
  out += "</w:p>";
}

// Length of the list marker and its space at the start of content, 0 when it is not a list line.
std::size_t list_marker_length(std::string_view content, bool& ordered) {
  ordered = false;
  if (content.starts_with("- ") || content.starts_with("* ") || content.starts_with("+ ")) return 2;
  std::size_t digits = 0;
  while (digits < content.size() && content[digits] >= '0' && content[digits] <= '9') ++digits;
  if (digits == 0 || digits + 1 >= content.size()) return 0;
  if ((content[digits] != '.' && content[digits] != ')') || content[digits + 1] != ' ') return 0;
  ordered = true;
  return digits + 2;
}

void append_list_items(std::string& out, std::string_view block) {
  unsigned counter = 1;
  for (const std::string_view line : block_lines(block)) {
    const std::string_view content = trim_start(line);
    bool ordered = false;
    const std::size_t marker = list_marker_length(content, ordered);
    if (marker == 0) continue;
    std::string_view text = content.substr(marker);
    std::string prefix;
    if (text.size() >= 4 && text.starts_with("[ ] ")) {
      prefix = "☐ ";
    } else if (text.size() >= 4 && (text.starts_with("[x] ") || text.starts_with("[X] "))) {
      prefix = "☑ ";
    }
    if (!prefix.empty()) {
      text.remove_prefix(4);
      if (ordered) ++counter;
    } else if (ordered) {
      prefix = std::to_string(counter++) + ". ";
    } else {
      prefix = "• ";
    }
    out += "<w:p><w:pPr><w:ind w:left=\"360\"/></w:pPr>";
    append_run(out, prefix, {});
    out += docx_inline_runs(text);
    out += "</w:p>";
  }
}

void append_table(std::string& out, std::string_view block) {
  std::vector<std::string_view> rows;
  std::size_t bar_lines = 0;
  for (const std::string_view line : block_lines(block)) {
    if (line.find('|') == npos) continue;
    if (++bar_lines != 2) rows.push_back(line);  // the second bar line is the delimiter row
  }
  if (rows.empty()) return;
  out += kTableOpen;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "<w:tr>";
    for (const std::string_view cell : split_table_cells(rows[r])) {
      out += "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:p>";
      if (r == 0) append_run(out, strip_inline_markup(cell), RunProps{.bold = true});
      else out += docx_inline_runs(cell);
      out += "</w:p></w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
}

void append_paragraph(std::string& out, std::string_view block) {
  std::string text;
  const std::vector<std::string_view> lines = block_lines(block);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += ' ';
    text += trim_end(lines[i]);
  }
  out += "<w:p>";
  out += docx_inline_runs(text);
  out += "</w:p>";
}

void append_block(std::string& out, BlockKind kind, std::string_view text) {
  switch (kind) {
    case BlockKind::FrontMatter:
    case BlockKind::Blank: return;
    case BlockKind::Heading: return append_heading(out, text);
    case BlockKind::FencedCode: return append_fenced_code(out, text);
    case BlockKind::IndentedCode: return append_indented_code(out, text);
    case BlockKind::BlockQuote: return append_block_quote(out, text);
    case BlockKind::ListItem: return append_list_items(out, text);
    case BlockKind::Table: return append_table(out, text);
    case BlockKind::ThematicBreak: out += kThematicBreak; return;
    case BlockKind::Paragraph: return append_paragraph(out, text);
  }
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
    if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

std::string docx_inline_runs(std::string_view text) {
  RunSink sink;
  scan_inline(text, sink);
  sink.flush();
  return std::move(sink.out);
}

std::string strip_inline_markup(std::string_view text) {
  TextSink sink;
  scan_inline(text, sink);
  return std::move(sink.out);
}

std::string docx_document_xml(const Document& doc) {
  std::string out;
  // Markup of runs and paragraphs makes the part several times longer than the note.
  out.reserve(doc.source.size() * 8 + 512);
  out += kXmlDeclaration;
  out += kDocumentOpen;
  const std::string_view source = doc.source;
  for (const Block& b : doc.blocks) append_block(out, b.kind, source.substr(b.start, b.end - b.start));
  out += kDocumentClose;
  return out;
}

std::string build_docx(const Document& doc) {
  const std::string document = docx_document_xml(doc);
  const std::array<ZipEntry, 3> parts = {
      ZipEntry{"[Content_Types].xml", kContentTypes},
      ZipEntry{"_rels/.rels", kPackageRels},
      ZipEntry{"word/document.xml", document},
  };
  return write_zip(parts);
}

}  // namespace quorin::core
