#include "quorin/core/analysis.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "document_text.hpp"
#include "quorin/core/render.hpp"

namespace quorin::core {
namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// Calls fn(line) for each line outside front matter and code blocks. Lines and blocks share one
// cut of the text, so both are walked side by side.
template <class Fn>
void for_each_analysed_line(const Document& doc, Fn&& fn) {
  std::size_t b = 0;
  std::uint64_t number = 0;
  text::for_each_line(doc.source, [&](std::string_view t, std::size_t start, std::size_t end) {
    ++number;
    while (b < doc.blocks.size() && doc.blocks[b].end <= start) ++b;
    if (b < doc.blocks.size() && doc.blocks[b].start <= start && skipped_kind(doc.blocks[b].kind)) return;
    fn(NumberedLine{t, start, end, number});
  });
}

std::uint64_t offset_in(const NumberedLine& line, std::string_view part) {
  return line.start + static_cast<std::uint64_t>(part.data() - line.text.data());
}

struct HeadingLine {
  std::string_view title;
  std::string_view span;  // what a problem with the heading marks: its title, or its hashes
  std::uint8_t level = 1;
};

// `content` is the line without its leading white space.
std::optional<HeadingLine> heading_of(std::string_view content) {
  std::size_t level = 0;
  while (level < content.size() && content[level] == '#') ++level;
  if (level == 0 || level > 6 || (level < content.size() && content[level] != ' ')) return std::nullopt;
  std::string_view title = text::trim(content.substr(level));
  while (title.ends_with('#')) title.remove_suffix(1);
  title = text::trim_end(title);
  return HeadingLine{title, title.empty() ? content.substr(0, level) : title, static_cast<std::uint8_t>(level)};
}

// The slugs of a note's headings, found by value through an open-addressing table sized once.
// A slot keeps the slug's hash and where its heading's line starts; the slug itself is made again
// from the text only when hashes match, so a note of millions of headings costs sixteen bytes a
// slot and no string per heading.
class SlugSet {
 public:
  SlugSet(std::string_view text, std::size_t headings)
      : text_(text), slots_(std::bit_ceil(std::max<std::size_t>(16, headings + headings / 3 + 1))) {}

  // Adds the slug of the heading on the line that starts at `line_start`; false when a heading
  // before had the same slug.
  bool insert(std::string_view slug, std::uint64_t line_start) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t hash = std::hash<std::string_view>{}(slug);
    Slot& slot = slots_[find(slug, hash)];
    if (slot.line_plus_one != 0) return false;
    slot = Slot{line_start + 1, hash};
    ++count_;
    return true;
  }

  bool contains(std::string_view slug) const {
    return slots_[find(slug, std::hash<std::string_view>{}(slug))].line_plus_one != 0;
  }

 private:
  struct Slot {
    std::uint64_t line_plus_one = 0;  // 0: free
    std::uint64_t hash = 0;
  };

  bool holds(const Slot& s, std::string_view slug, std::uint64_t hash) const {
    if (s.hash != hash) return false;
    const std::string_view rest = text_.substr(s.line_plus_one - 1);
    const std::string_view line = rest.substr(0, rest.find('\n'));
    stored_.clear();
    append_heading_slug(stored_, heading_of(text::trim_start(line))->title);
    return stored_ == slug;
  }

  // The slot holding `slug`, or the free slot where it belongs.
  std::size_t find(std::string_view slug, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (slots_[i].line_plus_one == 0 || holds(slots_[i], slug, hash)) return i;
    }
  }

  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.line_plus_one == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].line_plus_one != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::string_view text_;
  std::vector<Slot> slots_;  // a power of two of them, at most three quarters used
  std::size_t count_ = 0;
  mutable std::string stored_;  // a stored heading's slug, made again to compare
};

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

std::optional<ReferenceDef> reference_definition_of(const NumberedLine& line, std::string_view content) {
  if (!content.starts_with('[')) return std::nullopt;
  const std::size_t colon = content.find("]:");
  if (colon == npos) return std::nullopt;
  const std::string_view label = content.substr(1, colon - 1);
  const std::string_view destination = text::trim(content.substr(colon + 2));
  if (label.empty() || label.find('[') != npos || destination.empty()) return std::nullopt;
  const std::uint64_t start = offset_in(line, content);
  return ReferenceDef{label, destination, line.line, start, start + colon + 1};
}

Diagnostic problem(std::string_view code, Severity severity, ProblemText message, std::uint64_t line,
                   std::uint64_t start, std::uint64_t end) {
  return {std::move(message), code, line, start, end, severity};
}

