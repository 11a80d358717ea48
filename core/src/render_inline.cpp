// Inline spans. Every delimiter pairs with the next occurrence of the same delimiter; searches go
// through NextFinder so that a whole render reads each byte a bounded number of times. Nested
// renders work on sub-ranges of the same text, so the finders' answers stay valid for them.
//
// Recursion depth needs no bound of its own: the inside of a link text holds no "]", the inside
// of "**" no "**", of "~~" no "~~", of "*" no "*" and of "_" no "_", so each span kind occurs at
// most once on any chain of nested spans.
#include <array>

#include "document_text.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "render_inline.hpp"

namespace quorin::core {
namespace detail {

RenderContext::RenderContext(const ReferenceMap& r) : refs(r) {
  for (const auto& [key, destination] : refs) max_label_bytes = std::max(max_label_bytes, key.size());
}

const std::string* RenderContext::lookup(std::string_view label) const {
  if (refs.empty() || label.size() > 4 * max_label_bytes) return nullptr;
  const auto it = refs.find(text::lower_label(label));
  return it == refs.end() ? nullptr : &it->second;
}

}  // namespace detail

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr std::array<bool, 256> special_bytes() {
  std::array<bool, 256> table{};
  for (const unsigned char c : std::string_view("$!<[\\`*~&>_\n")) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kSpecial = special_bytes();

// The first white-space character at or after a position, cached like NextFinder.
class WhiteFinder {
 public:
  explicit WhiteFinder(std::string_view text) : text_(text) {}

  std::size_t find(std::size_t from) {
    if (known_ && from >= from_ && from <= found_) return found_;
    known_ = true;
    from_ = from;
    found_ = npos;
    for (std::size_t i = from; i < text_.size();) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c < 0x80) {
        if (text::is_ascii_space(c)) {
          found_ = i;
          break;
        }
        ++i;
        continue;
      }
      const base::Decoded d = base::decode_utf8(text_, i);
      if (base::is_white_space(d.cp)) {
        found_ = i;
        break;
      }
      i += d.len;
    }
    return found_;
  }

 private:
  std::string_view text_;
  bool known_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = 0;
};

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin == end; }
};

struct LinkParts {
  Range text;
  std::string_view destination;
  std::size_t next = npos;  // after the construct; npos when there is none
};

class InlineRenderer {
 public:
  InlineRenderer(std::string_view text, const detail::RenderContext& ctx, std::string& out)
      : t_(text), ctx_(ctx), out_(out) {}

  void render(std::size_t begin, std::size_t end) {
    const std::size_t floor = out_.size();
    std::size_t p = begin;
    while (p < end) {
      const auto c = static_cast<unsigned char>(t_[p]);
      if (!kSpecial[c]) {
        std::size_t q = p + 1;
        while (q < end && !kSpecial[static_cast<unsigned char>(t_[q])]) ++q;
        out_.append(t_.substr(p, q - p));
        p = q;
        continue;
      }
      std::size_t next = special(p, end, floor);
      if (next == npos) {
        out_.push_back(static_cast<char>(c));
        next = p + 1;
      }
      p = next;
    }
  }

 private:
  char at(std::size_t i, std::size_t end) const { return i < end ? t_[i] : '\0'; }

  // The position after the construct starting at p, or npos when the byte there is literal.
  std::size_t special(std::size_t p, std::size_t end, std::size_t floor) {
    switch (t_[p]) {
      case '$':
        return at(p + 1, end) == '$' ? display_math(p, end) : inline_math(p, end);
      case '!':
        return at(p + 1, end) == '[' ? image(p, end) : npos;
      case '<': {
        const std::size_t next = autolink(p, end);
        if (next != npos) return next;
        out_ += "&lt;";
        return p + 1;
      }
      case '[':
        return link(p, end);
      case '\\':
        return backslash(p, end);
      case '`':
        return code_span(p, end);
      case '*': {
        const std::size_t next = at(p + 1, end) == '*' ? wrapped(p, end, double_star_, "strong") : npos;
        return next != npos ? next : emphasis(p, end, star_);
      }
      case '~':
        return at(p + 1, end) == '~' ? wrapped(p, end, double_tilde_, "del") : npos;
      case '&':
        out_ += "&amp;";
        return p + 1;
      case '>':
        out_ += "&gt;";
        return p + 1;
      case '_':
        return emphasis(p, end, underscore_);
      case '\n':
        line_feed(floor);
        return p + 1;
      default:
        return npos;
    }
  }

