#include "commands/note_search.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::desktop {
namespace {

constexpr unsigned char fold_letter(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool equals_folded(const char* at, std::string_view needle) {
  for (std::size_t k = 0; k < needle.size(); ++k) {
    if (fold_letter(static_cast<unsigned char>(at[k])) != static_cast<unsigned char>(needle[k])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold_letter(static_cast<unsigned char>(c)));
  return out;
}

std::string folded(std::string_view hay, LineMatcher::Fold fold) {
  return fold == LineMatcher::Fold::AsciiLetters ? ascii_lower(hay) : std::string(hay);
}

std::size_t find_in(std::string_view hay, std::string_view needle, LineMatcher::Fold fold, std::size_t from) {
  return fold == LineMatcher::Fold::AsciiLetters ? find_ascii_ignore_case(hay, needle, from) : hay.find(needle, from);
}

std::size_t find_line_feed(std::string_view text, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
  return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : std::string_view::npos;
}

std::uint64_t count_line_feeds(std::string_view text, std::size_t from, std::size_t to) {
  std::uint64_t count = 0;
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= to; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    count += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))));
  }
#endif
  for (; i < to; ++i) count += text[i] == '\n';
  return count;
}

// The end of the line's text that begins at or before `at`: its line feed, or the carriage return
// right before it.
std::size_t line_text_end(std::string_view hay, std::size_t lf) {
  if (lf == std::string_view::npos) return hay.size();
  return lf > 0 && hay[lf - 1] == '\r' ? lf - 1 : lf;
}

}  // namespace

std::size_t find_ascii_ignore_case(std::string_view hay, std::string_view needle, std::size_t from) {
  const std::size_t m = needle.size();
  if (m == 0) return from <= hay.size() ? from : std::string_view::npos;
  if (from > hay.size() || hay.size() - from < m) return std::string_view::npos;
  const std::size_t last_start = hay.size() - m;
  const auto first = static_cast<unsigned char>(needle.front());
  const auto last = static_cast<unsigned char>(needle.back());
  std::size_t i = from;
#if defined(__SSE2__)
  // Candidates are the places where the needle's first and last bytes both match, sixteen places at
  // a time; OR-ing 0x20 into a byte folds an upper-case letter onto its lower-case one.
  const __m128i fold_first = _mm_set1_epi8(static_cast<char>(is_ascii_letter(first) ? 0x20 : 0));
  const __m128i fold_last = _mm_set1_epi8(static_cast<char>(is_ascii_letter(last) ? 0x20 : 0));
  const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
  const __m128i want_last = _mm_set1_epi8(static_cast<char>(last));
  for (; i + 16 <= last_start + 1; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i + m - 1));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold_first), want_first),
                                      _mm_cmpeq_epi8(_mm_or_si128(b, fold_last), want_last));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    while (bits != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (equals_folded(hay.data() + at, needle)) return at;
      bits &= bits - 1;
    }
  }
#endif
  for (; i <= last_start; ++i) {
    if (fold_letter(static_cast<unsigned char>(hay[i])) == first && equals_folded(hay.data() + i, needle)) return i;
  }
  return std::string_view::npos;
}

namespace {

// Whether text holds `sequence`, looked for by its first byte, which is rare in most notes.
bool holds_sequence(std::string_view text, std::string_view sequence) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (const void* found = std::memchr(at, sequence[0], static_cast<std::size_t>(end - at))) {
    at = static_cast<const char*>(found);
    if (std::string_view(at, static_cast<std::size_t>(end - at)).starts_with(sequence)) return true;
    ++at;
  }
  return false;
}

}  // namespace

bool lowers_into_ascii(std::string_view text, std::string_view needle) {
  return (needle.find('i') != std::string_view::npos && holds_sequence(text, "\xC4\xB0")) ||
         (needle.find('k') != std::string_view::npos && holds_sequence(text, "\xE2\x84\xAA"));
}

void LineMatcher::counted(std::uint64_t line, std::uint64_t line_offset) {
  if (count_++ == 0) {
    first_line_ = line;
    first_offset_ = line_offset;
  }
  last_counted_ = line;
}

// Whether the needle begins in an earlier piece of the open line and ends in this one, before
// `line_end`.
bool LineMatcher::matches_across(std::string_view hay, Fold fold, std::size_t line_end) const {
  if (tail_.empty()) return false;
  std::string joined = tail_;
  joined += folded(hay.substr(0, std::min(line_end, needle_.size() - 1)), fold);
  return joined.find(needle_) != std::string::npos;
}

void LineMatcher::keep_tail(std::string_view hay, Fold fold) {
  const std::size_t keep = needle_.size() - 1;
  if (const void* lf = ::memrchr(hay.data(), '\n', hay.size())) {
    tail_.clear();
    hay.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(lf) - hay.data()) + 1);
  }
  if (hay.size() >= keep) {
    tail_ = folded(hay.substr(hay.size() - keep), fold);
    return;
  }
  tail_ += folded(hay, fold);
  if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
}

void LineMatcher::feed(std::string_view hay, Fold fold, std::string_view raw, std::uint64_t offset, bool more) {
  // Lines never hold a line feed, so such a needle matches none.
  if (needle_.empty() || needle_.find('\n') != std::string::npos) return;
  const std::size_t n = needle_.size();
  // The raw offset of the start of the line `line`, one of this piece's.
  std::size_t raw_lf = std::string_view::npos;
  std::uint64_t raw_line = line_;
  const auto line_offset = [&](std::uint64_t line) {
    if (line == line_) return line_offset_;
    while (raw_line < line) {
      raw_lf = find_line_feed(raw, raw_lf == std::string_view::npos ? 0 : raw_lf + 1);
      ++raw_line;
    }
    return offset + raw_lf + 1;
  };
  if (last_counted_ != line_ && matches_across(hay, fold, line_text_end(hay, find_line_feed(hay, 0)))) {
    counted(line_, line_offset_);
  }
  std::uint64_t line = line_;
  std::size_t lines_to = 0;  // line feeds before this offset are in `line`
  std::size_t pos = 0;
  while (pos < hay.size()) {
    const std::size_t at = find_in(hay, needle_, fold, pos);
    if (at == std::string_view::npos) break;
    line += count_line_feeds(hay, lines_to, at);
    lines_to = at;
    const std::size_t lf = find_line_feed(hay, at);
    // A match reaching into the line's final carriage return lies outside the line's text.
    if (at + n <= line_text_end(hay, lf) && last_counted_ != line) counted(line, line_offset(line));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  if (!more) return;
  const std::uint64_t ended = count_line_feeds(hay, lines_to, hay.size()) + (line - line_);
  if (ended > 0) {
    line_ += ended;
    const auto* last_lf = static_cast<const char*>(::memrchr(raw.data(), '\n', raw.size()));
    line_offset_ = offset + static_cast<std::uint64_t>(last_lf - raw.data()) + 1;
  }
  keep_tail(hay, fold);
}

bool LinePreview::feed(std::string_view part) {
  for (std::size_t i = 0; i < part.size();) {
    const base::Decoded d = base::decode_utf8(part, i);
    const bool white = base::is_white_space(d.cp);
    if (!started_ && white) {
      i += d.len;
      continue;
    }
    started_ = true;
    if (chars_ == limit_) {
      if (white) {
        i += d.len;
        continue;
      }
      more_ = true;
      return false;
    }
    kept_.append(part.substr(i, d.len));
    ++chars_;
    i += d.len;
  }
  return true;
}

std::string LinePreview::finish() const { return more_ ? kept_ : std::string(base::trim_end(kept_)); }

}  // namespace quorin::desktop
