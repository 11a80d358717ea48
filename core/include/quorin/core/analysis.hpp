#pragma once
// Problems found in a note (headings, links, references) and its heading outline.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorin/core/document.hpp"

namespace quorin::core {

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

// "error", "warning", "info".
std::string_view severity_name(Severity severity);

// A problem's message in sixteen bytes: a fixed text of static storage, shared by every problem
// that says it, or a text made for one problem and owned by it. A note with millions of problems
// keeps a small record for each and makes no allocation for the fixed texts.
class ProblemText {
 public:
  ProblemText() = default;
  // `text` must outlive every copy: a string literal.
  static ProblemText fixed(std::string_view text);
  static ProblemText copied(std::string_view text);

  ProblemText(const ProblemText& other);
  ProblemText(ProblemText&& other) noexcept;
  ProblemText& operator=(ProblemText other) noexcept;
  ~ProblemText();

  std::size_t size() const { return size_ & ~kOwned; }
  std::string_view view() const { return {data_, size()}; }
  operator std::string_view() const { return view(); }

  friend bool operator==(const ProblemText& a, std::string_view b) { return a.view() == b; }

 private:
  static constexpr std::size_t kOwned = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
  const char* data_ = "";
  std::size_t size_ = 0;  // the top bit is set when data_ is owned
};

std::ostream& operator<<(std::ostream& out, const ProblemText& text);

struct Diagnostic {
  ProblemText message;
  std::string_view code;  // "multiple-h1", "heading-increment", …: fixed texts of static storage
  std::uint64_t line = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Severity severity = Severity::Warning;
};

struct OutlineItem {
  std::uint8_t level = 1;
  std::string text;
  std::string slug;
  std::uint64_t line = 0;
  std::uint64_t line_start = 0;  // the heading line itself
  std::uint64_t line_end = 0;
  std::uint64_t start = 0;       // the section: from the heading line …
  std::uint64_t end = 0;         // … to the next heading of the same or higher rank
};

struct RenderedBlock {
  BlockKind kind = BlockKind::Paragraph;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string html;  // the block's own text rendered as if it were a whole note
};

struct AnalysisResult {
  std::vector<RenderedBlock> blocks;
  std::vector<Diagnostic> diagnostics;
  std::vector<OutlineItem> outline;
};

// Stably sorted by line.
std::vector<Diagnostic> analyze_markdown(const Document& doc);
std::vector<OutlineItem> build_outline(const Document& doc);

// Whether `analyze` renders each block on its own. The editor's problem marks need only the
// diagnostics, and rendering every block again is most of the cost on a long note.
enum class BlockHtml : std::uint8_t { Rendered, Skipped };

// Blocks rendered one by one (or no blocks at all), diagnostics and outline of the whole text.
AnalysisResult analyze(std::string_view source, BlockHtml blocks = BlockHtml::Rendered);

// Keys in reply order: blocks, diagnostics, outline; each record in its fixed order.
nlohmann::ordered_json to_json(const AnalysisResult& result);

}  // namespace quorin::core