  // A span whose inside is written escaped, never rendered: the delimiter of `width` bytes at p,
  // its closer at close. Returns the position after the closer.
  std::size_t verbatim_span(std::size_t p, std::size_t close, std::size_t width, std::string_view open,
                            std::string_view shut) {
    out_ += open;
    append_escaped_html(out_, t_.substr(p + width, close - p - width));
    out_ += shut;
    return close + width;
  }

  std::size_t display_math(std::size_t p, std::size_t end) {
    const std::size_t close = double_dollar_.find(p + 2, end);
    if (close == npos) return npos;
    return verbatim_span(p, close, 2, "<span class=\"math-block\">", "</span>");
  }

  std::size_t inline_math(std::size_t p, std::size_t end) {
    const std::size_t close = dollar_.find(p + 1, end);
    if (close == npos || close == p + 1 || t_[p + 1] == ' ' || t_[close - 1] == ' ') return npos;
    return verbatim_span(p, close, 1, "<span class=\"math-inline\">", "</span>");
  }

  // "[text](destination)" from the "[" at open.
  LinkParts inline_link(std::size_t open, std::size_t end) {
    const std::size_t close = bracket_.find(open + 1, end);
    if (close == npos || at(close + 1, end) != '(') return {};
    const std::size_t paren = paren_.find(close + 2, end);
    if (paren == npos) return {};
    return {{open + 1, close}, text::trim(t_.substr(close + 2, paren - close - 2)), paren + 1};
  }

  // "[text][label]", "[text][]" or "[text]" from the "[" at open, resolved through the references.
  LinkParts reference_link(std::size_t open, std::size_t end) {
    const std::size_t close = bracket_.find(open + 1, end);
    if (close == npos || close == open + 1) return {};
    const Range text{open + 1, close};
    Range label = text;
    std::size_t next = close + 1;
    if (at(close + 1, end) == '[') {
      const std::size_t label_close = bracket_.find(close + 2, end);
      if (label_close == npos) return {};
      if (label_close > close + 2) label = {close + 2, label_close};
      next = label_close + 1;
    }
    const std::string* destination = ctx_.lookup(t_.substr(label.begin, label.end - label.begin));
    if (destination == nullptr) return {};
    return {text, *destination, next};
  }

  LinkParts any_link(std::size_t open, std::size_t end) {
    LinkParts parts = inline_link(open, end);
    return parts.next != npos ? parts : reference_link(open, end);
  }

  std::size_t image(std::size_t p, std::size_t end) {
    const LinkParts parts = any_link(p + 1, end);
    if (parts.next == npos) return npos;
    out_ += "<img alt=\"";
    append_escaped_attr(out_, t_.substr(parts.text.begin, parts.text.end - parts.text.begin));
    out_ += "\" src=\"";
    append_escaped_attr(out_, parts.destination);
    out_ += "\" />";
    return parts.next;
  }

  std::size_t link(std::size_t p, std::size_t end) {
    const LinkParts parts = any_link(p, end);
    if (parts.next == npos) return npos;
    out_ += "<a href=\"";
    append_escaped_attr(out_, parts.destination);
    out_ += "\">";
    render(parts.text.begin, parts.text.end);
    out_ += "</a>";
    return parts.next;
  }

  // is_autolink of the text between p + 1 and close, answered from the finders.
  bool autolink_between(std::size_t p, std::size_t close) {
    const std::size_t b = p + 1;
    if (b == close) return false;
    const std::size_t white = white_.find(b);
    if (white != npos && white < close) return false;
    const std::string_view inside = t_.substr(b, close - b);
    if (inside.starts_with("http://") || inside.starts_with("https://") || inside.starts_with("mailto:")) {
      return true;
    }
    return at_.find(b, close) != npos && dot_.find(b, close) != npos && colon_.find(b, close) == npos;
  }