// One walk over the analysed lines: the heading problems and the outline as the headings come,
// and the links and reference definitions, which are checked once every heading is known.
class NoteWalk {
 public:
  // What the note's headings need room for, counted before the walk so that no list grows by
  // copying: on a note of millions of headings that would touch twice the memory.
  struct Census {
    std::size_t headings = 0;
  };

  NoteWalk(std::string_view text, bool problems, bool outline, const Census& census)
      : problems_(problems), outline_(outline), slugs_(text, problems ? census.headings : 0) {
    // At most one level problem and one duplicate per heading.
    if (problems_) heading_problems_.reserve(2 * census.headings);
    if (outline_) outline_items_.reserve(census.headings);
  }

  void line(const NumberedLine& line) {
    const std::string_view content = text::trim_start(line.text);
    if (content.empty()) return;
    if (content.starts_with('#')) {
      if (const auto h = heading_of(content)) heading(line, *h);
    }
    if (!problems_) return;
    if (!looks_like_definition(content)) scan_line_links(line, links_);
    if (auto def = reference_definition_of(line, content)) defs_.push_back(*def);
  }

  // The problems stably sorted by line: each rule's problems come in text order, so three sorted
  // runs are merged, and problems on one line keep the order of the rules.
  std::vector<Diagnostic> problems() {
    std::vector<Diagnostic> out = std::move(heading_problems_);
    const auto links_from = static_cast<std::ptrdiff_t>(out.size());
    std::unordered_set<std::string> used;
    check_links(used, out);
    const auto unused_from = static_cast<std::ptrdiff_t>(out.size());
    check_unused_definitions(used, out);
    const auto by_line = [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; };
    std::inplace_merge(out.begin(), out.begin() + links_from, out.begin() + unused_from, by_line);
    std::inplace_merge(out.begin(), out.begin() + unused_from, out.end(), by_line);
    return out;
  }

  std::vector<OutlineItem> outline(std::uint64_t text_size) {
    for (const std::size_t i : open_) outline_items_[i].end = text_size;
    return std::move(outline_items_);
  }

 private:
  void heading(const NumberedLine& line, const HeadingLine& h) {
    slug_.clear();
    append_heading_slug(slug_, h.title);
    if (problems_) heading_problems(line, h, slugs_.insert(slug_, line.start));
    if (outline_) outline_item(line, h);
    previous_level_ = h.level;
  }

  void heading_problems(const NumberedLine& line, const HeadingLine& h, bool fresh_slug) {
    const auto mark = [&](std::string_view code, ProblemText message) {
      const std::uint64_t start = offset_in(line, h.span);
      heading_problems_.push_back(
          problem(code, Severity::Warning, std::move(message), line.line, start, start + h.span.size()));
    };
    if (h.level == 1) {
      if (seen_h1_) mark("multiple-h1", ProblemText::fixed("more than one top-level (H1) heading"));
      seen_h1_ = true;
    }
    if (previous_level_ != 0 && h.level > previous_level_ + 1) {
      mark("heading-increment", made("heading jumps from H", std::to_string(previous_level_), " to H",
                                     std::to_string(h.level), " (skips a level)"));
    }
    if (!fresh_slug && !slug_.empty()) {
      mark("duplicate-heading", made("duplicate heading anchor \"#", slug_, "\" \u2014 links to it are ambiguous"));
    }
  }

  void outline_item(const NumberedLine& line, const HeadingLine& h) {
    // Headings whose section is still open, ranks strictly rising towards the top of the stack.
    while (!open_.empty() && outline_items_[open_.back()].level >= h.level) {
      outline_items_[open_.back()].end = line.start;
      open_.pop_back();
    }
    open_.push_back(outline_items_.size());
    outline_items_.push_back(
        {h.level, std::string(h.title), slug_, line.line, line.start, line.end, line.start, 0});
  }

  // A message made of parts, composed in one reused buffer.
  template <class... Parts>
  ProblemText made(const Parts&... parts) {
    message_.clear();
    (message_.append(parts), ...);
    return ProblemText::copied(message_);
  }

