#pragma once
// Line and white-space helpers shared by the splitter, the renderer and the analysis. White space
// is the Unicode White_Space property; ASCII is decided here without a table look-up.
#include <cstddef>
#include <string>
#include <string_view>

#include "quorin/base/unicode.hpp"

namespace quorin::core::text {

inline bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return base::trim_start(s.substr(i));
    if (!is_ascii_space(c)) break;
    ++i;
  }
  return s.substr(i);
}

inline std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c >= 0x80) return base::trim_end(s.substr(0, end));
    if (!is_ascii_space(c)) break;
    --end;
  }
  return s.substr(0, end);
}

inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// Bytes of leading white space.
inline std::size_t indent_of(std::string_view line) { return line.size() - trim_start(line).size(); }

inline bool starts_with_fence(std::string_view content) {
  return content.starts_with("```") || content.starts_with("~~~");
}

inline bool starts_indented(std::string_view line) {
  return line.starts_with("    ") || line.starts_with('\t');
}

// Digits, then "." or ")", then a space: returns the length of the marker without the space, or 0.
inline std::size_t ordered_marker_length(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() && content[i] >= '0' && content[i] <= '9') ++i;
  if (i == 0 || i + 1 >= content.size()) return 0;
  if ((content[i] != '.' && content[i] != ')') || content[i + 1] != ' ') return 0;
  return i + 1;
}

inline bool is_bullet_marker(std::string_view content) {
  return content.size() >= 2 && (content[0] == '-' || content[0] == '*' || content[0] == '+') &&
         content[1] == ' ';
}

// Lower-casing of labels: ASCII by hand, everything else through full Unicode case mapping.
inline std::string lower_label(std::string_view label) {
  for (const char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) return base::to_lower(label);
  }
  std::string out(label);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Calls fn(line_text, start, end) for every line: a line ends after its line feed; text after
// the last line feed is a line only when it is not empty.
template <class Fn>
void for_each_line(std::string_view s, Fn&& fn) {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t lf = s.find('\n', start);
    const std::size_t stop = lf == std::string_view::npos ? s.size() : lf;
    const std::size_t end = lf == std::string_view::npos ? s.size() : lf + 1;
    fn(s.substr(start, stop - start), start, end);
    start = end;
  }
}

// The first occurrence of a fixed pattern at or after a position, remembering the last answer so
// that a scanner moving forward never reads the same bytes twice: no occurrence starts anywhere in
// [from_, found_), so every query inside that interval is answered at once.
class NextFinder {
 public:
  NextFinder(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}

  std::size_t find(std::size_t from) {
    if (!(known_ && from >= from_ && from <= found_)) {
      from_ = from;
      found_ = pattern_.size() == 1 ? text_.find(pattern_[0], from) : text_.find(pattern_, from);
      known_ = true;
    }
    return found_;
  }

  // The occurrence must lie wholly before `end`; npos otherwise.
  std::size_t find(std::size_t from, std::size_t end) {
    const std::size_t at = find(from);
    return at != std::string_view::npos && at + pattern_.size() <= end ? at : std::string_view::npos;
  }

 private:
  std::string_view text_;
  std::string_view pattern_;
  bool known_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = 0;
};

}  // namespace quorin::core::text