  std::size_t autolink(std::size_t p, std::size_t end) {
    const std::size_t close = angle_.find(p + 1, end);
    if (close == npos || !autolink_between(p, close)) return npos;
    const std::string_view inside = t_.substr(p + 1, close - p - 1);
    out_ += "<a href=\"";
    if (at_.find(p + 1, close) != npos && colon_.find(p + 1, close) == npos) out_ += "mailto:";
    append_escaped_attr(out_, inside);
    out_ += "\">";
    append_escaped_html(out_, inside);
    out_ += "</a>";
    return close + 1;
  }

  std::size_t backslash(std::size_t p, std::size_t end) {
    if (p + 1 >= end) return npos;
    const auto next = static_cast<unsigned char>(t_[p + 1]);
    if (next == '\n') {
      out_ += "<br>\n";
      return p + 2;
    }
    if (!base::is_ascii_punctuation(next)) return npos;
    append_escaped_html(out_, t_.substr(p + 1, 1));
    return p + 2;
  }

  std::size_t code_span(std::size_t p, std::size_t end) {
    const std::size_t close = backtick_.find(p + 1, end);
    if (close == npos) return npos;
    return verbatim_span(p, close, 1, "<code>", "</code>");
  }

  // "**" and "~~": the inside is rendered again.
  std::size_t wrapped(std::size_t p, std::size_t end, text::NextFinder& closer, std::string_view tag) {
    const std::size_t close = closer.find(p + 2, end);
    if (close == npos) return npos;
    open_tag(tag);
    render(p + 2, close);
    close_tag(tag);
    return close + 2;
  }

  std::size_t emphasis(std::size_t p, std::size_t end, text::NextFinder& closer) {
    const std::size_t close = closer.find(p + 1, end);
    if (close == npos || close == p + 1) return npos;
    open_tag("em");
    render(p + 1, close);
    close_tag("em");
    return close + 1;
  }

  // Two or more spaces before a line feed make a hard break; only this render's output counts.
  void line_feed(std::size_t floor) {
    std::size_t spaces = 0;
    while (out_.size() - spaces > floor && out_[out_.size() - spaces - 1] == ' ') ++spaces;
    if (spaces >= 2) {
      out_.resize(out_.size() - spaces);
      out_ += "<br>\n";
    } else {
      out_ += '\n';
    }
  }

  void open_tag(std::string_view tag) {
    out_ += '<';
    out_ += tag;
    out_ += '>';
  }
  void close_tag(std::string_view tag) {
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }

  std::string_view t_;
  const detail::RenderContext& ctx_;
  std::string& out_;
  text::NextFinder double_dollar_{t_, "$$"};
  text::NextFinder dollar_{t_, "$"};
  text::NextFinder bracket_{t_, "]"};
  text::NextFinder paren_{t_, ")"};
  text::NextFinder angle_{t_, ">"};
  text::NextFinder backtick_{t_, "`"};
  text::NextFinder double_star_{t_, "**"};
  text::NextFinder double_tilde_{t_, "~~"};
  text::NextFinder star_{t_, "*"};
  text::NextFinder underscore_{t_, "_"};
  text::NextFinder at_{t_, "@"};
  text::NextFinder dot_{t_, "."};
  text::NextFinder colon_{t_, ":"};
  WhiteFinder white_{t_};
};

}  // namespace

namespace detail {

void render_inline_into(std::string& out, std::string_view text, const RenderContext& ctx) {
  InlineRenderer(text, ctx, out).render(0, text.size());
}

}  // namespace detail

std::string render_inline(std::string_view text, const ReferenceMap& refs) {
  const detail::RenderContext ctx(refs);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  detail::render_inline_into(out, text, ctx);
  return out;
}

void append_escaped_html(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out += entity;
    run = i + 1;
  }
  out.append(text.substr(run));
}

void append_escaped_attr(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    append_escaped_html(out, text.substr(run, i - run));
    out += "&quot;";
    run = i + 1;
  }
  append_escaped_html(out, text.substr(run));
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_html(out, text);
  return out;
}

std::string escape_attr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_attr(out, text);
  return out;
}

bool is_autolink(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = base::decode_utf8(text, i);
    if (base::is_white_space(d.cp)) return false;
    i += d.len;
  }
  if (text.starts_with("http://") || text.starts_with("https://") || text.starts_with("mailto:")) return true;
  return text.find('@') != npos && text.find('.') != npos && text.find(':') == npos;
}

}  // namespace quorin::core