  void check_links(std::unordered_set<std::string>& used, std::vector<Diagnostic>& out) {
    std::unordered_set<std::string> defined;
    for (const ReferenceDef& d : defs_) defined.insert(text::lower_label(d.label));
    std::string anchor_slug;
    for (const LinkInfo& l : links_) {
      const auto mark = [&](std::string_view code, Severity severity, ProblemText message) {
        out.push_back(problem(code, severity, std::move(message), l.line, l.start, l.end));
      };
      if (l.label) {
        std::string key = text::lower_label(*l.label);
        if (!defined.contains(key)) {
          mark("undefined-reference", Severity::Error, made("reference [", *l.label, "] is never defined"));
        }
        used.insert(std::move(key));
        continue;
      }
      if (text::is_blank(l.text)) mark("empty-link", Severity::Warning, ProblemText::fixed("link has no text"));
      if (l.destination.empty()) {
        mark("empty-link", Severity::Warning, ProblemText::fixed("link has no destination"));
      } else if (l.destination.starts_with('#')) {
        const std::string_view anchor = l.destination.substr(1);
        anchor_slug.clear();
        append_heading_slug(anchor_slug, anchor);
        if (!slugs_.contains(anchor_slug)) {
          mark("dead-anchor", Severity::Error, made("link points to \"#", anchor, "\" but no heading matches"));
        }
      }
    }
  }

  void check_unused_definitions(const std::unordered_set<std::string>& used, std::vector<Diagnostic>& out) {
    for (const ReferenceDef& d : defs_) {
      if (used.contains(text::lower_label(d.label))) continue;
      out.push_back(problem("unused-reference", Severity::Info, made("reference [", d.label, "] is defined but never used"),
                            d.line, d.start, d.end));
    }
  }

  const bool problems_;
  const bool outline_;
  SlugSet slugs_;
  bool seen_h1_ = false;
  std::uint8_t previous_level_ = 0;  // 0 before the first heading
  std::vector<Diagnostic> heading_problems_;
  std::vector<LinkInfo> links_;
  std::vector<ReferenceDef> defs_;
  std::vector<OutlineItem> outline_items_;
  std::vector<std::size_t> open_;
  std::string slug_;     // the current heading's
  std::string message_;  // the message being made
};

NoteWalk walk(const Document& doc, bool problems, bool outline) {
  NoteWalk::Census census;
  for_each_analysed_line(doc, [&](const NumberedLine& line) {
    const std::string_view content = text::trim_start(line.text);
    if (!content.starts_with('#')) return;
    if (heading_of(content)) ++census.headings;
  });
  NoteWalk w(doc.source, problems, outline, census);
  for_each_analysed_line(doc, [&](const NumberedLine& line) { w.line(line); });
  return w;
}

const char* owned_copy(std::string_view text) {
  char* own = new char[text.size()];
  std::copy(text.begin(), text.end(), own);
  return own;
}

}  // namespace

ProblemText ProblemText::fixed(std::string_view text) {
  ProblemText t;
  t.data_ = text.data();
  t.size_ = text.size();
  return t;
}

ProblemText ProblemText::copied(std::string_view text) {
  if (text.empty()) return {};
  ProblemText t;
  t.data_ = owned_copy(text);
  t.size_ = text.size() | kOwned;
  return t;
}

ProblemText::ProblemText(const ProblemText& other)
    : data_(other.size_ & kOwned ? owned_copy(other.view()) : other.data_), size_(other.size_) {}

ProblemText::ProblemText(ProblemText&& other) noexcept
    : data_(std::exchange(other.data_, "")), size_(std::exchange(other.size_, 0)) {}

ProblemText& ProblemText::operator=(ProblemText other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

ProblemText::~ProblemText() {
  if (size_ & kOwned) delete[] data_;
}

std::ostream& operator<<(std::ostream& out, const ProblemText& text) { return out << text.view(); }

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
  }
  return {};
}

std::vector<Diagnostic> analyze_markdown(const Document& doc) { return walk(doc, true, false).problems(); }

std::vector<OutlineItem> build_outline(const Document& doc) {
  return walk(doc, false, true).outline(doc.source.size());
}

namespace {

std::vector<RenderedBlock> render_blocks_alone(const Document& doc) {
  std::vector<RenderedBlock> blocks;
  blocks.reserve(doc.blocks.size());
  for (const Block& b : doc.blocks) {
    const std::string_view own = std::string_view(doc.source).substr(b.start, b.end - b.start);
    // A blank line renders as nothing; a note of blank lines has millions of them.
    blocks.push_back({b.kind, b.start, b.end, b.kind == BlockKind::Blank ? std::string() : render_markdown(own)});
  }
  return blocks;
}

}  // namespace

AnalysisResult analyze(std::string_view source, BlockHtml blocks) {
  const Document doc = split_blocks(source);
  AnalysisResult result;
  if (blocks == BlockHtml::Rendered) result.blocks = render_blocks_alone(doc);
  NoteWalk w = walk(doc, true, true);
  result.diagnostics = w.problems();
  result.outline = w.outline(doc.source.size());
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
                           {"message", d.message.view()},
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
